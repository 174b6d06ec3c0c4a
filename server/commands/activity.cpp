#include "commands/activity.h"

#include "commands/handlers.h"
#include "wire/document.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace nolt {
namespace {

constexpr std::int64_t kDay = 86400;
// What the console may ask for: a year and a margin, and a year ahead of expirations.
constexpr std::int64_t kMostActivityDays = 400;
constexpr std::int64_t kMostExpiringDays = 366;
// The busiest keys of a range that the answer lists.
constexpr std::size_t kBusiestKeys = 10;

std::int64_t now(const ServerConfig& config)
{
    return config.now();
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
    if (config.activityDays == 0)
        return; // the operator keeps no activity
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

    // One pass over the range's rows, summed here: a year of a busy program is some hundred thousand rows,
    // and three grouped queries would read them three times and sort them twice.
    const auto span = static_cast<std::size_t>(*days);
    std::vector<std::string> results; // the result words met, each once
    std::vector<std::int64_t> counts; // [result * span + day]
    std::vector<std::int64_t> machines(span, 0);
    std::unordered_map<std::int64_t, std::int64_t> perKey;
    {
        auto rows = context.db.statement(
            "SELECT day, key_id, result, checks, new_machines FROM activity "
            "WHERE account_id = ?1 AND program_id = ?2 AND day >= ?3 AND (?4 = 0 OR key_id = ?4)");
        rows.bindAll(context.accountId, *programId, first, keyId);
        while (rows.step()) {
            const std::int64_t offset = rows.integer(0) - first;
            if (offset < 0 || offset >= *days)
                continue; // a day ahead of this server's clock
            const auto day = static_cast<std::size_t>(offset);
            const std::string_view result = rows.view(2);
            auto known = std::find(results.begin(), results.end(), result);
            if (known == results.end()) {
                results.emplace_back(result);
                counts.resize(results.size() * span, 0);
                known = results.end() - 1;
            }
            const std::int64_t checks = rows.integer(3);
            counts[static_cast<std::size_t>(known - results.begin()) * span + day] += checks;
            machines[day] += rows.integer(4);
            if (const std::int64_t key = rows.integer(1); key != 0)
                perKey[key] += checks;
        }
    }

    DocumentWriter doc("yes");
    doc.group("ACTIVITY");
    std::vector<std::size_t> order(results.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return results[a] < results[b]; });
    for (std::size_t day = 0; day < span; ++day)
        for (std::size_t r : order)
            if (const std::int64_t n = counts[r * span + day])
                doc.value("day", first + std::int64_t(day)).value("result", results[r]).value("count", n);
    doc.group("MACHINES");
    for (std::size_t day = 0; day < span; ++day)
        if (machines[day] > 0)
            doc.value("day", first + std::int64_t(day)).value("newMachines", machines[day]);

    // The keys that the range's checks named most, with their users: what the console lists beside the
    // chart. Keys deleted since are left out; their checks stay in the days' figures. Names are read for
    // the leaders only, and for every key tied with the last of them, so that ties go by name and key.
    struct Busy
    {
        std::string name;
        std::string key;
        std::int64_t count;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> byCount(perKey.begin(), perKey.end());
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<Busy> busiest;
    for (const auto& [key, count] : byCount) {
        if (busiest.size() >= kBusiestKeys && count < busiest.back().count)
            break;
        auto named = context.db.statement("SELECT c.name, k.reg_key FROM keys k JOIN clients c ON "
                                          "c.account_id = k.account_id AND c.id = k.client_id "
                                          "WHERE k.account_id = ?1 AND k.program_id = ?2 AND k.id = ?3");
        if (named.bindAll(context.accountId, *programId, key).step())
            busiest.push_back({named.text(0), named.text(1), count});
    }
    std::sort(busiest.begin(), busiest.end(), [](const Busy& a, const Busy& b) {
        return a.count != b.count ? a.count > b.count : std::tie(a.name, a.key) < std::tie(b.name, b.key);
    });
    if (busiest.size() > kBusiestKeys)
        busiest.resize(kBusiestKeys);
    doc.group("BUSIEST");
    for (const Busy& busy : busiest)
        doc.value("name", busy.name).value("key", busy.key).value("count", busy.count);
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
