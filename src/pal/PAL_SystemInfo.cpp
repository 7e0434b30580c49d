/*
 * Gathers machine facts on Linux. Memory comes from sysinfo, page size and processor count from
 * sysconf, and the architecture from uname's machine string; the descriptive texts come from
 * os-release and /proc/cpuinfo. GetSystemInfo returns either a freshly built record or a test
 * override kept in a mutex-guarded optional. The two text functions each build their string once
 * per process in a function-local static and return a reference to it.
 */
#include "pal/PAL_SystemInfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

namespace pal {
namespace {

std::mutex g_mutex;
std::optional<SYSTEM_INFO> g_override;  // guarded by g_mutex

utsname Uname() {
    utsname names{};
    // On failure the remaining fields stay as empty strings, but sysname gets "Linux" so the
    // kernel text still has a word in it.
    if (::uname(&names) != 0) {
        std::strcpy(names.sysname, "Linux");
    }
    return names;
}

SYSTEM_INFO RealSystemInfo() {
    SYSTEM_INFO info;
    // Fields a branch does not set keep the struct's zero defaults; aarch64, for example, reports
    // type 0 and level 0.
    info.dwPageSize = static_cast<DWORD>(::sysconf(_SC_PAGESIZE));
    // sysconf returns -1 on failure; taking the max with 1 keeps the count at least one.
    info.dwNumberOfProcessors = static_cast<DWORD>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    const std::string machine = Uname().machine;
    if (machine == "x86_64") {
        info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
        info.dwProcessorType = PROCESSOR_AMD_X8664;
        info.wProcessorLevel = 6;
    } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
        info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
        info.wProcessorLevel = static_cast<WORD>(machine[1] - '0');
        info.dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    } else if (machine == "aarch64") {
        info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
    } else if (machine.rfind("arm", 0) == 0) {
        info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
    } else {
        info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    }
    return info;
}

// The value of KEY=value or KEY="value" in an os-release file.
std::string OsReleaseValue(const std::string& key) {
    // The first file with a line for the key wins. If a file is absent, its stream fails and
    // getline reads nothing. The result is empty when neither file has the key.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            // Matches the prefix "KEY=", so a lookup of NAME does not hit PRETTY_NAME.
            if (line.rfind(key + "=", 0) != 0) {
                continue;
            }
            std::string value = line.substr(key.size() + 1);
            // Quotes are stripped only when both ends carry the same one: NAME="Debian" gives
            // Debian, while a mismatched pair is kept as is.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return std::string();
}

std::string CpuModelName() {
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    for (const char* key : {"model name", "Hardware", "cpu model", "Processor"}) {
        // Each key scans the whole file in turn, so clear and seekg rewind the stream after the
        // previous key hit end of file.
        file.clear();
        file.seekg(0);
        while (std::getline(file, line)) {
            if (line.rfind(key, 0) == 0) {
                const std::string::size_type colon = line.find(':');
                // Skips the colon and the space after it. A line that ends right at the colon is
                // skipped, and "key: " yields an empty string.
                if (colon != std::string::npos && colon + 2 <= line.size()) {
                    return line.substr(colon + 2);
                }
            }
        }
    }
    return std::string();
}

}  // namespace

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (status == nullptr) {
        return;
    }
    struct sysinfo info {};
    *status = MEMORYSTATUS{};
    if (::sysinfo(&info) != 0) {
        return;
    }
    // mem_unit is the byte size of each counted unit; 0 is treated as 1.
    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    status->dwTotalPhys = info.totalram * unit;
    // Buffer memory counts as available. The page-file figures add swap to RAM, and the virtual
    // figures simply repeat the physical ones.
    status->dwAvailPhys = (info.freeram + info.bufferram) * unit;
    status->dwTotalPageFile = (info.totalram + info.totalswap) * unit;
    status->dwAvailPageFile = (info.freeram + info.freeswap) * unit;
    status->dwTotalVirtual = status->dwTotalPhys;
    status->dwAvailVirtual = status->dwAvailPhys;
    if (status->dwTotalPhys != 0) {
        status->dwMemoryLoad =
            static_cast<DWORD>(100 - status->dwAvailPhys * 100 / status->dwTotalPhys);
    }
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    *info = g_override ? *g_override : RealSystemInfo();
}

void SetSystemInfoOverride(const SYSTEM_INFO* info) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (info != nullptr) {
        // Copied, so the caller's struct need not outlive the override.
        g_override = *info;
    } else {
        g_override.reset();
    }
}

bool IsSystemInfoOverridden() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_override.has_value();
}

const std::string& OperatingSystemText() {
    static const std::string text = [] {
        const utsname names = Uname();
        std::string kernel = std::string(names.sysname) + " " + names.release + " " + names.machine;
        std::string distribution = OsReleaseValue("PRETTY_NAME");
        // Without PRETTY_NAME only the kernel part remains, e.g. "Linux 6.1.0 x86_64".
        return distribution.empty() ? kernel : distribution + ", " + kernel;
    }();
    return text;
}

const std::string& ProcessorText() {
    static const std::string text = [] {
        std::string model = CpuModelName();
        if (model.empty()) {
            // Falls back to uname's machine string when cpuinfo has none of the keys.
            model = Uname().machine;
        }
        const long count = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
        // Singular or plural by count: "(1 processor)" but "(8 processors)".
        return model + " (" + std::to_string(count) + (count == 1 ? " processor)" : " processors)");
    }();
    return text;
}

}  // namespace pal
