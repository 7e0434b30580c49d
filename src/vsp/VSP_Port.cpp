#include "vsp/VSP_Port.h"

#include <utility>

#include "glo/GLO_Exception.h"
#include "vsp/VSP_Exception.h"

namespace vsp {

Port_t::Port_t(std::string name) : name_(std::move(name)) {
    // A throw here destroys the client, which closes what it opened.
    Open();
}

Port_t::~Port_t() {
    try {
        Close();
    } catch (...) {
        // a port that will not close is left to the client's destruction
    }
    open_ = false;
}

void Port_t::Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    OpenLocked();
}

void Port_t::Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
}

bool Port_t::IsInUse() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return IsInUseLocked();
}

int Port_t::Write(const void* data, int size, const thr::Event_t& stopEvent) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return WriteLocked(data, size, stopEvent);
}

bool Port_t::WriteIfInUse(const void* data, int size, const thr::Event_t& stopEvent) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || !IsInUseLocked()) {
        return false;
    }
    WriteLocked(data, size, stopEvent);
    return true;
}

bool Port_t::CloseUnlessInUse() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (IsInUseLocked()) {
        return false;
    }
    CloseLocked();
    return true;
}

void Port_t::OpenLocked() {
    std::string name = name_;  // the client takes a writable text
    if (const int result = client_.Open(name.data()); result != 0) {
        throw Exception_t(static_cast<std::uint32_t>(result), __FILE__, 79);
    }
    open_ = true;
    VSP_TIMEOUTS none{};
    if (const int result = client_.SetTimeouts(&none); result != 0) {
        throw Exception_t(static_cast<std::uint32_t>(result), __FILE__, 95);
    }
}

void Port_t::CloseLocked() {
    if (const int result = client_.Close(); result != 0) {
        throw Exception_t(static_cast<std::uint32_t>(result), __FILE__, 109);
    }
    open_ = false;
}

bool Port_t::IsInUseLocked() {
    std::string name = name_;
    pal::DWORD count = 0;
    if (const int result = client_.GetOpenCount(name.data(), &count); result != 0) {
        throw Exception_t(static_cast<std::uint32_t>(result), __FILE__, 127);
    }
    // Our own open of the application side is one of them.
    return open_ ? count > 1 : count > 0;
}

int Port_t::WriteLocked(const void* data, int size, const thr::Event_t& stopEvent) {
    if (stopEvent.IsSet()) {
        throw glo::Terminate_t(__FILE__, 54);
    }
    pal::DWORD written = 0;
    // The client's signature is not const; it only reads the data.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    if (const int result = client_.Write(bytes, size, &written); result != 0) {
        throw Exception_t(static_cast<std::uint32_t>(result), __FILE__, 63);
    }
    return static_cast<int>(written);
}

}  // namespace vsp
