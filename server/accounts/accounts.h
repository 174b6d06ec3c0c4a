#pragma once

#include "accounts/credential_cache.h"
#include "wire/config.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nolt {

class Database;

// Every hash slot is taken and enough callers wait already: the request answers "no" at once
// rather than hold a worker that requests needing no hash could use.
class HashesBusy : public std::runtime_error
{
public:
    HashesBusy() : std::runtime_error("password hashes busy") {}
};

// Accounts and their credentials. The console sends the MD5 digest of the password;
// the server keeps only an Argon2id hash of that digest. Slow hashing always runs
// outside the database lock so one login never stalls other requests.
class Accounts final
{
public:
    enum class Outcome
    {
        Done,
        Exists,
        Refused
    };

    Accounts(Database& db, const ServerConfig& config);

    bool exists(std::string_view username);
    Outcome registerAccount(std::string_view username, std::string_view digest);
    // The account id when the digest is right, 0 otherwise. A password made by forgotPassword
    // works beside the old one until its first use, which retires the old one.
    std::int64_t verify(std::string_view username, std::string_view digest);
    // The pair passed the slow hash a moment ago (no hash needed to know).
    bool recentlyVerified(std::string_view username, std::string_view digest);
    // The account id where the pair passed the slow hash a moment ago, else 0 (verify then
    // decides). For a caller that holds the database lock: it only reads.
    std::int64_t verifiedAMomentAgo(std::string_view username, std::string_view digest);
    bool changePassword(std::int64_t accountId, std::string_view username, std::string_view newDigest);
    bool remove(std::int64_t accountId, std::string_view username);
    // Stores a new password chosen by the server (after its mail went out), beside the old
    // one: anyone may ask for a reset, so it must not lock the author out. At most one reset
    // per account in resetInterval, so the open command cannot flood a mailbox.
    bool mayReset(std::string_view username);
    bool resetPassword(std::string_view username, std::string_view newPassword);

    static bool validUsername(std::string_view username);
    static std::string randomPassword();
    static constexpr std::chrono::minutes resetInterval{5};

    // Argon2id runs so far, and the most that ever ran at once.
    long hashesRun() const { return m_hashes; }
    int mostHashesAtOnce() const { return m_peak; }

private:
    class Slot;
    struct Stored
    {
        std::int64_t id = 0;
        std::string hash;
        std::string pending;
    };
    bool readStored(std::string_view username, Stored& out);
    bool readStoredHeld(std::string_view username, Stored& out);
    std::string hash(std::string_view digest);
    bool matches(const std::string& stored, std::string_view digest);

    Database& m_db;
    const ServerConfig& m_config;
    CredentialCache m_cache;
    std::mutex m_resetMutex;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_lastReset;

    std::mutex m_slotMutex;
    std::condition_variable m_slotFree;
    int m_running = 0;
    int m_waiting = 0;
    std::atomic<long> m_hashes{0};
    std::atomic<int> m_peak{0};
};

} // namespace nolt
