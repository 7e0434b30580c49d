/*
 * Turns converter values into schema text and back. Numbers are read by a strict digit parser that
 * fails an internal check on anything else. Times are written as UTC and read field by field
 * through CutAt and ReadPart. They are then converted with mktime for zoneless text, or with
 * timegm minus the zone offset. A year that is not one to four digits, or a result outside
 * Value_t, reads as the current time.
 */
#include "xml/XML_TypeConverters.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <string>

#include <xercesc/util/XMLString.hpp>

#include "glo/GLO_Exception.h"

namespace xml {
namespace {

// An unsigned decimal of at most max; anything else fails the check.
std::uint64_t ReadDecimal(const std::string& text, std::uint64_t max, unsigned line) {
    // Checking the bound after every digit keeps value at most max between steps. With the 16- and
    // 32-bit bounds used here, "70000" passes at 7000 and fails at 70000.
    glo::Check(!text.empty() && text.size() <= 20, __FILE__, line);
    std::uint64_t value = 0;
    for (const char c : text) {
        glo::Check(c >= '0' && c <= '9', __FILE__, line);
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        glo::Check(value <= max, __FILE__, line);
    }
    return value;
}

// Text up to the first of stops from position at; at moves past the stop.
std::string CutAt(const std::string& text, std::size_t& at, const char* stops) {
    // When no stop follows, min turns npos into the end, so the last part runs to the end and at
    // stays there. CutAt on "12-34" gives "12" with at 3, then "34" with at 5.
    const std::size_t end = std::min(text.find_first_of(stops, at), text.size());
    std::string part = text.substr(at, end - at);
    at = end < text.size() ? end + 1 : end;
    return part;
}

std::uint16_t ReadPart(const std::string& part) {
    // Every date and zone part shares check number 283, so a part that is empty or not decimal
    // fails there.
    return static_cast<std::uint16_t>(ReadDecimal(part, 0xFFFF, 283));
}

std::string Trimmed(const WString_t& text) {
    std::string narrow = ToNarrow(text);
    const std::size_t first = narrow.find_first_not_of(" \t\r\n");
    const std::size_t last = narrow.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : narrow.substr(first, last - first + 1);
}

}  // namespace

WString_t tokenConverter_t::ToText(const Value_t& value) {
    WString_t text = value;
    xercesc::XMLString::collapseWS(text.data());
    // collapseWS works in place and may shorten the text, ending it with a zero; the resize trims
    // the string to that zero.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

WString_t unsignedShortConverter_t::ToText(Value_t value) {
    return ToWide(std::to_string(value));
}
unsignedShortConverter_t::Value_t unsignedShortConverter_t::FromText(const WString_t& text) {
    // Surrounding white space is trimmed first, so " 42\n" reads as 42.
    return static_cast<Value_t>(ReadDecimal(Trimmed(text), 0xFFFF, __LINE__));
}

WString_t unsignedIntConverter_t::ToText(Value_t value) {
    return ToWide(std::to_string(value));
}
unsignedIntConverter_t::Value_t unsignedIntConverter_t::FromText(const WString_t& text) {
    return static_cast<Value_t>(ReadDecimal(Trimmed(text), 0xFFFFFFFFu, __LINE__));
}

dateTimeConverter_t::Value_t dateTimeConverter_t::Default() {
    return glo::CurrentTime();
}

WString_t dateTimeConverter_t::ToText(Value_t value) {
    const std::time_t at = static_cast<std::time_t>(value);
    std::tm utc{};
    // The value is taken as a time_t and broken down in UTC, matching the "Z" written after it.
    gmtime_r(&at, &utc);
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return ToWide(text);
}

dateTimeConverter_t::Value_t dateTimeConverter_t::FromText(const WString_t& wide) {
    const std::string text = Trimmed(wide);
    // Years before 1 or after 9999 are valid but lie outside our time.
    const std::size_t yearEnd = text.find('-', 1);
    // Only years of one to four digits go on. A leading minus, a missing '-' after the year, or a
    // year such as "12345" (where yearEnd is 5) reads as now.
    if (text.empty() || text[0] == '-' || yearEnd == std::string::npos || yearEnd > 4) {
        return glo::CurrentTime();
    }
    std::size_t at = 0;
    std::tm fields{};
    fields.tm_year = ReadPart(CutAt(text, at, "-")) - 1900;
    fields.tm_mon = ReadPart(CutAt(text, at, "-")) - 1;
    fields.tm_mday = ReadPart(CutAt(text, at, "T"));
    fields.tm_hour = ReadPart(CutAt(text, at, ":"));
    fields.tm_min = ReadPart(CutAt(text, at, ":"));
    // The search starts after the minutes, so the date's hyphens cannot be taken as a zone sign;
    // seconds end at the zone or at the end.
    const std::size_t zoneAt = std::min(text.find_first_of("Z+-", at), text.size());
    std::string seconds = text.substr(at, zoneAt - at);
    // "05.250", for example, keeps "05".
    seconds = seconds.substr(0, seconds.find('.'));  // fractions dropped
    fields.tm_sec = ReadPart(seconds);

    std::time_t result = -1;
    if (zoneAt == text.size()) {
        // With no zone the fields are local time; -1 lets mktime decide whether daylight saving
        // applies.
        fields.tm_isdst = -1;
        result = std::mktime(&fields);
    } else {
        long offset = 0;
        if (text[zoneAt] != 'Z') {
            std::size_t zone = zoneAt + 1;
            const long hours = ReadPart(CutAt(text, zone, ":"));
            const long minutes = ReadPart(text.substr(zone));
            // "+02:00" gives 7200 seconds. It is subtracted because a clock at +02:00 runs two
            // hours ahead of UTC, so 12:00+02:00 becomes 10:00 UTC.
            offset = (text[zoneAt] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        }
        result = timegm(&fields);
        // -1 is timegm's failure result and is left for the range test below.
        if (result != -1) {
            result -= offset;
        }
    }
    // Failures, negative times and values past Value_t's maximum all read as now.
    if (result < 0 || result > std::numeric_limits<Value_t>::max()) {
        return glo::CurrentTime();
    }
    return static_cast<Value_t>(result);
}

}  // namespace xml
