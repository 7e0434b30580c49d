// Narrow program text (UTF-8) to and from the XML library's 16-bit
// characters. Bytes that are no UTF-8, and characters that XML 1.0 cannot
// hold (controls other than tab, line feed and carriage return, lone
// surrogates, U+FFFE and U+FFFF), become U+FFFD, so whatever the program
// writes reads back.
#pragma once

#include <string>
#include <string_view>

#include <xercesc/util/XercesDefs.hpp>

namespace xml {

using WString_t = std::u16string;  // the library's XMLCh text

WString_t ToWide(std::string_view narrow);
std::string ToNarrow(const XMLCh* wide);  // null gives ""
std::string ToNarrow(const WString_t& wide);

// Holds one conversion result.
class ParserStringConverter_t {
public:
    explicit ParserStringConverter_t(std::string_view narrow)
        : wide_(ToWide(narrow)), narrow_(narrow) {}
    explicit ParserStringConverter_t(const XMLCh* wide)
        : wide_(wide != nullptr ? wide : u""), narrow_(ToNarrow(wide)) {}

    const XMLCh* Wide() const { return wide_.c_str(); }
    const std::string& Narrow() const { return narrow_; }

private:
    WString_t wide_;
    std::string narrow_;
};

// Makes sure the library is initialised (once per process; it stays up).
void InitialisePlatform();

}  // namespace xml
