#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nolt {

// Counts events per key (an address, an account) in fixed one-minute windows. A key that
// reaches its limit is refused for a pause that doubles each time it comes back to the limit
// (1 minute, 2, 4 ... 64), and starts again from 1 minute after a quiet hour. A limit of 0
// never refuses.
class RateLimiter final
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(int perMinute) : m_limit(perMinute) {}

    bool refused(std::string_view key, Clock::time_point now = Clock::now());
    // One event: answers true when the key was refused already (the event does not count),
    // false when it is allowed. The event that reaches the limit is allowed; the pause starts
    // after it.
    bool count(std::string_view key, Clock::time_point now = Clock::now());

private:
    struct Entry
    {
        Clock::time_point windowStart;
        int events = 0;
        Clock::time_point refusedUntil;
        int pauses = 0;
    };
    void prune(Clock::time_point now);

    int m_limit;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace nolt
