// Reading a 100,000-record backup (decode twice, parse, header, every record), and a restore run against
// the bare transport sending the same URLs over the same kept-alive connection.
#include "service/backup_file.h"
#include "backup/backup_restorer.h"
#include "common/codec.h"
#include "fake_server.h"
#include "memory_secret_store.h"
#include "qt_bench_main.h"
#include "sample_backup.h"
#include "scripted_prompts.h"
#include "service/transport.h"
#include "ui/console.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using nolt::bench::plainBackup;
using nolt::bench::stored;

void ReadBackup(benchmark::State& state)
{
    const QByteArray bytes = stored(plainBackup(static_cast<int>(state.range(0)), "http://example.com/x"));
    for (auto _ : state) {
        nolt::BackupFile backup = nolt::BackupFile::fromStored(bytes);
        benchmark::DoNotOptimize(backup.header());
        int records = 0;
        for (const nolt::BackupGroup& group : nolt::backupGroups())
            backup.forEachRecord(group, [&records](const QStringList& record) {
                // Adds 1 for a record with at least one field and 0 for an empty one; the callback
                // returns true for every record.
                records += static_cast<int>(record.size() > 0);
                return true;
            });
        benchmark::DoNotOptimize(records);
    }
    // Bytes counted are the stored size per pass, so the reported rate is stored bytes read per
    // second.
    state.SetBytesProcessed(state.iterations() * bytes.size());
    // Example: a stored size of 5,000,000 bytes reports 5.0.
    state.counters["stored_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(ReadBackup)->Arg(100000)->Unit(benchmark::kMillisecond);

// Only the decode of the same stored bytes is timed, without building groups or walking records,
// so the difference from ReadBackup is the parsing and enumeration.
void DecodeOnly(benchmark::State& state)
{
    const QByteArray bytes = stored(plainBackup(static_cast<int>(state.range(0)), "http://example.com/x"));
    for (auto _ : state)
        benchmark::DoNotOptimize(nolt::BackupFile::decode(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(DecodeOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

// Members are initialized in declaration order, and console's initializer uses transport, prompts,
// secrets and config, so console has to stay declared after all of them.
struct RestoreRig
{
    nolt::test::FakeServer server;
    nolt::test::ScriptedPrompts prompts;
    nolt::test::MemorySecretStore secrets;
    QTemporaryDir config;
    nolt::Transport transport;
    nolt::Console console{transport, prompts, secrets, config.path()};

    RestoreRig()
    {
        // Any command without its own script is answered with "yes".
        server.otherwise(nolt::test::FakeServer::Reply::text("yes"));
        console.session().serverUrl = server.url();
        console.session().accountName = QStringLiteral("author@example.com");
        console.session().passwordDigest = nolt::md5Hex(QStringLiteral("secret"));
    }
};

// The function-local static is built on the first call and then shared, so BareTransport and
// Restore use the same server, transport and console.
RestoreRig& rig()
{
    static RestoreRig instance;
    return instance;
}

// The restore's own URLs, built once, so the bare run measures only the transport.
std::vector<QByteArray> restoreUrls(nolt::BackupFile& backup, nolt::Console& console)
{
    std::vector<QByteArray> urls;
    for (const nolt::BackupGroup& group : nolt::backupGroups())
        backup.forEachRecord(group, [&](const QStringList& record) {
            nolt::Request request(console.session().serverUrl, QStringLiteral("backup"),
                                  QStringLiteral("upload"));
            // Record values are paired with group.fields by position, so a record must not hold
            // more values than its group has field names.
            request.add(QString::fromLatin1(group.restore.params[0]), QStringLiteral("yes"));
            for (qsizetype i = 0; i < record.size(); ++i)
                request.add(QString::fromLatin1(group.fields[static_cast<size_t>(i)]), record[i]);
            request.withCredentials(console.session().accountName, console.session().passwordDigest);
            urls.push_back(request.url());
            return true;
        });
    return urls;
}

void BareTransport(benchmark::State& state)
{
    RestoreRig& r = rig();
    nolt::BackupFile backup =
        nolt::BackupFile::fromStored(stored(plainBackup(static_cast<int>(state.range(0)), r.server.url())));
    // The URLs are built before the loop, so the timed passes measure only the fetches.
    const std::vector<QByteArray> urls = restoreUrls(backup, r.console);
    for (auto _ : state) {
        for (const QByteArray& url : urls)
            benchmark::DoNotOptimize(r.transport.fetch(url));
        // Clearing the server between passes is kept out of the measured time.
        state.PauseTiming();
        r.server.clear();
        state.ResumeTiming();
    }
    // Items are iterations times the URL count, which reports requests per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(urls.size()));
}
BENCHMARK(BareTransport)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void Restore(benchmark::State& state)
{
    RestoreRig& r = rig();
    nolt::BackupFile backup =
        nolt::BackupFile::fromStored(stored(plainBackup(static_cast<int>(state.range(0)), r.server.url())));
    int records = 0;
    for (auto _ : state) {
        const auto outcome = nolt::BackupRestorer(r.console, nullptr).run(backup);
        // Only the last pass's record count is kept; the items figure below multiplies it by the
        // number of iterations.
        records = outcome.records;
        // Any failed record marks the run as an error.
        if (outcome.failed != 0)
            state.SkipWithError("records failed");
        state.PauseTiming();
        r.server.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(Restore)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return nolt::bench::runQtBenchmarks(argc, argv);
}
