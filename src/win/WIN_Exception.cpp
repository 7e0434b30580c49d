/*
 * Builds the texts of Windows error exceptions and of translated hardware faults. Error_t and its
 * subclasses take the U.S. English system text of a code, and FileError_t and RegError_t append a
 * path or a value name to it. StructuredException_t turns a fault record into a one-line
 * description, a module-relative program address and a stack trace. ThrowTranslatedFault builds
 * that exception from a borrowed record and throws a copy that no longer points at the record.
 */
#include "win/WIN_Exception.h"

#include <iomanip>
#include <sstream>
#include <string>

#include "pal/PAL_Error.h"
#include "win/WIN_SeTranslator.h"

namespace win {
namespace {

// The system text is read into a buffer of this size, and at most 255 characters of it are kept.
constexpr pal::DWORD kMessageBufferSize = 256;
constexpr pal::DWORD kUsEnglish = 1033;
// The location every translated fault reports.
constexpr unsigned kTranslatorLine = 32;

// Returns fixed phrases for the listed codes and nullptr for any other, so FaultText falls back to
// the hex code; access violations are handled before this is asked.
const char* FaultPhrase(std::uint32_t code) {
    switch (code) {
        case 0x80000001u:
            return "Guard page at ";
        case 0x80000002u:
            return "Data type misalignment at ";
        case 0x80000003u:
            return "Breakpoint at ";
        case 0x80000004u:
            return "Single step at ";
        case 0xC0000006u:
            return "In page error at ";
        case 0xC0000008u:
            return "Invalid handle at ";
        case 0xC000001Du:
            return "Illegal instruction at ";
        case 0xC0000025u:
            return "Non-continuable exception at ";
        case 0xC0000026u:
            return "Invalid disposition at ";
        case 0xC000008Cu:
            return "Array bounds exceeded at ";
        case 0xC000008Du:
            return "Float denormal operand at ";
        case 0xC000008Eu:
            return "Float divide by zero at ";
        case 0xC000008Fu:
            return "Float inexact result at ";
        case 0xC0000090u:
            return "Float invalid operation at ";
        case 0xC0000091u:
            return "Float overflow at ";
        case 0xC0000092u:
            return "Float stack check at ";
        case 0xC0000093u:
            return "Float underflow at ";
        case 0xC0000094u:
            return "Integer divide by zero at ";
        case 0xC0000095u:
            return "Integer overflow at ";
        case 0xC0000096u:
            return "Privileged instruction at ";
        case 0xC00000FDu:
            return "Stack overflow at ";
        default:
            return nullptr;
    }
}

// Zero-padded uppercase hex: 0x1A2B becomes "00001A2B".
std::string EightHexDigits(std::uint32_t value) {
    std::ostringstream text;
    text << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << value;
    return text.str();
}

// Example: a write to 0x10 from program address 0x1234 gives "Write access violation at data
// address 0x10,\nprogram address 0x00001234."; an unlisted code 0xE0000001 gives "Exception:
// 0xE0000001 at program address 0x...".
std::string FaultText(std::uint32_t code, const ExceptionPointers_t& record,
                      std::uint32_t programAddress) {
    std::ostringstream text;
    text << std::hex;
    if (code == kAccessViolation) {
        // Any nonzero first parameter counts as a write. The data address is printed in lowercase
        // hex without padding.
        text << (record.parameters[0] == 0 ? "Read" : "Write")
             << " access violation at data address 0x" << record.parameters[1] << ",\n";
    } else if (const char* phrase = FaultPhrase(code)) {
        text << phrase;
    } else {
        text << "Exception: 0x" << std::uppercase << code << std::nouppercase << " at ";
    }
    text << "program address 0x" << EightHexDigits(programAddress) << ".";
    return text.str();
}

// The system text, or empty; leaves the thread's last-error value alone.
std::string FormattedSystemText(std::uint32_t code, std::uint32_t languageId) {
    // The lookup may change the last-error value, so it is restored afterwards; a caller that
    // reads the last error after building a text still sees its own failure.
    const pal::DWORD savedError = pal::GetLastError();
    char buffer[kMessageBufferSize] = {};
    const pal::DWORD length =
        pal::FormatMessageA(pal::FORMAT_MESSAGE_FROM_SYSTEM | pal::FORMAT_MESSAGE_IGNORE_INSERTS,
                            nullptr, code, languageId, buffer, kMessageBufferSize, nullptr);
    pal::SetLastError(savedError);
    // A failed lookup returns length 0 and gives an empty string. The cap keeps the string within
    // the buffer.
    return std::string(buffer, length < kMessageBufferSize ? length : kMessageBufferSize - 1);
}

}  // namespace

std::string ErrorCodeText(std::uint32_t code) {
    return "Windows Error Code: " + std::to_string(code) + "\n" +
           FormattedSystemText(code, kUsEnglish);
}

std::string SystemMessageText(std::uint32_t code, std::uint32_t languageId) {
    return FormattedSystemText(code, languageId);
}

std::string DescribeError(std::uint32_t code) {
    std::string text = FormattedSystemText(code, kUsEnglish);
    // Trailing line breaks and spaces are trimmed so the text stays on one line before the code is
    // appended.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "Unknown error.";
    }
    return text + " (error " + std::to_string(code) + ")";
}

