#include "service/rate_limiter.h"

#include <algorithm>

namespace nolt {
namespace {

constexpr auto kWindow = std::chrono::minutes(1);
constexpr auto kQuiet = std::chrono::hours(1);
constexpr int kLongestPause = 6; // 2^6 minutes
// Keys are counted for strangers too (any address, any account name): memory stays bounded.
constexpr std::size_t kMaxKeys = 100000;

} // namespace

bool RateLimiter::refused(std::string_view key, Clock::time_point now)
{
    if (m_limit <= 0)
        return false;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(std::string(key));
    return it != m_entries.end() && now < it->second.refusedUntil;
}

bool RateLimiter::count(std::string_view key, Clock::time_point now)
{
    if (m_limit <= 0)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kMaxKeys)
        prune(now);
    Entry& entry = m_entries[std::string(key)];
    if (now < entry.refusedUntil)
        return true;
    if (entry.pauses > 0 && now - entry.refusedUntil >= kQuiet)
        entry.pauses = 0;
    if (entry.events == 0 || now - entry.windowStart >= kWindow) {
        entry.windowStart = now;
        entry.events = 0;
    }
    // The event that reaches the limit still counts as allowed; the pause starts after it.
    if (++entry.events >= m_limit) {
        entry.refusedUntil = now + kWindow * (1 << std::min(entry.pauses, kLongestPause));
        ++entry.pauses;
        entry.events = 0;
    }
    return false;
}

void RateLimiter::prune(Clock::time_point now)
{
    std::erase_if(m_entries, [now](const auto& item) {
        const Entry& entry = item.second;
        return now >= entry.refusedUntil && now - entry.windowStart >= kWindow &&
               (entry.pauses == 0 || now - entry.refusedUntil >= kQuiet);
    });
    // Still full of keys in use: an attack from very many places. Forgetting them all is
    // the lesser harm than growing without end.
    if (m_entries.size() >= kMaxKeys)
        m_entries.clear();
}

} // namespace nolt
