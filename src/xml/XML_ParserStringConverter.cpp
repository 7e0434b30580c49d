/*
 * Converts between UTF-8 and UTF-16 one code point at a time. ToWide decodes each sequence with
 * DecodeAt, and Append writes it as one or two 16-bit units. ToNarrow joins surrogate pairs, and
 * AppendUtf8 encodes the result as one to four bytes. InitialisePlatform starts the library once
 * per process.
 */
#include "xml/XML_ParserStringConverter.h"

#include <xercesc/util/PlatformUtils.hpp>

namespace xml {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool XmlCanHold(char32_t c) {
    if (c < 0x20) {
        return c == 0x9 || c == 0xA || c == 0xD;
    }
    // Above the controls, code points are refused if they are surrogates, U+FFFE, U+FFFF or past
    // U+10FFFF. For example, U+0007 and U+D800 become U+FFFD, while U+0009 stays.
    return (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

void Append(WString_t& out, char32_t c) {
    if (!XmlCanHold(c)) {
        c = kReplacement;
    }
    // U+1F600 minus 0x10000 is 0xF600. Its top ten bits 0x3D give 0xD83D and its low ten bits
    // 0x200 give 0xDE00.
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Three bytes reach up to U+FFFF; U+20AC, for example, gives E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One UTF-8 sequence at text[i]: its character and length, or the
// replacement for a malformed, overlong or cut-short one (length 1).
char32_t DecodeAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The length stays 1 on every failure, so decoding resumes at the next byte and each bad byte
    // costs one U+FFFD.
    length = 1;
    std::size_t count = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        // Continuation bytes 0x80 to 0xBF and bytes from 0xF8 up cannot start a sequence.
        return kReplacement;
    }
    for (std::size_t k = 1; k <= count; ++k) {
        if (i + k >= text.size()) {
            return kReplacement;
        }
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms are refused: C0 80 decodes to 0, below the minimum 0x80. F4 90 80 80 decodes
    // to 0x110000, past the last code point. Encoded surrogates pass here, but Append replaces
    // them.
    if (c < minimum || c > 0x10FFFF) {
        return kReplacement;
    }
    length = count + 1;
    return c;
}

}  // namespace

WString_t ToWide(std::string_view narrow) {
    WString_t wide;
    wide.reserve(narrow.size());
    for (std::size_t i = 0; i < narrow.size();) {
        std::size_t length = 1;
        Append(wide, DecodeAt(narrow, i, length));
        i += length;
    }
    return wide;
}

std::string ToNarrow(const WString_t& wide) {
    std::string narrow;
    narrow.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // A high surrogate followed by a low one joins into one code point. For example, D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(narrow, c);
    }
    return narrow;
}

std::string ToNarrow(const XMLCh* wide) {
    return wide != nullptr ? ToNarrow(WString_t(wide)) : std::string();
}

void InitialisePlatform() {
    // The function-local static runs Initialize exactly once, and the language guarantees this
    // even when several threads call at the same time.
    static const bool initialised = [] {
        xercesc::XMLPlatformUtils::Initialize();
        return true;
    }();
    (void)initialised;
}

}  // namespace xml
