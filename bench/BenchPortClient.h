// A client of a port in the benchmarks, as any program holds one: the slave
// behind a port's path, opened raw.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace bench {

// -1 when the port cannot be opened.
inline int OpenRawClient(const std::string& path, int access = O_RDWR) {
    const int fd = ::open(path.c_str(), access | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        termios settings{};
        ::tcgetattr(fd, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    return fd;
}

}  // namespace bench
