// Converters between simple schema values and their text.
#pragma once

#include <cstdint>

#include "glo/GLO_Time.h"
#include "xml/XML_ParserStringConverter.h"

namespace xml {

struct stringConverter_t {
    using Value_t = WString_t;
    static Value_t Default() { return {}; }
    static WString_t ToText(const Value_t& value) { return value; }
    static Value_t FromText(const WString_t& text) { return text; }
};

// A schema token: written with its white space collapsed (tabs and line
// breaks as spaces, runs as one, none at either end), as a validating
// reader gives it back, so a record reads and rewrites to the same bytes.
struct tokenConverter_t {
    using Value_t = WString_t;
    static Value_t Default() { return {}; }
    static WString_t ToText(const Value_t& value);
    static Value_t FromText(const WString_t& text) { return text; }
};

// Decimal without leading zeros. Text that does not read (impossible in a
// validated document) fails the internal check.
struct unsignedShortConverter_t {
    using Value_t = std::uint16_t;
    static Value_t Default() { return 0; }
    static WString_t ToText(Value_t value);
    static Value_t FromText(const WString_t& text);
};

struct unsignedIntConverter_t {
    using Value_t = std::uint32_t;
    static Value_t Default() { return 0; }
    static WString_t ToText(Value_t value);
    static Value_t FromText(const WString_t& text);
};

// Written as UTC with "Z"; read in every form the schema admits: a zone of
// "Z", "+hh:mm" or "-hh:mm", or none (the machine's local time); fractions
// of seconds dropped. A time that cannot be represented reads as now.
struct dateTimeConverter_t {
    using Value_t = glo::Time_t;
    static Value_t Default();
    static WString_t ToText(Value_t value);
    static Value_t FromText(const WString_t& text);
};

}  // namespace xml
