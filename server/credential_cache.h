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
// slow hash. A restore sends one request per record; without this every request would
// pay a full Argon2id run. Only a keyed fingerprint of the digest is kept, never the
// digest itself, and only successes are cached.
class CredentialCache final
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CredentialCache(std::chrono::seconds ttl);

    // The account id when this pair was verified within the time-to-live.
    std::int64_t find(std::string_view username, std::string_view digest);
    void remember(std::string_view username, std::string_view digest, std::int64_t accountId);
    // A changed password or a deleted account must stop working at once.
    void forget(std::string_view username);

private:
    struct Entry
    {
        std::int64_t accountId;
        Clock::time_point expires;
    };
    std::string fingerprint(std::string_view username, std::string_view digest) const;

    std::chrono::seconds m_ttl;
    std::array<unsigned char, 32> m_secret{};
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace nolt
