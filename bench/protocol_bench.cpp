// Protocol 2 against protocol 1 across a network: a restore of a 20,000-record backup and a send run to
// 1,000 recipients, each through a relay on loopback that holds every chunk 25 ms each way, as a far server
// would. Protocol 1 costs a round trip per record (restore) or three per recipient (send run); protocol 2
// sends batches. Both protocols run in the same process, one after the other, against the same FakeServer
// (which answers batches item by item from its script); the figures are the absolute times and the ratios.
//
// NOLT_PROTOCOL_BENCH_RECORDS and NOLT_PROTOCOL_BENCH_RECIPIENTS change the sizes (protocol 1 takes about
// 50 ms per record, so the full restore takes some 17 minutes); NOLT_PROTOCOL_BENCH_DELAY_MS the delay.
#include "app_harness.h"
#include "latency_relay.h"
#include "qt_bench_main.h"
#include "sample_backup.h"
#include "send_run_fixture.h"

#include "service/backup_file.h"
#include "backup/backup_restorer.h"
#include "catalogue/user_list_panel.h"
#include "mail/email_sender_window.h"
#include "ui/placeholder_field.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

int setting(const char* name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

const int kRecords = setting("NOLT_PROTOCOL_BENCH_RECORDS", 20000);
const int kRecipients = setting("NOLT_PROTOCOL_BENCH_RECIPIENTS", 1000);
const std::chrono::milliseconds kDelay{setting("NOLT_PROTOCOL_BENCH_DELAY_MS", 25)};

std::map<std::pair<std::string, int>, double> g_seconds; // (run, protocol) -> seconds

// The harness's console, talking to its FakeServer through the relay, in the given protocol.
struct Rig
{
    nolt::test::AppHarness h;
    nolt::bench::LatencyRelay relay{h.server.port(), kDelay};

    explicit Rig(int protocol)
    {
        h.loggedIn();
        nolt::Session& s = h.console->session();
        s.serverUrl = QStringLiteral("http://127.0.0.1:%1/NoltSystem/index.php?access=yes").arg(relay.port());
        s.protocol = protocol;
        s.protocolServerUrl = s.serverUrl;
        h.server.otherwise(nolt::test::FakeServer::Reply::text("yes"));
    }
};

void Restore(benchmark::State& state)
{
    const int protocol = static_cast<int>(state.range(0));
    Rig rig(protocol);
    nolt::BackupFile backup = nolt::BackupFile::fromStored(
        nolt::bench::stored(nolt::bench::plainBackup(kRecords, rig.h.console->session().serverUrl)));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto outcome = nolt::BackupRestorer(*rig.h.console, nullptr).run(backup);
        g_seconds[{"restore", protocol}] = double(timer.nsecsElapsed()) / 1e9;
        if (outcome.restored != kRecords)
            state.SkipWithError("not every record was restored");
        state.counters["records"] = outcome.records;
        state.counters["exchanges"] = double(rig.h.server.exchanges().size());
        rig.h.server.clear();
    }
}
BENCHMARK(Restore)->Arg(2)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void SendRun(benchmark::State& state)
{
    const int protocol = static_cast<int>(state.range(0));
    Rig rig(protocol);
    nolt::test::AppHarness& h = rig.h;
    nolt::bench::prepareSendRun(
        h, kRecipients,
        QByteArray("yes\n[CLIENTINFO]\nclientID = 7\nprogramID = 3\nname = Customer\n"
                   "email = customer@example.com\ncity = Oslo\nbanned = No\n[KEYS]\n"
                   "k = AAAA-BBBB\nu = 1\na = 5\nc = 1\nb = No\ni = 192.0.2.1\nn = No\ne = 0\nh = 0\n"));
    const auto& ui = h.windows().emailSender().ui();
    for (auto _ : state) {
        h.main().userList().ui().email->click(); // every user ticked
        ui.subject->setText(QStringLiteral("News for %%NAME%%"));
        ui.send->setEnabled(true);
        ui.message->setPlainText(QStringLiteral("Dear %%NAME%% of %%CITY%%,\nyour keys:\n%%KEYLIST%%"));
        QElapsedTimer timer;
        timer.start();
        ui.send->click();
        g_seconds[{"send run", protocol}] = double(timer.nsecsElapsed()) / 1e9;
        if (h.server.requestsOf(QStringLiteral("sendMail")).size() != size_t(kRecipients))
            state.SkipWithError("the run did not send every mail");
        state.counters["exchanges"] = double(h.server.exchanges().size());
        h.server.clear();
    }
}
BENCHMARK(SendRun)->Arg(2)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    nolt::bench::runQtBenchmarks(argc, argv);
    std::printf("%d ms each way; restore of %d records, send run to %d recipients\n", int(kDelay.count()),
                kRecords, kRecipients);
    for (const char* run : {"restore", "send run"}) {
        const auto one = g_seconds.find({run, 1});
        const auto two = g_seconds.find({run, 2});
        if (one == g_seconds.end() || two == g_seconds.end())
            continue;
        std::printf("%s: protocol 1 %.2f s, protocol 2 %.2f s, %.1fx faster\n", run, one->second, two->second,
                    one->second / two->second);
    }
    return 0;
}
