/*
 * Spawns a program with pipes on its standard input and output, so a test can write to it, read
 * its output against deadlines and wait for its end. Output read so far accumulates in read_,
 * which ReadOutput and ReadUntil extend and return whole. Finish clears the pid before waiting, so
 * the child is reaped once; the destructor finishes an unfinished child with SIGTERM and then
 * closes both pipe ends.
 */
#include "support/Program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace testsupport {
namespace {

// Clamped at 0 so poll never gets a negative timeout, which would mean waiting forever.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

Program_t::Program_t(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    // When a pipe cannot be made, pid_ stays -1 and Started reports false.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copies on 0 and 1 lose FD_CLOEXEC, so only they reach the child; the O_CLOEXEC
    // originals close on exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        // The pointers stay valid while argv lives, which covers the spawn call below.
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]; on failure pid_ stays -1 while the pipes are still
    // kept.
    if (::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

Program_t::~Program_t() {
    if (pid_ > 0) {
        Finish(true);
    }
    CloseInput();
    if (output_ >= 0) {
        ::close(output_);
    }
}

bool Program_t::Write(const std::string& bytes) {
    // A short write counts as failure.
    return ::write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void Program_t::CloseInput() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

std::string Program_t::ReadOutput(std::size_t size, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    // size counts all output kept so far, not just new bytes: after 10 bytes were read,
    // ReadOutput(10, ...) returns at once.
    while (read_.size() < size) {
        pollfd entry{output_, POLLIN, 0};
        if (::poll(&entry, 1, MillisecondsLeft(deadline)) != 1) {
            break;
        }
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        read_.append(buffer, static_cast<std::size_t>(got));
    }
    return read_;
}

std::string Program_t::ReadUntil(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (read_.find(text) == std::string::npos) {
        const std::size_t before = read_.size();
        // Asking for one byte more than held makes each round wait for any new output until the
        // deadline.
        ReadOutput(before + 1, MillisecondsLeft(deadline));
        if (read_.size() == before) {
            break;  // the output closed or the time is up
        }
    }
    return read_;
}

int Program_t::Finish(bool terminate, int timeoutMs) {
    const pid_t pid = pid_;
    pid_ = -1;
    if (pid <= 0) {
        return -1;
    }
    // Opened before any signal, so the wait below refers to this child.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (terminate) {
        ::kill(pid, SIGTERM);
    }
    pollfd entry{pidfd, POLLIN, 0};
    // Without a pidfd, or without an exit within timeoutMs, the child is killed so that waitpid
    // below cannot block.
    if (pidfd < 0 || ::poll(&entry, 1, timeoutMs) != 1) {
        ::kill(pid, SIGKILL);
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    int status = 0;
    // Retries only when a signal interrupted the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An end by a signal gives -1, the same as any abnormal end.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunProgram(const std::vector<std::string>& argv, int timeoutMs) {
    Program_t program(argv);
    // Closing input first lets a program that reads its standard input see end of file and end by
    // itself.
    program.CloseInput();
    return program.Finish(false, timeoutMs);
}

}  // namespace testsupport
