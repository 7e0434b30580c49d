// A file descriptor with one owner, closed when the owner goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace pal {

class Descriptor_t {
public:
    explicit Descriptor_t(int fd = -1) : fd_(fd) {}
    ~Descriptor_t() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor_t(const Descriptor_t&) = delete;
    Descriptor_t& operator=(const Descriptor_t&) = delete;

    int Get() const { return fd_; }
    // The caller owns it from now on.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace pal
