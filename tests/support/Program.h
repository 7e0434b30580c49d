// A real program (socat, stty) run by a test, with pipes to its standard
// input and from its standard output, and bounded waits on both.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class Program_t {
public:
    explicit Program_t(const std::vector<std::string>& argv);
    // Ends it with SIGTERM if it still runs.
    ~Program_t();
    Program_t(const Program_t&) = delete;
    Program_t& operator=(const Program_t&) = delete;

    bool Started() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    bool Write(const std::string& bytes);
    void CloseInput();
    // Reads its output until it holds at least `size` bytes or timeoutMs pass.
    std::string ReadOutput(std::size_t size, int timeoutMs);
    // Reads until the output holds text, the program closed it or timeoutMs
    // pass; all the output so far.
    std::string ReadUntil(const std::string& text, int timeoutMs);
    // Waits for its end (SIGTERM first when terminate); its exit code or -1.
    int Finish(bool terminate, int timeoutMs = 10000);

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string read_;
};

// Runs the program to its end; its exit code, or -1.
int RunProgram(const std::vector<std::string>& argv, int timeoutMs = 10000);

}  // namespace testsupport
