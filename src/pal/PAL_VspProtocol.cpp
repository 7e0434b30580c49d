/*
 * Encodes and decodes the daemon's control frames and moves them over the socket, one frame per
 * message, with descriptors passed alongside. Every integer is little-endian. EncodeFrame writes
 * the 28-byte header, and DecodeFrame checks it field by field against the bytes actually
 * received. SendFrame and ReceiveFrame wrap these in sendmsg and recvmsg with SCM_RIGHTS, and
 * ReceiveFrame closes the passed descriptors of any message it rejects. The remaining helpers
 * handle payload words, port names and the port list.
 */
#include "pal/PAL_VspProtocol.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pal/PAL_Error.h"

namespace pal::vspwire {
namespace {

void Put16(std::vector<BYTE>& out, std::uint16_t value) {
    out.push_back(static_cast<BYTE>(value));
    out.push_back(static_cast<BYTE>(value >> 8));
}

void Put32(std::vector<BYTE>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<BYTE>(value >> shift));
    }
}

void Put64(std::vector<BYTE>& out, std::uint64_t value) {
    Put32(out, static_cast<std::uint32_t>(value));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::uint16_t Get16(const BYTE* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A cursor over hostile bytes: every read checks what is left.
class Reader {
public:
    explicit Reader(const std::vector<BYTE>& bytes) : bytes_(bytes) {}
    bool Done() const { return offset_ == bytes_.size(); }
    bool Take32(std::uint32_t& value) {
        // offset_ never passes the size, so this subtraction cannot wrap. With 6 bytes and offset
        // 4, 2 bytes are left, and Take32 fails without moving.
        if (bytes_.size() - offset_ < 4) {
            return false;
        }
        value = Get32(bytes_.data() + offset_);
        offset_ += 4;
        return true;
    }
    bool Take64(std::uint64_t& value) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        if (!Take32(low) || !Take32(high)) {
            return false;
        }
        value = (static_cast<std::uint64_t>(high) << 32) | low;
        return true;
    }
    // Reads a 16-bit length followed by that many bytes with no terminator; the bytes 03 00 'C'
    // 'O' 'M' give "COM". It fails if either part runs past the end.
    bool TakeText(std::string& text) {
        if (bytes_.size() - offset_ < 2) {
            return false;
        }
        const std::size_t length = Get16(bytes_.data() + offset_);
        offset_ += 2;
        if (bytes_.size() - offset_ < length) {
            return false;
        }
        text.assign(reinterpret_cast<const char*>(bytes_.data() + offset_), length);
        offset_ += length;
        return true;
    }

private:
    const std::vector<BYTE>& bytes_;
    std::size_t offset_ = 0;
};

void PutText(std::vector<BYTE>& out, const std::string& text) {
    // Longer text is cut to 0xFFFF bytes so its length fits in 16 bits; a 70000-byte name is sent
    // as its first 65535 bytes.
    const std::size_t length = text.size() < 0xFFFF ? text.size() : 0xFFFF;
    Put16(out, static_cast<std::uint16_t>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

void CloseAll(std::vector<int>& fds) {
    for (const int fd : fds) {
        ::close(fd);
    }
    fds.clear();
}

}  // namespace

// Header offsets are: magic 0, version 4, kind 6, id 8, code 12, session 16, status 20, payload
// length 24, payload from 28. The payload length is cast to 32 bits here without a check;
// SendFrame refuses payloads over kMaxPayload before calling this.
std::vector<BYTE> EncodeFrame(const Frame_t& frame) {
    std::vector<BYTE> out;
    out.reserve(kHeaderSize + frame.payload.size());
    Put32(out, kMagic);
    Put16(out, kVersion);
    Put16(out, static_cast<std::uint16_t>(frame.kind));
    Put32(out, frame.id);
    Put32(out, frame.code);
    Put32(out, frame.session);
    Put32(out, frame.status);
    Put32(out, static_cast<std::uint32_t>(frame.payload.size()));
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

Decode_t DecodeFrame(const BYTE* data, std::size_t size, Frame_t& frame) {
    if (data == nullptr || size < kHeaderSize) {
        return Decode_t::Short;
    }
    if (Get32(data) != kMagic) {
        return Decode_t::BadMagic;
    }
    if (Get16(data + 4) != kVersion) {
        return Decode_t::BadVersion;
    }
    const std::uint16_t kind = Get16(data + 6);
    if (kind != static_cast<std::uint16_t>(Kind_t::Request) &&
        kind != static_cast<std::uint16_t>(Kind_t::Reply)) {
        return Decode_t::BadKind;
    }
    const std::uint32_t length = Get32(data + 24);
    if (length > kMaxPayload) {
        return Decode_t::TooLarge;
    }
    // size is at least kHeaderSize here, so the subtraction cannot wrap. With size 40 and length
    // 12 the frame is Ok; length 20 gives Short and length 8 gives Long. frame is written only
    // once every check has passed.
    if (size - kHeaderSize < length) {
        return Decode_t::Short;
    }
    if (size - kHeaderSize > length) {
        return Decode_t::Long;
    }
    frame.kind = static_cast<Kind_t>(kind);
    frame.id = Get32(data + 8);
    frame.code = Get32(data + 12);
    frame.session = Get32(data + 16);
    frame.status = Get32(data + 20);
    frame.payload.assign(data + kHeaderSize, data + kHeaderSize + length);
    return Decode_t::Ok;
}

const char* DecodeText(Decode_t result) {
    switch (result) {
        case Decode_t::Ok:
            return "ok";
        case Decode_t::Short:
            return "truncated frame";
        case Decode_t::Long:
            return "frame longer than its header says";
        case Decode_t::BadMagic:
            return "not a frame of this protocol";
        case Decode_t::BadVersion:
            return "unsupported protocol version";
        case Decode_t::BadKind:
            return "unknown frame kind";
        case Decode_t::TooLarge:
            return "payload too large";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

bool ReadWord(const std::vector<BYTE>& payload, std::size_t offset, DWORD& word) {
    // offset is checked first so that size - offset cannot wrap for an offset past the end.
    if (offset > payload.size() || payload.size() - offset < 4) {
        return false;
    }
    word = Get32(payload.data() + offset);
    return true;
}

void AppendWord(std::vector<BYTE>& payload, DWORD word) {
    Put32(payload, word);
}

std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
    std::vector<BYTE> out;
    for (const DWORD word : words) {
        Put32(out, word);
    }
    return out;
}

// Bytes below 0x20 include NUL. Together with '/', '\\', "." and ".." being refused, a valid name
// is always a single path component.
DWORD CheckPortName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        return ERROR_INVALID_PARAMETER;
    }
    if (name == "." || name == "..") {
        return ERROR_INVALID_NAME;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) {
            return ERROR_INVALID_NAME;
        }
    }
    return ERROR_SUCCESS;
}

// Writes a 32-bit count, then for each port: name, slave, a 32-bit open count and the two 64-bit
// sentence counters.
std::vector<BYTE> EncodePortList(const std::vector<PortInfo_t>& ports) {
    std::vector<BYTE> out;
    Put32(out, static_cast<std::uint32_t>(ports.size()));
    for (const PortInfo_t& port : ports) {
        PutText(out, port.name);
        PutText(out, port.slave);
        Put32(out, port.openCount);
        Put64(out, port.sentencesWritten);
        Put64(out, port.sentencesDropped);
    }
    return out;
}

// The count comes from the peer and is not trusted. The loop stops at the first field that runs
// short, so a huge count with few bytes fails quickly. Bytes left after the last record also fail,
// and ports is replaced only on success.
bool DecodePortList(const std::vector<BYTE>& payload, std::vector<PortInfo_t>& ports) {
    Reader reader(payload);
    std::uint32_t count = 0;
    if (!reader.Take32(count)) {
        return false;
    }
    std::vector<PortInfo_t> decoded;
    for (std::uint32_t i = 0; i < count; ++i) {
        PortInfo_t port;
        if (!reader.TakeText(port.name) || !reader.TakeText(port.slave) ||
            !reader.Take32(port.openCount) || !reader.Take64(port.sentencesWritten) ||
            !reader.Take64(port.sentencesDropped)) {
            return false;
        }
        decoded.push_back(std::move(port));
    }
    if (!reader.Done()) {
        return false;
    }
    ports = std::move(decoded);
    return true;
}

// The control buffer has room for kMaxDescriptors, but msg_controllen covers only fdCount, so
// exactly the given descriptors are sent. Success needs the whole encoded frame accepted by one
// sendmsg; a shorter count is Failed.
Io_t SendFrame(int socket, const Frame_t& frame, const int* fds, std::size_t fdCount) {
    if (frame.payload.size() > kMaxPayload || fdCount > kMaxDescriptors) {
        return Io_t::Failed;
    }
    std::vector<BYTE> bytes = EncodeFrame(frame);
    iovec vector{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
    if (fdCount > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(header), fds, sizeof(int) * fdCount);
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(bytes.size())) {
            return Io_t::Ok;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)) {
            return Io_t::Closed;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Io_t::WouldBlock;
        }
        return Io_t::Failed;
    }
}

