/*
 * Caches successful credential checks, keyed by the account name plus a keyed BLAKE2b fingerprint
 * of the digest and the stored hash, using a random secret drawn when the cache is built. find()
 * and remember() build that key through fingerprint() before they take the mutex, so the hashing
 * runs outside the lock. forget() matches entries by the name that comes before the zero byte.
 * Entries last for the time-to-live given to the constructor. find() drops an entry once it has
 * expired, and the map never grows past kMaxEntries.
 */
#include "accounts/credential_cache.h"

#include <sodium.h>

namespace nolt {
namespace {
// When the map holds this many entries, remember() first drops the expired ones and then empties
// the whole map if it is still full. Memory stays bounded, at the cost of later full checks.
constexpr std::size_t kMaxEntries = 10000;
}

CredentialCache::CredentialCache(std::chrono::seconds ttl) : m_ttl(ttl)
{
    // Each process draws its own key, so nobody can recompute a fingerprint without this process's
    // memory.
    randombytes_buf(m_secret.data(), m_secret.size());
}

std::string CredentialCache::fingerprint(std::string_view username, std::string_view digest,
                                         std::string_view stored) const
{
    // The name is kept in clear so forget() can find its entries; the digest is hashed
    // with a per-process secret so the map never holds a usable credential.
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash_state state;
    // Keyed BLAKE2b with a crypto_generichash_BYTES (32-byte) output. The stored hash goes in
    // after the digest, so a changed stored hash gives a different key.
    crypto_generichash_init(&state, m_secret.data(), m_secret.size(), sizeof out);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
    crypto_generichash_final(&state, out, sizeof out);
    std::string key;
    key.reserve(username.size() + 1 + sizeof out);
    key.append(username);
    // The zero byte separates the name from the binary fingerprint. The key is "ann\0" followed by
    // 32 bytes, which lets forget() match a name exactly.
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(out), sizeof out);
    return key;
}

std::int64_t CredentialCache::find(std::string_view username, std::string_view digest,
                                   std::string_view stored)
{
    // The key is built before locking, so concurrent callers do not wait on each other's hashing.
    std::string key = fingerprint(username, digest, stored);
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    // A result of 0 stands for a miss, so a cached account id of 0 would look the same as no
    // entry.
    if (it == m_entries.end())
        return 0;
    // Expiry uses steady_clock, so wall-clock changes neither extend nor shorten an entry.
    if (Clock::now() >= it->second.expires) {
        m_entries.erase(it);
        return 0;
    }
    return it->second.accountId;
}

void CredentialCache::remember(std::string_view username, std::string_view digest, std::string_view stored,
                               std::int64_t accountId)
{
    // A time-to-live of zero or less turns caching off: nothing is stored and find() always
    // returns 0.
    if (m_ttl.count() <= 0)
        return;
    std::string key = fingerprint(username, digest, stored);
    auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kMaxEntries) {
        std::erase_if(m_entries, [now](const auto& item) { return now >= item.second.expires; });
        if (m_entries.size() >= kMaxEntries)
            m_entries.clear();
    }
    // Remembering the same key again overwrites the entry and restarts its time-to-live.
    m_entries[key] = Entry{accountId, now + m_ttl};
}

void CredentialCache::forget(std::string_view username)
{
    std::lock_guard lock(m_mutex);
    // For username "ann", a key starting "ann\0" matches. "anna\0..." fails because key[3] is 'a',
    // and a shorter key fails the size test.
    std::erase_if(m_entries, [username](const auto& item) {
        const std::string& key = item.first;
        return key.size() > username.size() && key.compare(0, username.size(), username) == 0 &&
               key[username.size()] == '\0';
    });
}

} // namespace nolt
