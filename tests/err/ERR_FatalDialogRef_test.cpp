/*
 * Checks both ends of the fatal dialog call. ProxyFatalDialog_t is built from a glo::Exception_t,
 * a structured exception, a standard exception or plain text. It pushes file, line, message,
 * subId, optional program address and stack trace, then calls the dialog object through a remote
 * reference. FatalDialogRef_t pops them back and hands them to FatalDialogIntf_t::Show. The
 * fixture joins the two ends on one thread through a carrier that records each call's bytes, while
 * one test goes across threads through the UI access point instead. The last test feeds the dialog
 * reference stacks no proxy would build and expects each one to be refused.
 */
#include "err/ERR_FatalDialogRef.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "dio/DIO_Exception.h"
#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_RemoteReference.h"
#include "dio/DIO_UIAccessPoint.h"
#include "err/ERR_ProxyFatalDialog.h"
#include "support/ExpectThrowAt.h"
#include "support/UIStandIn.h"

using testsupport::ExpectThrowAt;

namespace {

constexpr dio::ObjectKey_t kDialogKey{err::kFatalDialogObject, err::kFatalDialogInstance};

struct Shown {
    std::string file;
    std::uint16_t line;
    std::string message;
    std::string subId;
    glo::Optional_t<std::uint32_t> programAddress;
    std::vector<std::uint32_t> stackTrace;
};

// Keeps the arguments of each Show, so the tests can compare what arrived with what was sent.
class RecordingDialog : public err::FatalDialogIntf_t {
public:
    void Show(const char* file, std::uint16_t line, const std::string& message,
              const std::string& subId, const glo::Optional_t<std::uint32_t>& programAddress,
              const std::vector<std::uint32_t>& stackTrace) override {
        shown.push_back({file, line, message, subId, programAddress, stackTrace});
    }
    std::vector<Shown> shown;
};

// Serves calls in place, keeping the bytes of each as they were posted.
class RecordingAccessPoint : public dio::AccessPointIntf_t {
public:
    explicit RecordingAccessPoint(dio::LocalAccessPoint_t& local) : local_(local) {}
    void Call(dio::Stack_t& stack) override {
        // The pop and push leave the stack as it was; the copy is taken before the local access
        // point pops anything.
        posted.assign(stack.Size(), 0);
        stack.Pop(posted.data(), posted.size(), "test", 0);
        stack.Push(posted.data(), posted.size());
        local_.Call(stack);
    }
    std::vector<std::uint8_t> posted;

private:
    dio::LocalAccessPoint_t& local_;
};

// Members are built in order: the dialog before the reference that points at it, and the local
// access point before the carrier that serves through it. The constructor then registers the
// dialog reference under the key.
struct Fixture {
    Fixture() { local.Register(kDialogKey, &dialogRef); }
    RecordingDialog dialog;
    err::FatalDialogRef_t dialogRef{&dialog};
    dio::LocalAccessPoint_t local;
    RecordingAccessPoint carrier{local};
    dio::RemoteReference_t reference{kDialogKey, &carrier};
};

// Appends the count low bytes of value, lowest first, which is how the stack lays a number from
// bottom to top.
void AppendLe(std::vector<std::uint8_t>& bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A zero and then the text reversed: the stack's layout of a string from bottom to top.
void AppendString(std::vector<std::uint8_t>& bytes, const std::string& text) {
    bytes.push_back(0);
    bytes.insert(bytes.end(), text.rbegin(), text.rend());
}

TEST(FatalDialogProxyTest, TheCallsBytesAtThePostFollowTheLayout) {
    Fixture f;
    win::ExceptionPointers_t pointers;
    pointers.code = win::kAccessViolation;
    pointers.parameters[0] = 1;
    pointers.parameters[1] = 0x10;
    win::StructuredException_t fault("WIN_Exception", 32, win::kAccessViolation, &pointers);
    fault.stackTrace = {0x1111, 0x2222};
    // A temporary: constructing it is enough to make the whole call.
    err::ProxyFatalDialog_t(&f.reference, "RxThread", 300, fault);

    // Expected bytes from bottom to top: the arguments in the order pushed, the program address as
    // four bytes under a presence flag of 1, and the trace last address first under its count of
    // 2. The method, object and instance keys come last, on top.
    std::vector<std::uint8_t> expected;
    AppendString(expected, "RxThread");
    AppendLe(expected, 300, 2);
    // The fault's message, subId and address come from the exception object itself, so the test
    // holds whatever text they contain.
    AppendString(expected, fault.message);
    AppendString(expected, fault.subId);
    AppendLe(expected, fault.programAddress, 4);
    expected.push_back(1);
    AppendLe(expected, 0x2222, 4);
    AppendLe(expected, 0x1111, 4);
    AppendLe(expected, 2, 4);
    AppendLe(expected, 0, 4);  // method
    AppendLe(expected, 2, 4);  // object
    AppendLe(expected, 1, 4);  // instance
    EXPECT_EQ(f.carrier.posted, expected);
    ASSERT_EQ(f.dialog.shown.size(), 1u);
    EXPECT_EQ(f.dialog.shown[0].programAddress.Get(), fault.programAddress);
}

TEST(FatalDialogProxyTest, TheFourConstructorsDeliverExactly) {
    Fixture f;
    glo::Exception_t failure("IOU_UsbLink", 1234, "link lost", "0x17");
    for (std::uint32_t i = 0; i < 50; ++i) {
        // Fifty trace entries must all arrive, so the trace is passed in full.
        failure.stackTrace.push_back(1000 + i);
    }
    err::ProxyFatalDialog_t(&f.reference, failure);
    win::ExceptionPointers_t pointers;
    pointers.code = win::kIntegerDivideByZero;
    win::StructuredException_t fault("WIN_Exception", 32, win::kIntegerDivideByZero, &pointers);
    err::ProxyFatalDialog_t(&f.reference, "RxThread", 77, fault);
    // A standard exception gives only its what() text, and plain text is passed as it is.
    err::ProxyFatalDialog_t(&f.reference, "RxThread", 78, std::runtime_error("bad_alloc-ish"));
    err::ProxyFatalDialog_t(&f.reference, "RxThread", 65535, std::string("plain text"));

    ASSERT_EQ(f.dialog.shown.size(), 4u);
    const Shown& fromException = f.dialog.shown[0];
    EXPECT_EQ(fromException.file, "IOU_UsbLink");
    EXPECT_EQ(fromException.line, 1234);
    EXPECT_EQ(fromException.message, "link lost");
    EXPECT_EQ(fromException.subId, "0x17");
    EXPECT_FALSE(fromException.programAddress.HasValue());
    EXPECT_EQ(fromException.stackTrace, failure.stackTrace);

    const Shown& fromFault = f.dialog.shown[1];
    EXPECT_EQ(fromFault.file, "RxThread");
    EXPECT_EQ(fromFault.line, 77);
    EXPECT_EQ(fromFault.message, fault.message);
    EXPECT_EQ(fromFault.subId, fault.subId);
    ASSERT_TRUE(fromFault.programAddress.HasValue());
    EXPECT_EQ(fromFault.programAddress.Get(), fault.programAddress);
    EXPECT_EQ(fromFault.stackTrace, fault.stackTrace);

    // The last two forms carry no subId, no address and no trace.
    for (const Shown& plain : {f.dialog.shown[2], f.dialog.shown[3]}) {
        EXPECT_EQ(plain.file, "RxThread");
        EXPECT_TRUE(plain.subId.empty());
        EXPECT_FALSE(plain.programAddress.HasValue());
        EXPECT_TRUE(plain.stackTrace.empty());
    }
    EXPECT_EQ(f.dialog.shown[2].message, "bad_alloc-ish");
    EXPECT_EQ(f.dialog.shown[3].message, "plain text");
    // 65535, the largest 16-bit line, arrives unchanged.
    EXPECT_EQ(f.dialog.shown[3].line, 65535);
}

TEST(FatalDialogProxyTest, ReachesTheDialogAcrossThreads) {
    diotest::UIStandIn ui;
    RecordingDialog dialog;
    err::FatalDialogRef_t dialogRef(&dialog);
    ui.Register(kDialogKey, &dialogRef);
    thr::Event_t stop(nullptr, true, false, nullptr);
    dio::UIAccessPoint_t accessPoint(ui.Window(), diotest::kCallMessage, stop);
    dio::RemoteReference_t reference(kDialogKey, &accessPoint);
    // The proxy runs on another thread and reaches the dialog through the UI access point and
    // UIStandIn's window rather than in place.
    std::thread worker([&] { err::ProxyFatalDialog_t(&reference, "RxThread", 5, "gone"); });
    worker.join();
    ui.Run([] {});
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0].message, "gone");
}

