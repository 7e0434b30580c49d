// Bounds on waiting, so that a hang fails its test in seconds rather than at
// CTest's limit. When a bound passes, the program writes which test and
// which wait overran, and exits with failure; under CTest each test is a
// program run of its own, so that test alone fails. A stuck wait cannot be
// unwound, so ending the process is the only clean way out.
//
// Every test gets a bound from its start (kDefaultTestBound, or the seconds
// in QUORVEL_TEST_BOUND; 0 switches all bounds off, for a debugger). A test
// that waits on a clock gives that wait a tighter bound of its own:
//
//     const testsupport::Bound_t bound(std::chrono::seconds(10), "Receive");
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

constexpr std::chrono::seconds kDefaultTestBound{30};

// Armed from construction to destruction, on any thread.
class Bound_t {
public:
    Bound_t(std::chrono::milliseconds limit, std::string what);
    ~Bound_t();
    Bound_t(const Bound_t&) = delete;
    Bound_t& operator=(const Bound_t&) = delete;

private:
    std::uint64_t id_;
};

}  // namespace testsupport
