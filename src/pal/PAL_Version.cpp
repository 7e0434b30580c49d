/*
 * Answers version queries with a fixed NT 5.1 record (build 2600) unless a test has installed an
 * override. One mutex guards the override, so GetVersionExA never sees a half-written record while
 * SetVersionOverride replaces or clears it.
 */
#include "pal/PAL_Version.h"

#include <mutex>
#include <optional>

#include "pal/PAL_Error.h"

namespace pal {
namespace {

std::mutex g_mutex;
std::optional<OSVERSIONINFOA> g_override;

// Fields it does not set keep the struct's default initializers, so the service-pack text is
// empty.
OSVERSIONINFOA Reported() {
    OSVERSIONINFOA record;
    record.dwMajorVersion = 5;
    record.dwMinorVersion = 1;
    record.dwBuildNumber = 2600;
    record.dwPlatformId = VER_PLATFORM_WIN32_NT;
    return record;
}

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* record) {
    // The caller must set the size field first, as with the Win32 call; null fails the same way.
    if (record == nullptr || record->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    *record = g_override ? *g_override : Reported();
    // An override may carry any size value, so the field is restored to this struct's size.
    record->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    // Forces termination of an override's text, which may fill all 128 bytes.
    record->szCSDVersion[sizeof(record->szCSDVersion) - 1] = '\0';
    return TRUE;
}

void SetVersionOverride(const OSVERSIONINFOA* record) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The record is copied, so the caller's storage may go away after the call; null clears the
    // override.
    if (record != nullptr) {
        g_override = *record;
    } else {
        g_override.reset();
    }
}

bool IsVersionOverridden() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_override.has_value();
}

}  // namespace pal
