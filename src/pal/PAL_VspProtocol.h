// The control protocol of the port driver daemon (quorvel-vspd). The
// driver's I/O control codes travel over a Unix socket of kind
// SOCK_SEQPACKET, one frame per message, so a frame's end is the message's.
//
// Frame (little-endian): the 28-byte header below, then `length` payload
// bytes. A request names its operation by control code; the reply carries
// the request's id, a Windows error code as status and the output bytes.
// Replies may come in any order: a wait for changes or a read pends in the
// daemon until it has something to say.
//
// Application sides ("sessions") are opened on a connection by name and die
// with it. The reply to an open passes three descriptors (SCM_RIGHTS): the
// port's pty master, for writing sentences without a hop through the
// daemon; the port's status page (read-only shared memory the daemon
// keeps); and its statistics page (shared memory every writer counts in).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pal/PAL_Types.h"

namespace pal::vspwire {

constexpr std::uint32_t kMagic = 0x50535651;  // "QVSP"
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kMaxPayload = 65536;
constexpr std::size_t kMaxFrame = kHeaderSize + kMaxPayload;
constexpr std::size_t kMaxDescriptors = 3;

// The driver's version (first word of the version reply).
constexpr DWORD kDriverVersion = 234;
// Port names: 1 to 80 bytes, no '/', '\\', NUL or control characters, not
// "." or "..".
constexpr std::size_t kMaxNameLength = 80;

constexpr DWORD VspCode(DWORD function) {
    return (1234u << 16) | (2u << 14) | (function << 2);
}

// The driver's codes.
constexpr DWORD kDriverVersionCode = VspCode(0x801);    // out: 8 bytes, {234, protocol}
constexpr DWORD kReadCode = VspCode(0x802);             // in: 4-byte maximum; out: data
constexpr DWORD kWriteCode = VspCode(0x803);            // not sent: writes go to the master
constexpr DWORD kSetTimeoutsCode = VspCode(0x804);      // in: 5 words
constexpr DWORD kSetModemStatusCode = VspCode(0x808);   // in: 1 word
constexpr DWORD kGetModemControlCode = VspCode(0x809);  // out: 1 word
constexpr DWORD kWaitForChangesCode = VspCode(0x80A);   // in: 1 word (mask); out: 1 word
// The 9x device's open is a session open that first creates a port the 9x
// registration lists (a port's key under Enum\Root\Ports with its PortName);
// its close is kCloseSessionCode.
constexpr DWORD kOpenPort9xCode = VspCode(0x80B);      // in: name; reply as kOpenSessionCode
constexpr DWORD kClosePort9xCode = VspCode(0x80C);     // client side only
constexpr DWORD kBufferStatusCode = VspCode(0x80D);    // out: 4 words
constexpr DWORD kGetDcbCode = VspCode(0x80E);          // out: 28-byte DCB
constexpr DWORD kOpenCountCode = VspCode(0x80F);       // in: name; out: 1 word
constexpr DWORD kAddPortCode = VspCode(0x810);         // in: name (privileged)
constexpr DWORD kDeletePortCode = VspCode(0x811);      // in: name (privileged)
constexpr DWORD kIsVirtualPortCode = VspCode(0x812);   // in: name; out: 1 word
constexpr DWORD kGetReadTimingCode = VspCode(0x814);   // out: 2 words
constexpr DWORD kSetReadTimingCode = VspCode(0x815);   // in: 2 words
constexpr DWORD kGetWriteTimingCode = VspCode(0x816);  // out: 2 words
constexpr DWORD kSetWriteTimingCode = VspCode(0x817);  // in: 2 words
// The daemon's own codes.
constexpr DWORD kOpenSessionCode = VspCode(0x820);   // in: name; reply: session, 3 fds
constexpr DWORD kCloseSessionCode = VspCode(0x821);  // session in the header
constexpr DWORD kListPortsCode = VspCode(0x822);     // out: EncodePortList
// in: the id of a pending request of this connection, which the requester
// no longer wants (cancelled); the daemon drops it. Gets no reply.
constexpr DWORD kCancelRequestCode = VspCode(0x824);

// Bits of the change word a wait for changes reports (its input is a mask
// of the bits wanted; 0 wants all).
constexpr DWORD kChangeLineSettings = 0x1;  // the client changed its termios
constexpr DWORD kChangeOpenCount = 0x2;     // a client opened or closed the port
constexpr DWORD kChangeDataReceived = 0x4;  // the client wrote bytes Read can take
constexpr DWORD kChangePortDeleted = 0x8;   // the port went away

enum class Kind_t : std::uint16_t { Request = 1, Reply = 2 };

struct Frame_t {
    Kind_t kind = Kind_t::Request;
    std::uint32_t id = 0;       // chosen by the requester, echoed in the reply
    std::uint32_t code = 0;     // control code
    std::uint32_t session = 0;  // application side the request is for; 0: none
    std::uint32_t status = 0;   // reply: Windows error code, 0 for success
    std::vector<BYTE> payload;
};

enum class Decode_t {
    Ok,
    Short,  // fewer bytes than a header, or than the header announces
    Long,   // more bytes than the header announces
    BadMagic,
    BadVersion,  // a peer of another protocol version
    BadKind,
    TooLarge,  // the announced payload exceeds kMaxPayload
};

std::vector<BYTE> EncodeFrame(const Frame_t& frame);
// Hostile bytes: never reads past size, never trusts the length field.
Decode_t DecodeFrame(const BYTE* data, std::size_t size, Frame_t& frame);
const char* DecodeText(Decode_t result);

// A 32-bit little-endian word of a payload; false when it has not 4 bytes at
// offset.
bool ReadWord(const std::vector<BYTE>& payload, std::size_t offset, DWORD& word);
void AppendWord(std::vector<BYTE>& payload, DWORD word);
std::vector<BYTE> Words(std::initializer_list<DWORD> words);

// Port names in requests: the bytes without a terminator. 0 when valid, 87
// for an empty or too long one, 123 for one that could leave the ports
// directory or the registry key.
DWORD CheckPortName(std::string_view name);

// The port list of kListPortsCode.
struct PortInfo_t {
    std::string name;
    std::string slave;  // the pty slave the port's link points to
    DWORD openCount = 0;
    std::uint64_t sentencesWritten = 0;
    std::uint64_t sentencesDropped = 0;
};
std::vector<BYTE> EncodePortList(const std::vector<PortInfo_t>& ports);
// False for a malformed list (hostile bytes).
bool DecodePortList(const std::vector<BYTE>& payload, std::vector<PortInfo_t>& ports);

// The shared pages. Both live in their own memfd of kPageSize bytes; all
// fields are lock-free atomics, so they work across processes.
constexpr std::size_t kPageSize = 4096;
constexpr std::uint32_t kStatusMagic = 0x54535651;  // "QVST"

// Written by the daemon only; sealed against writes by anyone else.
struct PortStatus_t {
    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> openCount;    // application sides + client opens
    std::atomic<std::uint32_t> clientOpens;  // opens of the slave by other programs
    std::atomic<std::uint32_t> deleted;      // 1 once the port is gone
    // Counts the times the port's last client left: the end of a sentence
    // written for one audience is never finished for the next.
    std::atomic<std::uint32_t> audience;
};
// Counted by every process that writes to the port.
struct PortStats_t {
    std::atomic<std::uint64_t> sentencesWritten;
    std::atomic<std::uint64_t> sentencesDropped;
    std::atomic<std::uint64_t> bytesWritten;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Socket I/O of whole frames. SendFrame blocks until the message is queued
// (MSG_NOSIGNAL: a vanished peer is an error, not a signal).
enum class Io_t { Ok, Closed, WouldBlock, Failed, Malformed };
Io_t SendFrame(int socket, const Frame_t& frame, const int* fds = nullptr, std::size_t fdCount = 0);
// Reads one message. Descriptors that arrive with it are returned in fds
// (close-on-exec); on Malformed they have been closed. decode says why a
// message was malformed (a truncated message is Long).
Io_t ReceiveFrame(int socket, Frame_t& frame, std::vector<int>& fds, Decode_t* decode = nullptr,
                  bool dontWait = false);

}  // namespace pal::vspwire

namespace pal::testhooks {
// Requests this process has sent to the daemon so far: a test knows its
// requests are on their way, and one more answered request proves the
// daemon has taken them (it serves a connection in order).
std::size_t VspRequestsSent();
}  // namespace pal::testhooks