// The buffer holds exactly the largest valid frame, so a bigger message sets MSG_TRUNC. The
// control buffer has room for one descriptor more than allowed. A message with four descriptors
// arrives whole and fails the count check below; one with more sets MSG_CTRUNC. Both cases become
// Long.
Io_t ReceiveFrame(int socket, Frame_t& frame, std::vector<int>& fds, Decode_t* decode,
                  bool dontWait) {
    fds.clear();
    std::vector<BYTE> buffer(kMaxFrame);
    iovec vector{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (kMaxDescriptors + 1))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = 0;
    do {
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | (dontWait ? MSG_DONTWAIT : 0));
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return Io_t::WouldBlock;
        }
        return errno == ECONNRESET ? Io_t::Closed : Io_t::Failed;
    }
    // Descriptors are collected before anything else is checked, so every path that rejects the
    // message can close them.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
    }
    // A zero-length read is the peer's orderly close.
    if (received == 0) {
        CloseAll(fds);
        return Io_t::Closed;
    }
    const bool truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    Decode_t result = truncated
                          ? Decode_t::Long
                          : DecodeFrame(buffer.data(), static_cast<std::size_t>(received), frame);
    if (result == Decode_t::Ok && fds.size() > kMaxDescriptors) {
        result = Decode_t::Long;
    }
    if (decode != nullptr) {
        *decode = result;
    }
    if (result != Decode_t::Ok) {
        CloseAll(fds);
        return Io_t::Malformed;
    }
    return Io_t::Ok;
}

}  // namespace pal::vspwire