TEST(FatalDialogRefTest, RefusesWhatNoProxySends) {
    RecordingDialog dialog;
    err::FatalDialogRef_t dialogRef(&dialog);
    const char* file = "src/err/ERR_FatalDialogRef.cpp";
    // Builds a stack the way the proxy would, optionally with a stray byte under the arguments and
    // with the given method key on top.
    auto wellFormed = [](bool asynchronous, std::uint32_t method, bool extraByte) {
        auto stack = std::make_unique<dio::Stack_t>(asynchronous);
        if (extraByte) {
            stack->Push(false);
        }
        stack->Push("file");
        stack->Push(std::uint16_t{1});
        stack->Push(std::string("m"));
        stack->Push(std::string("s"));
        stack->Push(glo::Optional_t<std::uint32_t>());
        stack->Push(std::vector<std::uint32_t>{});
        stack->Push(dio::Key_t{method});
        return stack;
    };
    // Method 2 is not a method of the dialog, so it is refused.
    ExpectThrowAt<dio::Exception_t>([&] { dialogRef.Call(*wellFormed(false, 2, false)); }, file,
                                    57);
    // The pointer overload refuses method 1 at a check of its own.
    ExpectThrowAt<dio::Exception_t>([&] { dialogRef.Call(wellFormed(false, 1, false).get()); },
                                    file, 80);
    // A byte left under the arguments is refused, so the stack may hold nothing but the call.
    ExpectThrowAt<dio::Exception_t>([&] { dialogRef.Call(*wellFormed(false, 0, true)); }, file,
                                    111);
    // An asynchronous stack is refused even when it is otherwise well formed.
    EXPECT_THROW(dialogRef.Call(*wellFormed(true, 0, false)), dio::Exception_t);
    // None of the refused stacks reached Show.
    EXPECT_TRUE(dialog.shown.empty());
    auto good = wellFormed(false, 0, false);
    dialogRef.Call(*good);
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(good->Size(), 4u);  // the method number, back
}

}  // namespace
