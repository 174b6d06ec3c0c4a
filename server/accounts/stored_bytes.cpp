/*
 * Estimates what an account stores with one SQL query that adds up text lengths, plus 64 per row,
 * over five tables, and uses that count to enforce the storage quota. before() keeps a running
 * estimate per account under a mutex. It returns nothing while the estimate plus the request stays
 * within the quota and fewer than kRecountEvery writes have passed; otherwise it returns a fresh
 * count. allowed() counts again after the write, compares that with the count from before(), and
 * stores the result as the new estimate with its write counter reset.
 */
#include "accounts/stored_bytes.h"

#include "storage/client_fields.h"
#include "storage/database.h"

#include <string>

namespace nolt {

namespace {

// The user's text fields: every field but the ban, and the notes.
std::string clientTexts()
{
    // Produces "LENGTH(col) + " for each client field except the ban field, then appends
    // LENGTH(notes).
    std::string sum;
    for (std::size_t i = 0; i < kClientFields.size(); ++i)
        if (i != kClientBanField)
            sum += "LENGTH(" + std::string(kClientFields[i].column) + ") + ";
    return sum + "LENGTH(notes)";
}

} // namespace

std::int64_t storedBytes(Database& db, std::int64_t accountId)
{
    // Built once, on the first call. ?1 appears in every subquery and is bound once. COALESCE
    // gives 0 for a table in which the account has no rows.
    static const std::string sql =
        "SELECT CAST("
        "(SELECT COALESCE(SUM(LENGTH(name) + LENGTH(body) + 64), 0) FROM templates WHERE account_id = ?1) + "
        "(SELECT COALESCE(SUM(LENGTH(name) + 64), 0) FROM programs WHERE account_id = ?1) + "
        "(SELECT COALESCE(SUM(" +
        clientTexts() +
        " + 64), 0) FROM clients WHERE account_id = ?1) + "
        "(SELECT COALESCE(SUM(LENGTH(reg_key) + LENGTH(use_amount) + LENGTH(first_ip) + LENGTH(notes) + 64), "
        "0) FROM keys WHERE account_id = ?1) + "
        "(SELECT COALESCE(SUM(LENGTH(ip_address) + LENGTH(win_username) + 64), 0) FROM ips WHERE account_id "
        "= ?1) AS BIGINT)";
    auto st = db.statement(sql.c_str());
    st.bind(1, accountId);
    // If the query yields no row, the count is 0.
    return st.step() ? st.integer(0) : 0;
}

std::optional<std::int64_t> StorageQuota::before(Database& db, std::int64_t accountId,
                                                 std::int64_t requestBytes)
{
    // A quota of zero or less means no quota, and no count is ever run.
    if (m_quota <= 0)
        return std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_estimates.find(accountId);
        if (it != m_estimates.end()) {
            Estimate& estimate = it->second;
            // With quota 1000 and estimate 900, a 30-byte request gives 994 ≤ 1000, so the
            // estimate becomes 994. The write counter only advances when the sum fits, and the
            // write that reaches kRecountEvery forces a count.
            if (estimate.bytes + requestBytes + 64 <= m_quota && ++estimate.writes < kRecountEvery) {
                estimate.bytes += requestBytes + 64;
                return std::nullopt;
            }
        }
    }
    // An account with no estimate yet, or one cleared at kMaxAccounts, is counted in full here,
    // outside the mutex.
    return storedBytes(db, accountId);
}

bool StorageQuota::allowed(Database& db, std::int64_t accountId, std::int64_t before)
{
    const std::int64_t after = storedBytes(db, accountId);
    // With quota 1000, before 1200 and after 1150, the write is allowed because it shrank the
    // account.
    const bool allowed = after <= m_quota || after <= before;
    std::lock_guard lock(m_mutex);
    if (m_estimates.size() >= kMaxAccounts)
        m_estimates.clear();
    // A refused write is taken back, so the estimate keeps the count from before it.
    m_estimates[accountId] = Estimate{allowed ? after : before, 0};
    return allowed;
}

} // namespace nolt
