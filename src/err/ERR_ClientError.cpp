/*
 * Builds the error record for the fatal error path. MakeException turns the raw failure into the
 * exception part and fills each optional field only when its input is non-empty. MakeApplication
 * describes the program from its ProgramInfo_t, and the computer part joins the operating system
 * and processor descriptions with the total memory. The record is made once in the constructor and
 * read through Error(). The description functions return the platform layer's texts, or decode an
 * overridden version or system record through fixed tables.
 */
#include "err/ERR_ClientError.h"

#include <algorithm>
#include <cstring>
#include <locale>

#include "app/ProgramInfo.h"
#include "win/WIN_Locale.h"
#include "win/WIN_Utilities.h"

namespace err {
namespace {

ae1::Exception_t MakeException(const char* file, std::uint16_t line, const std::string& message,
                               const std::string& subId,
                               const glo::Optional_t<std::uint32_t>& programAddress,
                               const std::vector<std::uint32_t>& stackTrace) {
    ae1::Exception_t exception(
        ae1::SourceCodeLocation_t(SourceFileName(file != nullptr ? file : ""), line));
    if (!subId.empty()) {
        exception.subId = ae1::Token_t(subId);
    }
    if (programAddress.HasValue()) {
        exception.programAddress = ae1::ProgramAddress_t(programAddress.Get());
    }
    if (!stackTrace.empty()) {
        exception.stackTrace = ae1::StackTrace_t(stackTrace);
    }
    if (!message.empty()) {
        exception.extra = ae1::Extra_t(message);
    }
    return exception;
}

ae1::Application_t MakeApplication(const app::ProgramInfo_t& program) {
    const win::Version_t& version = program.FileVersion();
    return ae1::Application_t(
        program.ProductName(),
        ae1::Build_t(ae1::Version_t(version.major, version.minor, version.third, version.fourth),
                     ae1::BuildType_t(program.BuildType()),
                     program.BuildDate() + ", " + program.BuildTime(), program.BuildOrigin()),
        win::ResourceLanguage(), ae1::PartNumber_t(program.PartNumber()));
}

std::uint32_t RamKiloBytes() {
    pal::MEMORYSTATUS status;
    pal::GlobalMemoryStatus(&status);
    // Total bytes are turned into kilobytes and clamped to the 32-bit range, so memory beyond
    // 0xFFFFFFFF kilobytes, about 4 TiB, reads as that maximum.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(status.dwTotalPhys / 1024, 0xFFFFFFFFu));
}

pal::OSVERSIONINFOA VersionRecord() {
    pal::OSVERSIONINFOA version;
    pal::GetVersionExA(&version);
    return version;
}

}  // namespace

ClientError_t::ClientError_t(const char* file, std::uint16_t line, const std::string& message,
                             const std::string& subId,
                             const glo::Optional_t<std::uint32_t>& programAddress,
                             const std::vector<std::uint32_t>& stackTrace)
    : ClientError_t(app::ProgramInfo_t::Get(), file, line, message, subId, programAddress,
                    stackTrace) {}

// The time is taken first, so the stamp marks when building the record began.
ClientError_t::ClientError_t(const app::ProgramInfo_t& program, const char* file,
                             std::uint16_t line, const std::string& message,
                             const std::string& subId,
                             const glo::Optional_t<std::uint32_t>& programAddress,
                             const std::vector<std::uint32_t>& stackTrace) {
    const glo::Time_t now = glo::CurrentTime();
    // Building the application part can throw glo::OutOfRange_t for a build type or part number
    // the schema refuses, and then no record exists.
    error_ = std::make_unique<ae1::Error_t>(
        MakeException(file, line, message, subId, programAddress, stackTrace),
        MakeApplication(program),
        ae1::Computer_t(OperatingSystemDescription(), ProcessorDescription(), RamKiloBytes()), now);
}

const ae1::Error_t& ClientError_t::Error() const {
    glo::Check(error_ != nullptr, __FILE__, 282);
    return *error_;
}

std::string SourceFileName(const std::string& path) {
    // Drive colons count as separators too, so "C:Foo.H" gives "foo.h" and "src\\Err\\Bar.CPP"
    // gives "bar.cpp".
    const std::string::size_type separator = path.find_last_of("/\\:");
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const std::locale& locale = win::ProgramLocale();
    for (char& c : name) {
        // Lower case follows the program's locale, not the C locale.
        c = std::tolower(c, locale);
    }
    return name;
}

std::string OperatingSystemDescription(const pal::OSVERSIONINFOA& version) {
    const pal::DWORD platform = version.dwPlatformId;
    const pal::DWORD major = version.dwMajorVersion;
    const pal::DWORD minor = version.dwMinorVersion;
    std::string text;
    // Each platform and version pair picks a fixed name; NT major 3 is named "Windows NT 3.51"
    // whatever its minor number, and any unmatched pair prints its numbers instead, for example
    // "WIN32 Windows Platform, Major Version: 6, Minor Version: 1".
    if (platform == pal::VER_PLATFORM_WIN32s) {
        text = "Win32s on Windows 3.1";
    } else if (platform == pal::VER_PLATFORM_WIN32_WINDOWS && major == 4 && minor == 0) {
        text = "Windows 95";
    } else if (platform == pal::VER_PLATFORM_WIN32_WINDOWS && major == 4 && minor == 10) {
        text = "Windows 98";
    } else if (platform == pal::VER_PLATFORM_WIN32_WINDOWS && major == 4 && minor == 90) {
        text = "Windows Me";
    } else if (platform == pal::VER_PLATFORM_WIN32_NT && major == 3) {
        text = "Windows NT 3.51";
    } else if (platform == pal::VER_PLATFORM_WIN32_NT && major == 4) {
        text = "Windows NT 4.0";
    } else if (platform == pal::VER_PLATFORM_WIN32_NT && major == 5 && minor == 0) {
        text = "Windows 2000";
    } else if (platform == pal::VER_PLATFORM_WIN32_NT && major == 5 && minor == 1) {
        text = "Windows XP";
    } else {
        text = "WIN32 Windows Platform, Major Version: " + std::to_string(major) +
               ", Minor Version: " + std::to_string(minor);
    }
    // The service pack text may fill its buffer without a NUL, so strnlen bounds it by the array
    // size.
    const std::string servicePack(version.szCSDVersion,
                                  strnlen(version.szCSDVersion, sizeof(version.szCSDVersion)));
    // The space is always added, so an empty service pack leaves a trailing space, as in "Windows
    // XP ".
    text += " ";
    // Only the second character is checked: a service pack text " A" on Windows 98 gives "Windows
    // 98 SE", and " C" gives "OSR2".
    if (servicePack.size() >= 2 && servicePack[1] == 'A') {
        text += "SE";
    } else if (servicePack.size() >= 2 && servicePack[1] == 'C') {
        text += "OSR2";
    } else {
        text += servicePack;
    }
    return text;
}

std::string ProcessorDescription(const pal::OSVERSIONINFOA& version,
                                 const pal::SYSTEM_INFO& system) {
    // Outside NT the processor type field is used; on NT the architecture and level are used
    // instead, with level 6 giving "Pentium Pro or Pentium II".
    if (version.dwPlatformId != pal::VER_PLATFORM_WIN32_NT) {
        switch (system.dwProcessorType) {
            case pal::PROCESSOR_INTEL_386:
                return "386";
            case pal::PROCESSOR_INTEL_486:
                return "486";
            case pal::PROCESSOR_INTEL_PENTIUM:
                return "Pentium";
            default:
                // An unknown type prints its raw number.
                return "Processor Level: " + std::to_string(system.dwProcessorType);
        }
    }
    if (system.wProcessorArchitecture != pal::PROCESSOR_ARCHITECTURE_INTEL) {
        return "Not an Intel Processor";
    }
    switch (system.wProcessorLevel) {
        case 3:
            return "386";
        case 4:
            return "486";
        case 5:
            return "Pentium";
        case 6:
            return "Pentium Pro or Pentium II";
        default:
            return "Intel Processor Level: " + std::to_string(system.wProcessorLevel);
    }
}

std::string OperatingSystemDescription() {
    if (!pal::IsVersionOverridden()) {
        return pal::OperatingSystemText();
    }
    // Only while a test overrides the version record are the tables above used.
    return OperatingSystemDescription(VersionRecord());
}

std::string ProcessorDescription() {
    if (!pal::IsSystemInfoOverridden()) {
        return pal::ProcessorText();
    }
    // The processor tables need both records, since the platform decides which fields are read.
    pal::SYSTEM_INFO system;
    pal::GetSystemInfo(&system);
    return ProcessorDescription(VersionRecord(), system);
}

}  // namespace err
