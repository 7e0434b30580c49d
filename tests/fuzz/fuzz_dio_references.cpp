// Arbitrary bytes as the stack of a call reaching the two references: only
// dio exceptions may leave them, and a target is reached only by a
// well-formed call: the arguments it receives, packed again as a proxy
// packs them, take exactly as many bytes as arrived (a presence flag may
// have been any non-zero byte), and that packing reaches the target with
// the same arguments.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dio/DIO_Exception.h"
#include "err/ERR_FatalDialogRef.h"
#include "err/ERR_ProxyFatalDialog.h"
#include "thr/THR_Event.h"
#include "tui/TUI_MessageBoxRef.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(dio::Stack_t& stack) {
    Bytes bytes(stack.Size());
    stack.Pop(bytes.data(), bytes.size(), "fuzz", 0);
    return bytes;
}

// What the last call that reached a target would have looked like.
Bytes g_repacked;
bool g_reached = false;

class Box : public tui::MessageBoxIntf_t {
public:
    std::int32_t Show(const std::string& text, std::uint32_t type, std::uint32_t helpId) override {
        Repack(text, type, helpId, tui::kShowMethod);
        return 1;
    }
    void ShowNoWait(const std::string& text, std::uint32_t type, std::uint32_t helpId) override {
        Repack(text, type, helpId, tui::kShowNoWaitMethod);
    }

private:
    static void Repack(const std::string& text, std::uint32_t type, std::uint32_t helpId,
                       std::uint32_t method) {
        dio::Stack_t stack(false);
        stack.Push(text);
        stack.Push(type);
        stack.Push(helpId);
        stack.Push(dio::Key_t{method});
        g_repacked = BytesOf(stack);
        g_reached = true;
    }
};

class Dialog : public err::FatalDialogIntf_t {
public:
    void Show(const char* file, std::uint16_t line, const std::string& message,
              const std::string& subId, const glo::Optional_t<std::uint32_t>& programAddress,
              const std::vector<std::uint32_t>& stackTrace) override {
        dio::Stack_t stack(false);
        err::PushShowArguments(stack, file, line, message, subId, programAddress, stackTrace);
        stack.Push(dio::Key_t{err::kFatalShowMethod});
        g_repacked = BytesOf(stack);
        g_reached = true;
    }
};

// True when the call reached the target.
bool Feed(dio::ReferenceIntf_t& reference, const Bytes& call, bool asynchronous, bool firstEntry,
          thr::Event_t& reply) {
    dio::Stack_t stack(asynchronous);
    stack.SetReplyEvent(&reply);
    stack.Push(call.data(), call.size());
    g_reached = false;
    try {
        if (firstEntry) {
            reference.Call(&stack);
        } else {
            reference.Call(stack);
        }
    } catch (const dio::Exception_t&) {
    }
    return g_reached;
}

void Check(dio::ReferenceIntf_t& reference, const Bytes& call, bool asynchronous, bool firstEntry,
           thr::Event_t& reply) {
    if (!Feed(reference, call, asynchronous, firstEntry, reply)) {
        return;
    }
    const Bytes repacked = g_repacked;
    if (repacked.size() != call.size()) {
        std::abort();  // a target saw a call no proxy sends
    }
    if (!Feed(reference, repacked, asynchronous, firstEntry, reply) || g_repacked != repacked) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static thr::Event_t reply(nullptr, false, false, nullptr);
    static Box box;
    static Dialog dialog;
    static tui::MessageBoxRef_t boxRef(&box);
    static err::FatalDialogRef_t dialogRef(&dialog);
    if (size == 0) {
        return 0;
    }
    const bool asynchronous = (data[0] & 1) != 0;
    const bool firstEntry = (data[0] & 2) != 0;
    const Bytes call(data + 1, data + size);
    Check(boxRef, call, asynchronous, firstEntry, reply);
    Check(dialogRef, call, asynchronous, firstEntry, reply);
    return 0;
}
