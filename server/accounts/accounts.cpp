/*
 * Stores accounts in the database and checks passwords, while capping how many Argon2id runs
 * happen at once. Registration, password changes and resets turn the client's MD5 digest into an
 * Argon2id string through hash(), which holds a Slot for the libsodium call. verify reads the
 * current and pending hashes under the database lock, asks the CredentialCache first, and runs
 * matches() only after that lock is released. A reset only sets a pending hash next to the current
 * one, and the first login that uses it promotes it. The constructor runs sodium_init before any
 * hashing can happen.
 */
#include "accounts/accounts.h"

#include "storage/database.h"
#include "wire/md5.h"
#include "wire/text.h"

#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <mutex>

namespace nolt {
namespace {

// Each cost level picks libsodium's matching pair of operation and memory limits; a higher level
// makes each login slower and more memory-hungry.
void hashLimits(HashCost cost, unsigned long long& ops, std::size_t& mem)
{
    switch (cost) {
    case HashCost::Minimum:
        ops = crypto_pwhash_OPSLIMIT_MIN;
        mem = crypto_pwhash_MEMLIMIT_MIN;
        return;
    case HashCost::Interactive:
        ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
        mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
        return;
    case HashCost::Moderate:
        ops = crypto_pwhash_OPSLIMIT_MODERATE;
        mem = crypto_pwhash_MEMLIMIT_MODERATE;
        return;
    }
}

} // namespace

// A place among the hashes that may run at once, held for one Argon2id run.
class Accounts::Slot
{
public:
    explicit Slot(Accounts& accounts) : m_accounts(accounts)
    {
        std::unique_lock lock(m_accounts.m_slotMutex);
        int slots = std::max(1, m_accounts.m_config.hashSlots);
        // hashSlots is raised to at least 1. A caller is turned away only when every slot is
        // running and 4×slots callers already wait. With hashSlots 2, two calls run, eight wait,
        // and the eleventh throws.
        if (m_accounts.m_running >= slots && m_accounts.m_waiting >= 4 * slots)
            throw HashesBusy();
        ++m_accounts.m_waiting;
        // The predicate guards against spurious wakeups, and the slot mutex keeps the waiting and
        // running counts consistent with each other.
        m_accounts.m_slotFree.wait(lock, [&] { return m_accounts.m_running < slots; });
        --m_accounts.m_waiting;
        ++m_accounts.m_running;
        ++m_accounts.m_hashes;
        if (m_accounts.m_running > m_accounts.m_peak)
            m_accounts.m_peak = m_accounts.m_running;
    }
    // Because Slot frees its place in the destructor, an exception from the hashing call still
    // frees it. One place is freed, so one waiter is woken.
    ~Slot()
    {
        {
            std::lock_guard lock(m_accounts.m_slotMutex);
            --m_accounts.m_running;
        }
        m_accounts.m_slotFree.notify_one();
    }

private:
    Accounts& m_accounts;
};

Accounts::Accounts(Database& db, const ServerConfig& config)
    : m_db(db), m_config(config), m_cache(config.credentialTtl)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

// Accepts 1 to 254 bytes with no ASCII control characters; bytes of 0x80 and above pass, so UTF-8
// names are allowed.
bool Accounts::validUsername(std::string_view username)
{
    if (username.empty() || username.size() > 254)
        return false;
    for (unsigned char c : username)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string Accounts::hash(std::string_view digest)
{
    unsigned long long ops = 0;
    std::size_t mem = 0;
    hashLimits(m_config.hashCost, ops, mem);
    // The Slot is held only while crypto_pwhash_str runs, and HashesBusy passes straight up to the
    // caller.
    Slot slot(*this);
    char out[crypto_pwhash_STRBYTES];
    // The string libsodium writes carries the salt and cost, so later verification needs no other
    // stored data.
    if (crypto_pwhash_str(out, digest.data(), digest.size(), ops, mem) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool Accounts::exists(std::string_view username)
{
    std::lock_guard lock(m_db.mutex());
    auto st = m_db.statement("SELECT 1 FROM accounts WHERE username = ?1");
    st.bind(1, username);
    return st.step();
}

Accounts::Outcome Accounts::registerAccount(std::string_view username, std::string_view digest)
{
    if (!validUsername(username) || !isMd5Hex(digest))
        return Outcome::Refused;
    if (exists(username))
        return Outcome::Exists; // spare the slow hash for a name that is taken
    // Hashing runs before the lock is taken. If a racing registration took the name after the
    // check, the failed insert is also reported as Exists.
    std::string stored = hash(digest);
    std::lock_guard lock(m_db.mutex());
    auto st = m_db.statement("INSERT INTO accounts (username, pass_hash, created) VALUES (?1, ?2, ?3)");
    st.bindAll(username, stored, std::int64_t(std::time(nullptr)));
    return st.execute() ? Outcome::Done : Outcome::Exists;
}

bool Accounts::matches(const std::string& stored, std::string_view digest)
{
    // The caller must not hold the database mutex here, because this call can block while it waits
    // for a slot.
    Slot slot(*this);
    return crypto_pwhash_str_verify(stored.c_str(), digest.data(), digest.size()) == 0;
}

bool Accounts::readStored(std::string_view username, Stored& out)
{
    std::lock_guard lock(m_db.mutex());
    return readStoredHeld(username, out);
}

// The caller holds the database mutex. pending is empty when no reset is waiting.
bool Accounts::readStoredHeld(std::string_view username, Stored& out)
{
    auto st = m_db.statement("SELECT id, pass_hash, pending_hash FROM accounts WHERE username = ?1");
    st.bind(1, username);
    if (!st.step())
        return false;
    out.id = st.integer(0);
    out.hash = st.text(1);
    out.pending = st.text(2);
    return true;
}

bool Accounts::recentlyVerified(std::string_view username, std::string_view digest)
{
    std::lock_guard lock(m_db.mutex());
    return verifiedAMomentAgo(username, digest) != 0;
}

std::int64_t Accounts::verifiedAMomentAgo(std::string_view username, std::string_view digest)
{
    Stored stored;
    if (username.empty() || digest.empty() || !readStoredHeld(username, stored))
        return 0;
    // A cache hit counts only if it is tied to the row's current pass_hash and gives back that
    // row's id, so a changed password or a recreated account misses.
    return m_cache.find(username, digest, stored.hash) == stored.id ? stored.id : 0;
}

std::int64_t Accounts::verify(std::string_view username, std::string_view digest)
{
    if (username.empty() || digest.empty())
        return 0;
    // Read for every request, never cached: another server on the same database may have changed
    // the password or deleted the account a moment ago.
    Stored stored;
    if (!readStored(username, stored))
        return 0;
    // A hit skips Argon2id entirely.
    if (m_cache.find(username, digest, stored.hash) == stored.id)
        return stored.id;
    std::string current = stored.hash;
    // The current password is tried first; the pending one is tried only if that fails.
    if (!matches(stored.hash, digest)) {
        if (stored.pending.empty() || !matches(stored.pending, digest))
            return 0;
        // The mailed password was used: it becomes the password, and the old one stops working.
        std::lock_guard lock(m_db.mutex());
        // The pending_hash condition makes the promotion apply only if no newer reset or change
        // replaced pending in the meantime. The login succeeds either way, because the digest did
        // match.
        auto st = m_db.statement("UPDATE accounts SET pass_hash = pending_hash, pending_hash = '' "
                                 "WHERE id = ?1 AND pending_hash = ?2");
        st.bindAll(stored.id, stored.pending);
        st.execute();
        m_cache.forget(username);
        current = stored.pending;
    }
    // The entry is stored against the hash that matched, which after a promotion is the former
    // pending hash.
    m_cache.remember(username, digest, current, stored.id);
    return stored.id;
}

bool Accounts::changePassword(std::int64_t accountId, std::string_view username, std::string_view newDigest)
{
    if (!isMd5Hex(newDigest))
        return false;
    std::string stored = hash(newDigest);
    std::lock_guard lock(m_db.mutex());
    // Clearing pending_hash also makes an unused reset password stop working.
    auto st = m_db.statement("UPDATE accounts SET pass_hash = ?2, pending_hash = '' WHERE id = ?1");
    st.bindAll(accountId, stored);
    st.execute();
    m_cache.forget(username);
    // Exactly one changed row means the account id still existed.
    return m_db.changes() == 1;
}

bool Accounts::remove(std::int64_t accountId, std::string_view username)
{
    std::lock_guard lock(m_db.mutex());
    auto st = m_db.statement("DELETE FROM accounts WHERE id = ?1");
    st.bind(1, accountId);
    st.execute();
    m_cache.forget(username);
    return m_db.changes() == 1;
}

std::string Accounts::randomPassword()
{
    // No look-alike characters: the author types this from a mail.
    static constexpr char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    // Twelve characters, each drawn without bias from the alphabet; sizeof minus one leaves out
    // the terminating NUL.
    for (int i = 0; i < 12; ++i)
        out.push_back(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return out;
}

bool Accounts::mayReset(std::string_view username)
{
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_resetMutex);
    // Expired entries are pruned on every call, so the map holds only names reset within the
    // interval.
    std::erase_if(m_lastReset, [now](const auto& item) { return now - item.second >= resetInterval; });
    return m_lastReset.find(std::string(username)) == m_lastReset.end();
}

bool Accounts::resetPassword(std::string_view username, std::string_view newPassword)
{
    std::string stored = hash(md5Hex(newPassword));
    {
        std::lock_guard lock(m_resetMutex);
        // The time is recorded before the update, even for a name with no account.
        m_lastReset[std::string(username)] = std::chrono::steady_clock::now();
    }
    std::lock_guard lock(m_db.mutex());
    // Only pending_hash is set, so the old password keeps working, and a second reset replaces the
    // first pending one.
    auto st = m_db.statement("UPDATE accounts SET pending_hash = ?2 WHERE username = ?1");
    st.bindAll(username, stored);
    st.execute();
    return m_db.changes() == 1;
}

} // namespace nolt
