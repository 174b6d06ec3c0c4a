#pragma once

#include "config.h"
#include "credential_cache.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nolt {

class Database;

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
    // The account id when the digest is right, 0 otherwise.
    std::int64_t verify(std::string_view username, std::string_view digest);
    bool changePassword(std::int64_t accountId, std::string_view username, std::string_view newDigest);
    bool remove(std::int64_t accountId, std::string_view username);
    // Stores a new password chosen by the server (after its mail went out). At most one
    // reset per account in resetInterval, so the open command cannot flood a mailbox or
    // keep an author locked out.
    bool mayReset(std::string_view username);
    bool resetPassword(std::string_view username, std::string_view newPassword);

    static bool validUsername(std::string_view username);
    static std::string randomPassword();
    static constexpr std::chrono::minutes resetInterval{5};

private:
    std::string hash(std::string_view digest) const;

    Database& m_db;
    const ServerConfig& m_config;
    CredentialCache m_cache;
    std::mutex m_resetMutex;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_lastReset;
};

} // namespace nolt