// Delegates with the last-error value as it stands at construction.
Error_t::Error_t(const char* file, unsigned line) : Error_t(file, line, pal::GetLastError()) {}

// The message is ErrorCodeText of the code, and the decimal code is passed as text too.
Error_t::Error_t(const char* file, unsigned line, std::uint32_t code_)
    : glo::Exception_t(file, line, ErrorCodeText(code_), std::to_string(code_)), code(code_) {}

FileError_t::FileError_t(const char* file, unsigned line, const std::string& path)
    : Error_t(file, line) {
    // The path follows the text built from the last-error value.
    message += "Path: " + path;
}

RegError_t::RegError_t(const char* file, unsigned line, const std::string& valueName,
                       std::uint32_t code_)
    : Error_t(file, line, code_) {
    // The value name follows the text of the given code, after "; ".
    message += "; Reg name: " + valueName;
}

MappedFileError_t::MappedFileError_t(const char* file, unsigned line) : Error_t(file, line) {}

NoCodePageSpecified_t::NoCodePageSpecified_t(const char* file, unsigned line)
    : glo::Exception_t(file, line, {}, {}) {}

StructuredException_t::StructuredException_t(const char* file, unsigned line, std::uint32_t code_,
                                             const ExceptionPointers_t* pointers_)
    : glo::Exception_t(file, line, {}, {}), code(code_), pointers(pointers_), programAddress(0) {
    // With no record, the text and address come from a default record whose fields are all zero,
    // and the stack trace gets a null context.
    const ExceptionPointers_t record = pointers_ != nullptr ? *pointers_ : ExceptionPointers_t{};
    // A module offset, like every address of the stack traces.
    programAddress = glo::ModuleOffset(reinterpret_cast<const void*>(record.instructionAddress));
    message = FaultText(code, record, programAddress);
    // The program address in eight hex digits, e.g. "0x00001234", set alongside the message.
    subId = "0x" + EightHexDigits(programAddress);
    glo::CaptureStackTrace(record.context, stackTrace);
}

void ThrowTranslatedFault(const ExceptionPointers_t& record) {
    // The record's own code is used, so the message matches the record it describes.
    StructuredException_t error(__FILE__, kTranslatorLine, record.code, &record);
    // The record lives in the signal handler's frame: nothing may read it
    // once the exception has left the translator.
    error.pointers = nullptr;
    // The exception is thrown by copy, and its pointers field is already null.
    throw error;
}

}  // namespace win
