#include "commands/activity.h"

#include "commands/handlers.h"
#include "wire/document.h"

#include <ctime>

namespace nolt {
namespace {

constexpr std::int64_t kDay = 86400;
// What the console may ask for: a year and a margin, and a year ahead of expirations.
constexpr std::int64_t kMostActivityDays = 400;
constexpr std::int64_t kMostExpiringDays = 366;
// The busiest keys of a range that the answer lists.
constexpr std::int64_t kBusiestKeys = 10;

std::int64_t now(const ServerConfig& config)
{
    return config.clock ? config.clock() : std::int64_t(std::time(nullptr));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

bool programExists(Context& context, std::int64_t programId)
{
    auto st = context.db.statement("SELECT 1 FROM programs WHERE account_id = ?1 AND id = ?2");
    return st.bindAll(context.accountId, programId).step();
}

} // namespace

std::int64_t activityDay(const ServerConfig& config)
{
    return floorDiv(now(config), kDay);
}

void countKeyCheck(Context& context, std::int64_t accountId, std::int64_t programId, std::int64_t keyId,
                   std::string_view result, bool newMachine)
{
    const ServerConfig& config = context.service.config();
    const std::int64_t day = activityDay(config);
    // The first check of a day prunes for every account; the rest of the day's checks pay nothing.
    auto& pruned = context.service.activityPruned();
    std::int64_t last = pruned.load();
    if (last != day && pruned.compare_exchange_strong(last, day)) {
        auto prune = context.db.statement("DELETE FROM activity WHERE day <= ?1");
        prune.bind(1, day - config.activityDays).execute();
    }
    auto count = context.db.statement(
        "INSERT INTO activity (account_id, program_id, day, key_id, result, checks, new_machines) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6) "
        "ON CONFLICT (account_id, program_id, day, key_id, result) DO UPDATE SET "
        "checks = activity.checks + 1, new_machines = activity.new_machines + excluded.new_machines");
    count.bindAll(accountId, programId, day, keyId, result, std::int64_t(newMachine ? 1 : 0));
    count.execute();
}

namespace handlers {

Reply getActivity(Context& context)
{
    // Protocol 2 only: a console that sends GET does not know this command.
    auto programId = context.number("programID");
    auto days = context.number("days");
    if (!context.info.post || !programId || !days || *days < 1 || *days > kMostActivityDays ||
        !programExists(context, *programId))
        return no();
    std::int64_t keyId = 0; // every key of the program, unknown ones included
    if (const std::string* key = context.param("key")) {
        auto st = context.db.statement("SELECT id FROM keys WHERE account_id = ?1 AND program_id = ?2 "
                                       "AND reg_key = ?3");
        auto found = st.bindAll(context.accountId, *programId, *key).firstInteger();
        if (!found)
            return no();
        keyId = *found;
    }
    const std::int64_t first = activityDay(context.service.config()) - *days + 1;

    DocumentWriter doc("yes");
    doc.group("ACTIVITY");
    {
        auto st = context.db.statement(
            "SELECT day, result, CAST(SUM(checks) AS BIGINT) FROM activity "
            "WHERE account_id = ?1 AND program_id = ?2 AND day >= ?3 AND (?4 = 0 OR key_id = ?4) "
            "GROUP BY day, result ORDER BY day, result");
        st.bindAll(context.accountId, *programId, first, keyId);
        while (st.step())
            doc.value("day", st.integer(0)).value("result", st.view(1)).value("count", st.integer(2));
    }
    doc.group("MACHINES");
    {
        auto st = context.db.statement(
            "SELECT day, CAST(SUM(new_machines) AS BIGINT) FROM activity "
            "WHERE account_id = ?1 AND program_id = ?2 AND day >= ?3 AND (?4 = 0 OR key_id = ?4) "
            "GROUP BY day HAVING SUM(new_machines) > 0 ORDER BY day");
        st.bindAll(context.accountId, *programId, first, keyId);
        while (st.step())
            doc.value("day", st.integer(0)).value("newMachines", st.integer(1));
    }
    // The keys that the range's checks named most, with their users: what the console lists beside the
    // chart. Keys deleted since are left out; their checks stay in the days' figures.
    doc.group("BUSIEST");
    {
        auto st = context.db.statement(
            "SELECT c.name, k.reg_key, CAST(SUM(a.checks) AS BIGINT) AS n FROM activity a "
            "JOIN keys k ON k.account_id = a.account_id AND k.program_id = a.program_id AND k.id = a.key_id "
            "JOIN clients c ON c.account_id = k.account_id AND c.id = k.client_id "
            "WHERE a.account_id = ?1 AND a.program_id = ?2 AND a.day >= ?3 AND (?4 = 0 OR a.key_id = ?4) "
            "GROUP BY a.key_id, c.name, k.reg_key ORDER BY n DESC, c.name, k.reg_key LIMIT ?5");
        st.bindAll(context.accountId, *programId, first, keyId, kBusiestKeys);
        while (st.step())
            doc.value("name", st.view(0)).value("key", st.view(1)).value("count", st.integer(2));
    }
    return Reply{doc.take()};
}

Reply getExpiringKeys(Context& context)
{
    auto programId = context.number("programID");
    auto days = context.number("days");
    if (!context.info.post || !programId || !days || *days < 0 || *days > kMostExpiringDays ||
        !programExists(context, *programId))
        return no();
    // Keys that end within the window, and those that ended as long ago: the customers an author
    // writes to about a renewal.
    const std::int64_t at = now(context.service.config());
    auto st = context.db.statement(
        "SELECT k.client_id, c.name, k.reg_key, k.expiration FROM keys k "
        "JOIN clients c ON c.account_id = k.account_id AND c.id = k.client_id "
        "WHERE k.account_id = ?1 AND k.program_id = ?2 AND k.expiration <> 0 "
        "AND k.expiration >= ?3 AND k.expiration <= ?4 ORDER BY k.expiration, c.name, k.reg_key");
    st.bindAll(context.accountId, *programId, at - *days * kDay, at + *days * kDay);
    DocumentWriter doc("yes");
    doc.group("EXPIRING");
    while (st.step())
        doc.value("clientID", st.integer(0))
            .value("name", st.view(1))
            .value("key", st.view(2))
            .value("expirationDate", st.integer(3));
    return Reply{doc.take()};
}

} // namespace handlers
} // namespace nolt
