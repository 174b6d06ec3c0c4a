#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace nolt {

class Database;

// What an account's records take, as its storage quota counts it: the characters of every text
// field (notes, templates, names, contact data, keys, IP records) and 64 for each record. Close
// enough to what the database holds, and the same on both engines. The caller holds the database
// lock.
std::int64_t storedBytes(Database& db, std::int64_t accountId);

// The storage quota, without counting the whole account at every write: each write adds at most
// what its request carried (and a record's 64) to the last count, and only an estimate that
// reaches the quota, or one that is old (other servers on the database write too), is counted
// again.
class StorageQuota final
{
public:
    explicit StorageQuota(std::int64_t quota) : m_quota(quota) {}

    // Before a write that carries requestBytes: nothing when the write cannot reach the quota,
    // else the account's count as it stands, for allowed() to compare with. The caller holds the
    // database lock for both calls.
    std::optional<std::int64_t> before(Database& db, std::int64_t accountId, std::int64_t requestBytes);
    // After that write, before its commit: false when it took the account past its quota, so it must
    // be taken back. A write that does not grow the account (a deletion) is always allowed, so an
    // account past its quota can make room.
    bool allowed(Database& db, std::int64_t accountId, std::int64_t before);

private:
    struct Estimate
    {
        std::int64_t bytes = 0;
        int writes = 0;
    };
    static constexpr int kRecountEvery = 1000;
    static constexpr std::size_t kMaxAccounts = 10000;

    std::int64_t m_quota;
    std::mutex m_mutex;
    std::unordered_map<std::int64_t, Estimate> m_estimates;
};

} // namespace nolt
