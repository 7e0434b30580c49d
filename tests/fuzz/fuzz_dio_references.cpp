// Arbitrary bytes as the stack of a call reaching the two references: only
// dio exceptions may leave them, and their targets see only well-formed
// calls (which decode to what a proxy would have sent).
#include <cstdint>
#include <cstdlib>

#include "dio/DIO_Exception.h"
#include "err/ERR_FatalDialogRef.h"
#include "thr/THR_Event.h"
#include "tui/TUI_MessageBoxRef.h"

namespace {

class Box : public tui::MessageBoxIntf_t {
public:
    std::int32_t Show(const std::string& text, std::uint32_t, std::uint32_t) override {
        Expect(text.find('\0') == std::string::npos);
        return 1;
    }
    void ShowNoWait(const std::string& text, std::uint32_t type, std::uint32_t helpId) override {
        Show(text, type, helpId);
    }
    static void Expect(bool condition) {
        if (!condition) {
            std::abort();
        }
    }
};

class Dialog : public err::FatalDialogIntf_t {
public:
    void Show(const char* file, std::uint16_t, const std::string& message, const std::string& subId,
              const glo::Optional_t<std::uint32_t>&,
              const std::vector<std::uint32_t>& stackTrace) override {
        Box::Expect(file != nullptr && message.find('\0') == std::string::npos &&
                    subId.find('\0') == std::string::npos && stackTrace.size() < (1u << 30));
    }
};

void Feed(dio::ReferenceIntf_t& reference, const std::uint8_t* data, std::size_t size,
          bool asynchronous, bool firstEntry, thr::Event_t& reply) {
    dio::Stack_t stack(asynchronous);
    stack.SetReplyEvent(&reply);
    stack.Push(data, size);
    try {
        if (firstEntry) {
            reference.Call(&stack);
        } else {
            reference.Call(stack);
        }
    } catch (const dio::Exception_t&) {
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
    Feed(boxRef, data + 1, size - 1, asynchronous, firstEntry, reply);
    Feed(dialogRef, data + 1, size - 1, asynchronous, firstEntry, reply);
    return 0;
}
