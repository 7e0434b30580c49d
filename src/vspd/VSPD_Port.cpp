/*
 * Builds and runs one pseudo-terminal port. Create opens the master in raw packet mode, sets the
 * slave's owner and maps two sealed memfd pages; Publish then links the slave under the ports
 * directory. At run time the service calls Drain when the master is readable, which moves client
 * bytes into input_ for TakeInput. The service also switches HoldOutput, ReleaseOutput and
 * DiscardStaleOutput as clients come and go. The destructor releases only what Create managed to
 * get, so a half-built port can simply be dropped.
 */
#include "vspd/VSPD_Port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace vspd {
namespace {

namespace wire = pal::vspwire;

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Longer than any port name, so it never meets a published link.
std::string TemporaryLink(const std::string& portsDir) {
    // The name is the same for every call in a directory, so Publish unlinks any leftover of it
    // first.
    return portsDir + "/." + std::string(wire::kMaxNameLength, '~') + ".tmp";
}

template <typename Page_t>
Page_t* MapPage(int fd) {
    void* map = ::mmap(nullptr, wire::kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The page is value-initialised in place inside the shared mapping, so its fields start from
    // their defaults.
    return map == MAP_FAILED ? nullptr : new (map) Page_t{};
}

int NewPageFile(const char* name) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // A page file is sized to exactly one page and created with sealing allowed, so MapPages can
    // later forbid resizing.
    if (fd >= 0 && ::ftruncate(fd, wire::kPageSize) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<Port_t> Port_t::Create(const std::string& name, bool nineX, std::string& error) {
    std::unique_ptr<Port_t> port(new Port_t(name, nineX));
    // The steps run in this order and stop at the first failure; the partly built port is
    // destroyed by the unique_ptr on the way out.
    if (!port->Open(error) || !port->SetSlaveOwner(error) || !port->MapPages(error)) {
        return nullptr;
    }
    return port;
}

Port_t::~Port_t() {
    if (status_ != nullptr) {
        ::munmap(status_, wire::kPageSize);
    }
    if (stats_ != nullptr) {
        ::munmap(stats_, wire::kPageSize);
    }
    // Descriptors still at -1 were never opened and are skipped.
    for (const int fd : {master_, statusFd_, statsFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool Port_t::Open(std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        error = Errno("posix_openpt");
        return false;
    }
    char slave[128] = {};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, slave, sizeof slave) != 0) {
        error = Errno("pty slave");
        return false;
    }
    slave_ = slave;
    termios settings{};
    if (::tcgetattr(master_, &settings) != 0) {
        error = Errno("tcgetattr");
        return false;
    }
    ::cfmakeraw(&settings);
    settings.c_lflag |= EXTPROC;  // a client's termios change becomes a status packet
    const int packetMode = 1;
    // Packet mode makes every read on the master start with one control byte, which Drain decodes.
    if (::tcsetattr(master_, TCSANOW, &settings) != 0 ||
        ::ioctl(master_, TIOCPKT, &packetMode) != 0) {
        error = Errno("pty settings");
        return false;
    }
    // Output is stopped before the slave is ever opened, so nothing written before the first
    // client can pass through.
    HoldOutput();
    // Opening and closing the slave once is what makes a later hang-up on the master mean that the
    // last client left. Failing here fails the whole Create.
    const int opened = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) {
        error = Errno("open " + slave_);
        return false;
    }
    ::close(opened);
    return true;
}

bool Port_t::SetSlaveOwner(std::string& error) {
    // Without root, the slave stays with the daemon's user, readable and writable by that user
    // alone.
    if (::geteuid() != 0) {
        if (::chmod(slave_.c_str(), 0600) != 0) {
            error = Errno("chmod " + slave_);
            return false;
        }
        return true;
    }
    // The Debian convention for serial ports.
    group entry{};
    group* found = nullptr;
    char buffer[4096];
    // If the group is missing or the lookup fails, gid 0 is used, so the slave ends up owned by
    // root and group 0 with mode 0660.
    const gid_t gid =
        ::getgrnam_r("dialout", &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
            ? found->gr_gid
            : 0;
    if (::chown(slave_.c_str(), 0, gid) != 0 || ::chmod(slave_.c_str(), 0660) != 0) {
        error = Errno("owner of " + slave_);
        return false;
    }
    return true;
}

bool Port_t::MapPages(std::string& error) {
    statusFd_ = NewPageFile("quorvel-port-status");
    statsFd_ = NewPageFile("quorvel-port-stats");
    if (statusFd_ < 0 || statsFd_ < 0) {
        error = Errno("memfd");
        return false;
    }
    status_ = MapPage<wire::PortStatus_t>(statusFd_);
    stats_ = MapPage<wire::PortStats_t>(statsFd_);
    if (status_ == nullptr || stats_ == nullptr) {
        error = Errno("mmap");
        return false;
    }
    // The magic is stored once here; the rest of the page keeps the values the placement new gave
    // it.
    status_->magic.store(wire::kStatusMagic);
    // Our mapping stays writable; nobody else may write the status page,
    // and nobody may resize a page under a mapping (that would fault).
    if (::fcntl(statusFd_, F_ADD_SEALS,
                F_SEAL_FUTURE_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
        ::fcntl(statsFd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        error = Errno("memfd seals");
        return false;
    }
    return true;
}

bool Port_t::Publish(const std::string& portsDir, std::string& error) {
    const std::string temporary = TemporaryLink(portsDir);
    ::unlink(temporary.c_str());
    // A symlink cannot overwrite an existing name. Building it under the temporary name and then
    // renaming replaces any old link in one step, so readers never find it missing.
    if (::symlink(slave_.c_str(), temporary.c_str()) != 0) {
        error = Errno("symlink " + temporary);
        return false;
    }
    const std::string link = portsDir + "/" + name_;
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        error = Errno("rename to " + link);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void Port_t::Unpublish(const std::string& portsDir) {
    const std::string link = portsDir + "/" + name_;
    char target[256];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // The link is removed only while it still points at this port's slave; a link that now points
    // elsewhere is left in place.
    if (length > 0 && slave_ == std::string(target, static_cast<std::size_t>(length))) {
        ::unlink(link.c_str());
    }
}

bool Port_t::MasterHungUp() const {
    pollfd entry{master_, 0, 0};
    // poll with no requested events and a zero timeout still reports POLLHUP. This tests the
    // hang-up state without waiting or reading.
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
}

void Port_t::HoldOutput() {
    ::tcflow(master_, TCOOFF);
}

void Port_t::ReleaseOutput() {
    ::tcflow(master_, TCOON);
}

void Port_t::DiscardStaleOutput() {
    // What the master wrote sits in the slave's input queue, so a TCIFLUSH on an opened slave
    // discards it. If the slave cannot be opened, nothing is discarded.
    const int slave = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        ::tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
}

Port_t::Drained_t Port_t::Drain() {
    Drained_t result;
    // One byte more than the largest data read, for the packet's control byte.
    BYTE buffer[4097];
    // A bounded number of reads per wake, so one busy client cannot starve
    // the others.
    for (int round = 0; round < 16; ++round) {
        // With a full buffer only a status packet is taken: a read of one
        // byte returns the status, or an empty data packet.
        const std::size_t room = kInputBufferSize - std::min(input_.size(), kInputBufferSize);
        // Examples: with 65000 bytes buffered, room is 536 and wanted is 537. With an empty
        // buffer, room is 65536, capped to 4096, so wanted is 4097. With a full buffer, wanted is
        // 1.
        const std::size_t wanted = std::min<std::size_t>(room, sizeof buffer - 1) + 1;
        const ssize_t got = ::read(master_, buffer, wanted);
        if (got < 0) {
            // EIO on the master means no process holds the slave. EAGAIN or any other error just
            // ends this wake with hungUp false.
            result.hungUp = errno == EIO;
            break;
        }
        if (got == 0) {
            break;
        }
        // A data packet holding only its control byte (got 1) adds nothing and does not set
        // dataArrived.
        if (buffer[0] == TIOCPKT_DATA) {
            input_.insert(input_.end(), buffer + 1, buffer + got);
            result.dataArrived = result.dataArrived || got > 1;
            // With no room, the one-byte read may have been a data packet, so draining stops here
            // and the rest waits until TakeInput makes room.
            if (room == 0) {
                break;
            }
        } else if ((buffer[0] & TIOCPKT_IOCTL) != 0) {
            result.settingsChanged = true;
        }
    }
    return result;
}

std::vector<BYTE> Port_t::TakeInput(std::size_t maximum) {
    // Bytes leave from the front, in arrival order; a maximum of 0 or an empty buffer yields an
    // empty vector.
    const std::size_t count = std::min(maximum, input_.size());
    std::vector<BYTE> bytes(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    return bytes;
}

bool Port_t::ClientSettings(termios& settings) const {
    return ::tcgetattr(master_, &settings) == 0;
}

}  // namespace vspd
