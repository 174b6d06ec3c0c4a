/*
 * Formats and writes log lines, filtering by a process-wide level held in an atomic so that
 * enabled() needs no lock. write() builds the whole line first, in journal form or with a UTC
 * timestamp and level name. It takes the mutex only to hand the line to the test sink or to
 * standard error, so each line goes out in one piece.
 */
#include "wire/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace nolt {

std::optional<LogLevel> parseLogLevel(std::string_view name)
{
    if (name == "error")
        return LogLevel::Error;
    if (name == "warning")
        return LogLevel::Warning;
    if (name == "info")
        return LogLevel::Info;
    if (name == "debug")
        return LogLevel::Debug;
    return std::nullopt;
}

namespace log {
namespace {

// Levels compare by their enum order, with Error lowest: at the default Info, Warning passes and
// Debug is dropped.
std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};
std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "error";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Info:
        return "info";
    case LogLevel::Debug:
        return "debug";
    }
    return "";
}

// These are the standard syslog numbers for err, warning, info and debug.
int syslogPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return 3;
    case LogLevel::Warning:
        return 4;
    case LogLevel::Info:
        return 6;
    case LogLevel::Debug:
        return 7;
    }
    return 6;
}

bool toJournal()
{
    // Read once, on first use; changing the environment afterwards has no effect.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    return journal;
}

std::string timestamp()
{
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[40];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    // Milliseconds follow the seconds, and the text ends in "Z" to mark UTC.
    std::snprintf(buffer + n, sizeof buffer - n, ".%03dZ", static_cast<int>(millis));
    return buffer;
}

} // namespace

void setLevel(LogLevel level)
{
    g_level = static_cast<int>(level);
}

bool enabled(LogLevel level)
{
    return static_cast<int>(level) <= g_level.load(std::memory_order_relaxed);
}

void write(LogLevel level, std::string_view message)
{
    if (!enabled(level))
        return;
    std::string line;
    // An installed sink always gets the timestamped form, even under the journal.
    if (toJournal() && !g_sink) {
        line = "<" + std::to_string(syslogPriority(level)) + ">";
    } else {
        line = timestamp();
        line += ' ';
        line += levelName(level);
        line += ' ';
    }
    // A line break inside a value would forge a second log line.
    for (char c : message)
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    std::lock_guard lock(g_mutex);
    if (g_sink)
        g_sink(line);
    else
        std::fwrite(line.data(), 1, line.size(), stderr);
}

void setSink(std::function<void(std::string_view line)> sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

} // namespace log
} // namespace nolt
