/*
 * Sets up and tears down the shared state of the driver-client tests and offers registry readers
 * and a fault injector for their checks. SetUp gives each test a fresh root, a control wait step
 * of 1 and a message box handler that records each box and answers IDOK; TearDown removes the
 * handler and the version override and resets both test hooks. The registry helpers read below
 * HKEY_LOCAL_MACHINE and report a key or value they cannot read as nullopt or an empty list.
 */
#include "support/VspFixture.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "pal/PAL_Driver.h"
#include "pal/PAL_Registry.h"
#include "pal/PAL_Version.h"
#include "support/TestRoot.h"
#include "vsp/VSP_Api.h"

using namespace pal;

namespace vsptest {

// Shared with the handler lambda through a shared_ptr, so the recorded boxes stay valid while the
// handler is installed, whatever becomes of the fixture.
struct VspFixture::Boxes_t {
    std::mutex mutex;
    std::vector<Box_t> boxes;
};

void VspFixture::SetUp() {
    testsupport::FreshRoot();
    vsp::testhooks::SetControlWaitStep(1);
    boxes_ = std::make_shared<Boxes_t>();
    SetMessageBoxHandler([boxes = boxes_](HWND, const char* text, const char* caption, UINT) {
        // The lock lets message boxes raised on other threads be recorded while the test reads
        // Boxes.
        const std::lock_guard<std::mutex> lock(boxes->mutex);
        boxes->boxes.push_back({text, caption});
        // The code under test sees IDOK for every box, as if OK had been pressed.
        return IDOK;
    });
}

void VspFixture::TearDown() {
    SetMessageBoxHandler({});
    SetVersionOverride(nullptr);
    vsp::testhooks::SetControlWaitStep(0);
    vsp::testhooks::FailStateAllocations(0);
}

void Present9x() {
    OSVERSIONINFOA record;
    record.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    record.dwMajorVersion = 4;
    record.dwMinorVersion = 10;
    // 4.10 on the Windows platform id stands for Windows 98 per the header; PresentWindows95 below
    // uses 4.0.
    SetVersionOverride(&record);
}

void PresentWindows95() {
    OSVERSIONINFOA record;
    record.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    record.dwMajorVersion = 4;
    record.dwMinorVersion = 0;
    SetVersionOverride(&record);
}

std::vector<Box_t> VspFixture::Boxes() {
    const std::lock_guard<std::mutex> lock(boxes_->mutex);
    return boxes_->boxes;
}

bool KeyExists(const std::string& path) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::optional<std::string> RegistryBytes(const std::string& path, const std::string& name) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) {
        return std::nullopt;
    }
    // A value larger than 4096 bytes makes the query fail with more-data, so it reads as nullopt.
    std::string bytes(4096, '\0');
    DWORD size = static_cast<DWORD>(bytes.size());
    const LONG result = RegQueryValueExA(key, name.c_str(), nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(bytes.data()), &size);
    RegCloseKey(key);
    if (result != 0) {
        return std::nullopt;
    }
    // The query has set size to the bytes actually stored.
    bytes.resize(size);
    return bytes;
}

std::optional<std::string> RegistryString(const std::string& path, const std::string& name) {
    std::optional<std::string> bytes = RegistryBytes(path, name);
    // Drops a single trailing NUL: "COM3" plus its terminator gives "COM3", and an empty value
    // stays empty.
    if (bytes && !bytes->empty() && bytes->back() == '\0') {
        bytes->pop_back();
    }
    return bytes;
}

std::optional<DWORD> RegistryWord(const std::string& path, const std::string& name) {
    const std::optional<std::string> bytes = RegistryBytes(path, name);
    // Exactly 4 bytes are required; they are copied in host byte order.
    if (!bytes || bytes->size() != 4) {
        return std::nullopt;
    }
    DWORD word = 0;
    std::memcpy(&word, bytes->data(), 4);
    return word;
}

std::vector<std::string> ValueNames(const std::string& path) {
    std::vector<std::string> names;
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD size = sizeof name;
        // Stops at the first error, which includes the end of the list and a name longer than the
        // buffer.
        if (RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) {
            break;
        }
        // After the call size holds the name's length without its terminator.
        names.emplace_back(name, size);
    }
    RegCloseKey(key);
    return names;
}

void FailNext(const std::string& path, pal::DWORD code, pal::DWORD error) {
    pal::testhooks::DeviceFault_t fault;
    fault.path = path;
    fault.code = code;
    fault.error = error;
    pal::testhooks::InjectDeviceFault(fault);
}

}  // namespace vsptest
