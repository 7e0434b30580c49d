// Levelled log lines on standard error, shared by the port driver daemon,
// the headless bridge and the GUI. A line reads
//   <tag>[<pid>]: <level>: <text>
// Lines below the threshold are dropped; QUORVEL_LOG (debug, info, warning,
// error) sets the threshold at start, SetLogLevel later.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pal {

enum class LogLevel_t { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// The program's name in each line; "quorvel" until set.
void SetLogTag(std::string_view tag);
void SetLogLevel(LogLevel_t level);
LogLevel_t LogLevel();
std::optional<LogLevel_t> ParseLogLevel(std::string_view text);
std::string_view LogLevelName(LogLevel_t level);

// Thread-safe; a line is written whole with one write, so lines of several
// threads never interleave. Control characters in text are shown as "?" so a
// hostile name cannot forge a line.
void Log(LogLevel_t level, std::string_view text);

// Where lines go instead of standard error (tests); null restores it.
using LogSink_t = void (*)(LogLevel_t level, const std::string& line);
void SetLogSink(LogSink_t sink);

}  // namespace pal
