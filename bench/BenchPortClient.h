// What the port benchmarks share: a fresh root of their own, and a client of
// a port as any program holds one (the slave behind a port's path, raw).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace bench {

// A new empty root for all state; QUORVEL_ROOT and XDG_RUNTIME_DIR name it.
inline std::string UseFreshRoot() {
    char rootTemplate[] = "/tmp/quorvel-bench-XXXXXX";
    const std::string root = ::mkdtemp(rootTemplate) != nullptr ? rootTemplate : "";
    ::setenv("QUORVEL_ROOT", root.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    return root;
}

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
