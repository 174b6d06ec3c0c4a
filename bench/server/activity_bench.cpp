// The cost of counting key checks and of reading them back, on the service without its HTTP front:
// checkKey with the counting and without it (activity-days 0) in the same run, from 1 and 8 threads; and
// getActivity for a program whose 1,000,000 checks spread over 365 days and 300 keys.
// NOLT_BENCH_DATABASE: an empty PostgreSQL database to measure instead of new SQLite files (each figure
// that needs a database of its own then shares that one, so run one figure at a time).

#include "service_bench.h"
#include "wire/text.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

namespace {

const std::string kCreds = "&username=bench%40example.com&password=" + nolt::md5Hex("bench");

class Bench : public nolt::bench::ServiceBench
{
public:
    Bench(const std::string& name, int activityDays)
        : ServiceBench("activity", name,
                       [&](nolt::ServerConfig& config) { config.activityDays = activityDays; })
    {
        // Made by the operator: a server takes no registrations unless told to.
        service->accounts().registerAccount("bench@example.com", nolt::md5Hex("bench"), true);
        call("&addProgram=yes&program=Bench" + kCreds);
        call("&addClient=yes&program=Bench&newName=Ann" + kCreds);
        call("&addKey=yes&key=KEY-1&program=Bench&client=Ann" + kCreds);
    }
};

// One service per setting for the whole run, so the two figures share the disk's state.
Bench& checks(bool counted)
{
    static Bench on("counted", 400);
    static Bench off("uncounted", 0);
    return counted ? on : off;
}

void BM_CheckKey(benchmark::State& state)
{
    Bench& bench = checks(state.range(0) != 0);
    // Fifty machines that come back, as a released program's users do.
    std::size_t n = static_cast<std::size_t>(state.thread_index()) * 7;
    for (auto _ : state) {
        const std::string ip = "10.0." + std::to_string(n++ % 50) + ".1";
        const std::string answer =
            bench.call("&checkKey=yes&account=bench%40example.com&program=Bench&key=KEY-1&winUsername=w", ip);
        if (answer.rfind("yes\n", 0) != 0) {
            state.SkipWithError("checkKey failed");
            break;
        }
    }
    state.SetLabel(state.range(0) ? "counted" : "not counted");
}
BENCHMARK(BM_CheckKey)->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime();

// 1,000,000 checks: 300 keys, each passing 9 times a day for 365 days, and one refusal in ten key-days.
Bench& million()
{
    static Bench bench("million", 400);
    static std::once_flag filled;
    std::call_once(filled, [] {
        nolt::Database& db = bench.service->database();
        std::lock_guard lock(db.mutex());
        nolt::Database::Transaction transaction(db);
        for (std::int64_t key = 2; key <= 301; ++key) {
            auto st = db.statement("INSERT INTO keys (account_id, id, client_id, program_id, reg_key) "
                                   "VALUES (1, ?1, 1, 1, ?2)");
            st.bindAll(key, "KEY-" + std::to_string(key));
            st.execute();
        }
        const std::int64_t today = std::int64_t(std::time(nullptr)) / 86400;
        const char* refusals[] = {"expired", "useAmount", "ipBanned"};
        std::int64_t total = 0;
        for (std::int64_t day = today - 364; day <= today; ++day)
            for (std::int64_t key = 2; key <= 301; ++key) {
                auto ok =
                    db.statement("INSERT INTO activity (account_id, program_id, day, key_id, result, checks, "
                                 "new_machines) VALUES (1, 1, ?1, ?2, 'ok', 9, ?3)");
                ok.bindAll(day, key, std::int64_t(key % 7 == day % 7));
                ok.execute();
                total += 9;
                if ((day + key) % 10 == 0) {
                    auto refused = db.statement("INSERT INTO activity (account_id, program_id, day, key_id, "
                                                "result, checks) VALUES (1, 1, ?1, ?2, ?3, 1)");
                    refused.bindAll(day, key, refusals[key % 3]);
                    refused.execute();
                    ++total;
                }
            }
        transaction.commit();
    });
    return bench;
}

void BM_GetActivity(benchmark::State& state)
{
    Bench& bench = million();
    const std::string form = "getActivity=yes&programID=1&days=" + std::to_string(state.range(0)) + kCreds;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string answer = bench.post(form);
        if (answer.rfind("yes\n", 0) != 0) {
            state.SkipWithError("getActivity failed");
            break;
        }
        bytes = answer.size();
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetActivity)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetKeyActivity(benchmark::State& state)
{
    Bench& bench = million();
    const std::string form = "getActivity=yes&programID=1&key=KEY-150&days=365" + kCreds;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.post(form));
}
BENCHMARK(BM_GetKeyActivity)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
