// Control-protocol frames and port lists from a hostile peer: decoding never
// reads outside the input, and what decodes encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "pal/PAL_VspProtocol.h"

using namespace pal::vspwire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Frame_t frame;
    if (DecodeFrame(data, size, frame) == Decode_t::Ok) {
        const std::vector<pal::BYTE> again = EncodeFrame(frame);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0) {
            std::abort();
        }
    }
    std::vector<PortInfo_t> ports;
    const std::vector<pal::BYTE> payload(data, data + size);
    if (DecodePortList(payload, ports) && EncodePortList(ports) != payload) {
        std::abort();
    }
    std::string_view name(reinterpret_cast<const char*>(data), size);
    if (CheckPortName(name) == 0 && (name.find('/') != name.npos || name == ".." || name.empty())) {
        std::abort();
    }
    return 0;
}
