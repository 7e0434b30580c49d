// Facts about the machine: memory, the processor record, and the texts that
// describe the real operating system and processor to people.
#pragma once

#include <cstdint>
#include <string>

#include "pal/PAL_Types.h"

namespace pal {

// The totals are 64-bit: the real amount, never capped at 4 GiB.
struct MEMORYSTATUS {
    DWORD dwLength = sizeof(MEMORYSTATUS);
    DWORD dwMemoryLoad = 0;  // percent in use
    std::uint64_t dwTotalPhys = 0;
    std::uint64_t dwAvailPhys = 0;
    std::uint64_t dwTotalPageFile = 0;
    std::uint64_t dwAvailPageFile = 0;
    std::uint64_t dwTotalVirtual = 0;
    std::uint64_t dwAvailVirtual = 0;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
constexpr DWORD PROCESSOR_INTEL_386 = 386;
constexpr DWORD PROCESSOR_INTEL_486 = 486;
constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;
constexpr DWORD PROCESSOR_AMD_X8664 = 8664;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture = 0;
    DWORD dwPageSize = 0;
    DWORD dwNumberOfProcessors = 0;
    DWORD dwProcessorType = 0;
    WORD wProcessorLevel = 0;
    WORD wProcessorRevision = 0;
};
// The real machine's record unless a test override is set.
void GetSystemInfo(SYSTEM_INFO* info);
// For tests: present another record until called again with null.
void SetSystemInfoOverride(const SYSTEM_INFO* info);
bool IsSystemInfoOverridden();

// The real machine, as people name it: the distribution's name and the
// kernel ("Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64"),
// and the processor's model name with the count of logical processors.
// Read once per process; never empty.
const std::string& OperatingSystemText();
const std::string& ProcessorText();

}  // namespace pal
