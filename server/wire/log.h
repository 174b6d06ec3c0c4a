#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nolt {

enum class LogLevel
{
    Error,
    Warning,
    Info,
    Debug
};

std::optional<LogLevel> parseLogLevel(std::string_view name);

// One line per event on standard error. Under systemd (JOURNAL_STREAM set) each line starts
// with its syslog priority ("<4>") and no time, since the journal stamps lines itself.
// Callers pass only what may be read by anyone with access to the logs: commands,
// outcomes, addresses, account names, reasons; never a password, a digest or record text.
namespace log {

void setLevel(LogLevel level);
bool enabled(LogLevel level);
void write(LogLevel level, std::string_view message);
inline void error(std::string_view message)
{
    write(LogLevel::Error, message);
}
inline void warning(std::string_view message)
{
    write(LogLevel::Warning, message);
}
inline void info(std::string_view message)
{
    write(LogLevel::Info, message);
}

// Tests take the lines instead of standard error; an empty function gives them back.
void setSink(std::function<void(std::string_view line)> sink);

} // namespace log
} // namespace nolt
