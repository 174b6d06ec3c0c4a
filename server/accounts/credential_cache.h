#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nolt {

// Remembers, for a short while, that an account name and password digest passed the
// slow hash against one stored hash. A restore sends one request per record; without this
// every request would pay a full Argon2id run. The stored hash is read afresh for every
// request and is part of the key: once a password changes or the account goes, on this
// server or on another one that shares the database, the entry no longer matches anything.
// Only a keyed fingerprint of the digest is kept, never the digest itself, and only successes
// are cached.
class CredentialCache final
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CredentialCache(std::chrono::seconds ttl);

    // The account id when this pair was verified against this stored hash within the time-to-live.
    std::int64_t find(std::string_view username, std::string_view digest, std::string_view stored);
    void remember(std::string_view username, std::string_view digest, std::string_view stored,
                  std::int64_t accountId);
    // A changed password or a deleted account must stop working at once.
    void forget(std::string_view username);

private:
    struct Entry
    {
        std::int64_t accountId;
        Clock::time_point expires;
    };
    std::string fingerprint(std::string_view username, std::string_view digest,
                            std::string_view stored) const;

    std::chrono::seconds m_ttl;
    std::array<unsigned char, 32> m_secret{};
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace nolt
