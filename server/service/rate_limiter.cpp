#include "service/rate_limiter.h"

#include "storage/database.h"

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
    if (m_db)
        return sharedRefused(key);
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(std::string(key));
    return it != m_entries.end() && now < it->second.refusedUntil;
}

bool RateLimiter::count(std::string_view key, Clock::time_point now)
{
    if (m_limit <= 0)
        return false;
    if (m_db)
        return sharedCount(key);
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

void RateLimiter::shareThrough(Database& db, std::string kind, std::function<std::int64_t()> seconds)
{
    m_db = &db;
    m_kind = std::move(kind);
    m_seconds = std::move(seconds);
}

bool RateLimiter::sharedRefused(std::string_view key)
{
    std::lock_guard lock(m_db->mutex());
    auto st = m_db->statement("SELECT refused_until FROM rate_counts WHERE name = ?1");
    st.bind(1, m_kind + std::string(key));
    return st.step() && m_seconds() < st.integer(0);
}

// The same rules as in memory, in seconds of the wall clock, one row per key.
bool RateLimiter::sharedCount(std::string_view key)
{
    const std::int64_t now = m_seconds();
    const std::int64_t window = std::chrono::seconds(kWindow).count();
    const std::int64_t quiet = std::chrono::seconds(kQuiet).count();
    const std::string name = m_kind + std::string(key);
    std::lock_guard lock(m_db->mutex());
    Database::Transaction transaction(*m_db);
    auto make = m_db->statement("INSERT INTO rate_counts (name, window_start, events, refused_until, pauses) "
                                "VALUES (?1, 0, 0, 0, 0) ON CONFLICT (name) DO NOTHING");
    make.bind(1, name).execute();
    // The row stays locked to this transaction: two servers counting at once add up.
    auto read =
        m_db->statement(m_db->isPostgres() ? "SELECT window_start, events, refused_until, pauses FROM "
                                             "rate_counts WHERE name = ?1 FOR UPDATE"
                                           : "SELECT window_start, events, refused_until, pauses FROM "
                                             "rate_counts WHERE name = ?1");
    read.bind(1, name);
    if (!read.step())
        return false;
    std::int64_t windowStart = read.integer(0), events = read.integer(1), refusedUntil = read.integer(2),
                 pauses = read.integer(3);
    if (now < refusedUntil)
        return true;
    if (pauses > 0 && now - refusedUntil >= quiet)
        pauses = 0;
    if (events == 0 || now - windowStart >= window) {
        windowStart = now;
        events = 0;
    }
    if (++events >= m_limit) {
        refusedUntil = now + window * (std::int64_t(1) << std::min<std::int64_t>(pauses, kLongestPause));
        ++pauses;
        events = 0;
    }
    auto write = m_db->statement("UPDATE rate_counts SET window_start = ?2, events = ?3, refused_until = ?4, "
                                 "pauses = ?5 WHERE name = ?1");
    write.bindAll(name, windowStart, events, refusedUntil, pauses).execute();
    // Now and then the keys that have nothing left to count go, so strangers' keys do not pile up.
    if (++m_shared % 1000 == 0) {
        auto prune =
            m_db->statement("DELETE FROM rate_counts WHERE refused_until < ?1 AND window_start < ?1");
        prune.bind(1, now - quiet).execute();
    }
    transaction.commit();
    return false;
}

} // namespace nolt
