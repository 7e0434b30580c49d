/*
 * Serves fatal-dialog calls arriving on the user-interface thread: it reads the method number,
 * checks that the call is synchronous, unpacks the arguments, calls the dialog and puts the method
 * number back as the reply.
 */
#include "err/ERR_FatalDialogRef.h"

#include "dio/DIO_Exception.h"

namespace err {

void FatalDialogRef_t::Serve(dio::Stack_t& stack, unsigned unknownMethodLine) {
    dio::Key_t method{};
    stack.Pop(method);
    if (method.value != kFatalShowMethod) {
        throw dio::Exception_t(__FILE__, unknownMethodLine, {});
    }
    dio::Check(!stack.IsAsynchronous(), __FILE__, __LINE__);
    std::vector<std::uint32_t> stackTrace;
    glo::Optional_t<std::uint32_t> programAddress;
    std::string subId;
    std::string message;
    std::uint16_t line = 0;
    std::string file;
    // Pops run in reverse of the caller's pushes, so the stack trace comes off first and the file
    // last.
    stack.Pop(stackTrace).Pop(programAddress).Pop(subId).Pop(message).Pop(line).Pop(file);
    // Leftover bytes are refused before the dialog is shown.
    dio::Check(stack.Size() == 0, __FILE__, 111);
    target_->Show(file.c_str(), line, message, subId, programAddress, stackTrace);
    stack.Push(method);
}

}  // namespace err
