// What the driver-client tests share: a fresh registry, a fake driver, the
// message boxes captured, a short control-device wait, and a way to present
// the 9x system record.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pal/PAL_Error.h"
#include "pal/PAL_MessageBox.h"
#include "pal/PAL_Types.h"
#include "support/FakeVspDriver.h"

namespace vsptest {

struct Box_t {
    std::string text;
    std::string caption;
};

// The 9x family (Windows 98), or Windows 95, until SetVersionOverride(null).
void Present9x();
void PresentWindows95();

class VspFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<Box_t> Boxes();

    ScopedFakeDriver_t driver_;

private:
    struct Boxes_t;
    std::shared_ptr<Boxes_t> boxes_;
};

// Registry reading for checks, below HKEY_LOCAL_MACHINE.
bool KeyExists(const std::string& path);
// The value's bytes, or nothing when it cannot be read.
std::optional<std::string> RegistryBytes(const std::string& path, const std::string& name);
// A string value without its terminator.
std::optional<std::string> RegistryString(const std::string& path, const std::string& name);
std::optional<pal::DWORD> RegistryWord(const std::string& path, const std::string& name);
std::vector<std::string> ValueNames(const std::string& path);

// The next control request with this code on a device of this path fails
// with error before its driver sees it.
void FailNext(const std::string& path, pal::DWORD code, pal::DWORD error = pal::ERROR_GEN_FAILURE);

}  // namespace vsptest
