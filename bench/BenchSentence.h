// The sentence packet the USB benchmarks send: one NMEA fix as a type-20,
// id-180 packet, as a unit sends it.
#pragma once

#include <cstdint>
#include <vector>

#include "iol/IOL_UsbPacket.h"

namespace bench {

inline const std::vector<std::uint8_t>& SentencePacket() {
    static const std::vector<std::uint8_t> packet = [] {
        const char text[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
        return iol::EncodeUsbPacket(20, 180, reinterpret_cast<const std::uint8_t*>(text),
                                    sizeof text);
    }();
    return packet;
}

}  // namespace bench
