// A whole login (server details, checkLogin, the version check and the program list) for accounts with many
// programs, and reading and writing a long server list.
#include "account/account_controller.h"
#include "account/login_window.h"
#include "account/server_list_file.h"
#include "app_harness.h"
#include "qt_bench_main.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include "catalogue/program_frame.h"

namespace {

// Each timed pass repeats the whole login from the shown login window: it fills in the e-mail and
// password, clicks the login button, and then checks that the program combo box holds exactly one
// entry per program line in the scripted answer.
void Login(benchmark::State& state)
{
    const int programs = static_cast<int>(state.range(0));
    nolt::test::AppHarness h;
    QByteArray answer = "yes\n[SERVER]\nserverMessage=Welcome\nversion=3.5\n[PROGRAMS]\n";
    // One "program=" line per program, so Arg(100) gives lines "Program 0" to "Program 99" under
    // [PROGRAMS].
    for (int i = 0; i < programs; ++i)
        answer += "program=Program " + QByteArray::number(i) + "\n";
    // Both answers are scripted once before the loop, so every pass receives the same bytes.
    h.server.on(QStringLiteral("getServerDetails"), "[SERVER]\nserverName=Bench\nallowRegistrations=yes\n");
    h.server.on(QStringLiteral("checkLogin"), answer);
    // The controls are looked up once, outside the timed loop, and the same login window is reused
    // on every pass.
    const nolt::LoginWindow::Controls& ui = h.windows().login().ui();
    for (auto _ : state) {
        h.app->account().showLoginWindow();
        ui.email->setText(QStringLiteral("author@example.com"));
        ui.password->setText(QStringLiteral("secret"));
        ui.login->click();
        // A count that differs from the range marks the run as an error rather than reporting a
        // time for an incomplete login.
        if (h.main().programFrame().ui().programs->count() != programs)
            state.SkipWithError("the program list was not filled");
    }
}
// Five logins per repetition, three repetitions, only the aggregates reported; wall time is used
// so the wait on the server's replies counts.
BENCHMARK(Login)
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void ServerListRoundTrip(benchmark::State& state)
{
    // QTemporaryDir deletes its directory and the saved file when it goes out of scope.
    QTemporaryDir dir;
    nolt::ServerListFile file(dir.filePath(QStringLiteral("serverlist.txt")));
    QList<nolt::ServerListFile::Entry> entries;
    for (int i = 0; i < state.range(0); ++i)
        entries.append({QStringLiteral("Server %1").arg(i),
                        QStringLiteral("https://server%1.example/NoltSystem/index.php?access=yes").arg(i)});
    // Each pass writes the whole list, then reads it back; DoNotOptimize keeps the loaded result
    // from being discarded.
    for (auto _ : state) {
        file.save(entries);
        benchmark::DoNotOptimize(file.load());
    }
}
BENCHMARK(ServerListRoundTrip)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return nolt::bench::runQtBenchmarks(argc, argv);
}
