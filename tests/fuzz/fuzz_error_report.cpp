// Arbitrary bytes as an error report: parsed, validated against the real
// schema and bound. A report, another root or xml::Exception_t (and the
// range errors of the simple types) are the only outcomes.
#include <cstdint>
#include <string>

#include "err/ae1/AE1_ErrorReport.h"
#include "xml/XML_Exception.h"
#include "xml/XML_Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const xml::SchemaRegistry_t registry = ae1::ReportRegistry();
    try {
        xml::Reader_t reader;
        const xml::WildcardPtr_t root = reader.Read(
            xml::IStringStream_t(std::string(reinterpret_cast<const char*>(data), size), registry));
        if (const auto* report = dynamic_cast<const ae1::ErrorReport_t*>(root.Get())) {
            xml::OStringStream_t out;
            report->WriteDocument(out);  // what was read can be written again
        }
    } catch (const xml::Exception_t&) {
    } catch (const glo::OutOfRange_t&) {
    }
    return 0;
}
