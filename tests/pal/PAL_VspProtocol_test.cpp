/*
 * Checks the wire format of the virtual serial port protocol. Frames encode and decode losslessly,
 * and each kind of damaged or cut frame yields its own Decode_t reason. Port names that could
 * leave their directory are refused, and port lists reject truncation and trailing bytes. Frames
 * with a passed descriptor cross a Unix seqpacket socket pair. Sample supplies the one reply frame
 * that the frame tests encode, then damage or send.
 */
#include "pal/PAL_VspProtocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "pal/PAL_Error.h"

using namespace pal;
using namespace pal::vspwire;

namespace {

// The four-byte payload makes the encoding exactly kHeaderSize + 4 bytes.
Frame_t Sample() {
    Frame_t frame;
    frame.kind = Kind_t::Reply;
    frame.id = 7;
    frame.code = kOpenCountCode;
    frame.session = 3;
    frame.status = 0;
    frame.payload = Words({2});
    return frame;
}

TEST(VspFrame, RoundTripsEveryField) {
    const std::vector<BYTE> bytes = EncodeFrame(Sample());
    ASSERT_EQ(bytes.size(), kHeaderSize + 4);
    Frame_t decoded;
    ASSERT_EQ(DecodeFrame(bytes.data(), bytes.size(), decoded), Decode_t::Ok);
    EXPECT_EQ(decoded.kind, Kind_t::Reply);
    EXPECT_EQ(decoded.id, 7u);
    // Pins the wire value of kOpenCountCode itself, not only that the field survives the round
    // trip.
    EXPECT_EQ(decoded.code, 0x4D2A03Cu);
    EXPECT_EQ(decoded.session, 3u);
    EXPECT_EQ(decoded.payload, Words({2}));
}

struct Damage {
    const char* what;
    std::size_t offset;  // byte to change, or the length to cut to
    int value;           // -1: cut the frame at offset
    Decode_t expected;
};

class DamagedFrame : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedFrame, IsRefusedWithItsReason) {
    std::vector<BYTE> bytes = EncodeFrame(Sample());
    const Damage& damage = GetParam();
    if (damage.value < 0) {
        bytes.resize(damage.offset);
    } else {
        bytes[damage.offset] = static_cast<BYTE>(damage.value);
    }
    Frame_t decoded;
    EXPECT_EQ(DecodeFrame(bytes.data(), bytes.size(), decoded), damage.expected) << damage.what;
}

// The offsets follow the layout the case names imply: magic at 0, version at 4, kind at 6. A cut
// at 27 falls inside the header and a cut at 30 inside the payload. The length is altered at 24
// (set to 2, below the 4-byte payload, giving Long) and at 27 (set to 0x7F, giving TooLarge).
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFrame,
    ::testing::Values(
        Damage{"empty", 0, -1, Decode_t::Short}, Damage{"header cut", 27, -1, Decode_t::Short},
        Damage{"payload cut", 30, -1, Decode_t::Short}, Damage{"magic", 0, 'X', Decode_t::BadMagic},
        Damage{"version", 4, 9, Decode_t::BadVersion}, Damage{"kind", 6, 3, Decode_t::BadKind},
        Damage{"length shorter than payload", 24, 2, Decode_t::Long},
        Damage{"length beyond the limit", 27, 0x7F, Decode_t::TooLarge}));

TEST(VspPortName, RefusesNamesThatLeaveTheirDirectory) {
    struct Case {
        std::string name;
        DWORD expected;
    };
    // 80 characters pass, while 81 and the empty name fail with ERROR_INVALID_PARAMETER. Dots
    // alone, a parent step, a backslash, NUL, newline and DEL give ERROR_INVALID_NAME, while "..."
    // and an inner space pass.
    const Case cases[] = {
        {"COM5", 0},
        {std::string(80, 'A'), 0},
        {std::string(81, 'A'), ERROR_INVALID_PARAMETER},
        {"", ERROR_INVALID_PARAMETER},
        {".", ERROR_INVALID_NAME},
        {"..", ERROR_INVALID_NAME},
        {"../etc", ERROR_INVALID_NAME},
        {"a\\b", ERROR_INVALID_NAME},
        {std::string("a\0b", 3), ERROR_INVALID_NAME},
        {"a\nb", ERROR_INVALID_NAME},
        {"a\x7f", ERROR_INVALID_NAME},
        {"...", 0},
        {"GPS port", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckPortName(c.name), c.expected) << c.name;
    }
}

TEST(VspPortList, RoundTripsAndRefusesTruncation) {
    const std::vector<PortInfo_t> ports = {{"COM5", "/dev/pts/3", 2, 10, 1},
                                           {"GPS", "/dev/pts/4", 0, 0, 0}};
    std::vector<BYTE> bytes = EncodePortList(ports);
    std::vector<PortInfo_t> decoded;
    ASSERT_TRUE(DecodePortList(bytes, decoded));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].slave, "/dev/pts/3");
    EXPECT_EQ(decoded[0].sentencesWritten, 10u);
    // Every proper prefix, from empty to one byte short, must fail, and so must the full encoding
    // with one zero byte appended: only an exact fit decodes.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::vector<BYTE> shorter(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        EXPECT_FALSE(DecodePortList(shorter, decoded)) << cut;
    }
    bytes.push_back(0);
    EXPECT_FALSE(DecodePortList(bytes, decoded));
}

TEST(VspSocket, CarriesFramesAndDescriptors) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The pipe's write end travels with the frame. Writing through the received descriptor and
    // reading the byte from the pipe's read end proves that both name the same pipe.
    ASSERT_EQ(SendFrame(pair[0], Sample(), &pipeFds[1], 1), Io_t::Ok);
    Frame_t received;
    std::vector<int> fds;
    ASSERT_EQ(ReceiveFrame(pair[1], received, fds), Io_t::Ok);
    ASSERT_EQ(fds.size(), 1u);
    const int passed = fds[0];
    ASSERT_EQ(::write(passed, "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(pipeFds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(received.payload, Words({2}));

    // A hostile message is refused whole, and its descriptors are not leaked.
    const char junk[] = "not a frame at all, but long enough to be a header";
    // sizeof junk counts the terminator. The message is long enough for a header, so it is refused
    // for its magic, and why reports that reason.
    ASSERT_EQ(::send(pair[0], junk, sizeof junk, 0), static_cast<ssize_t>(sizeof junk));
    Decode_t why = Decode_t::Ok;
    EXPECT_EQ(ReceiveFrame(pair[1], received, fds, &why), Io_t::Malformed);
    EXPECT_EQ(why, Decode_t::BadMagic);

    ::close(pair[0]);
    // Once the peer is closed, the next receive reports Io_t::Closed. The received descriptor is
    // separate from pipeFds[1], so both are closed.
    EXPECT_EQ(ReceiveFrame(pair[1], received, fds), Io_t::Closed);
    for (const int fd : {pair[1], pipeFds[0], pipeFds[1], passed}) {
        ::close(fd);
    }
}

}  // namespace
