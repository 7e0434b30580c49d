/*
 * Writes levelled log lines to standard error or a sink. The threshold is an atomic read from
 * QUORVEL_LOG on first use and checked without a lock, so dropped lines cost little. Accepted
 * lines are built and written under LogMutex, which also guards the tag and the sink. Control
 * characters are replaced before writing.
 */
#include "pal/PAL_Log.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace pal {
namespace {

// Position equals the enum value, which both ParseLogLevel and LogLevelName rely on.
constexpr std::array<std::string_view, 4> kNames = {"debug", "info", "warning", "error"};

LogLevel_t InitialLevel() {
    const char* text = std::getenv("QUORVEL_LOG");
    // An unset or unknown value leaves the threshold at Info.
    const std::optional<LogLevel_t> level = ParseLogLevel(text != nullptr ? text : "");
    return level.value_or(LogLevel_t::Info);
}

std::atomic<int>& Threshold() {
    // A function-local static is initialised once, thread-safely, on the first call, so the
    // environment is read at first use.
    static std::atomic<int> threshold{static_cast<int>(InitialLevel())};
    return threshold;
}

// Guards the tag and the sink.
std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string g_tag = "quorvel";
LogSink_t g_sink = nullptr;

std::string Printable(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Newline is among the replaced bytes, so one text can never make two lines.
        line.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    return line;
}

void WriteAll(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        // write may write only part; the loop continues from done.
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) {
            return;  // nowhere to complain about a broken standard error
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void SetLogTag(std::string_view tag) {
    const std::lock_guard<std::mutex> lock(LogMutex());
    g_tag = Printable(tag);
}

void SetLogLevel(LogLevel_t level) {
    Threshold().store(static_cast<int>(level));
}

LogLevel_t LogLevel() {
    return static_cast<LogLevel_t>(Threshold().load());
}

std::optional<LogLevel_t> ParseLogLevel(std::string_view text) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (text == kNames[i]) {
            return static_cast<LogLevel_t>(i);
        }
    }
    return std::nullopt;
}

std::string_view LogLevelName(LogLevel_t level) {
    const auto index = static_cast<std::size_t>(level);
    return index < kNames.size() ? kNames[index] : std::string_view("?");
}

void Log(LogLevel_t level, std::string_view text) {
    // Example: with threshold Warning (2), an Info line (1) is dropped here.
    if (static_cast<int>(level) < Threshold().load()) {
        return;
    }
    // The sink is called with this non-recursive lock held, so it must not call Log, SetLogTag or
    // SetLogSink.
    const std::lock_guard<std::mutex> lock(LogMutex());
    std::string line = g_tag + "[" + std::to_string(::getpid()) + "]: ";
    line += LogLevelName(level);
    line += ": ";
    line += Printable(text);
    line += '\n';
    if (g_sink != nullptr) {
        g_sink(level, line);
    } else {
        WriteAll(line);
    }
}

void SetLogSink(LogSink_t sink) {
    const std::lock_guard<std::mutex> lock(LogMutex());
    g_sink = sink;
}

}  // namespace pal
