// The "Data" menu against FakeServer on loopback.
//
// ExportProgram: a program of 100,000 users (one key each) exported through the read commands, one
// "getClientData" per user. Reported: wall time; the time spent inside Transport::fetch (the exchange with
// the server, which a faster or slower server changes); console time, the wall time outside fetch (building
// requests, reading the answers, the wait window, writing the file). Goal: console time <= 2 s. The GUI
// thread's CPU time is shown too: on loopback it also carries the kernel's delivery of every packet.
//
// ImportRun / BareTransport: 10,000 rows imported (addClient, getClientData, saveClient per user), against
// the same request targets fetched one after the other by a bare transport. Goal: import rate >= 0.8 x bare.
//
// FarExport: 1,000 users exported from a server of protocol 2 through a relay that holds every chunk 25 ms
// each way, as a far server would. Goal: <= 2 s.
//
// FarImport/1: 1,000 rows (a user with an e-mail address and a key with a use amount: addClient,
// getClientData, saveClient, addKey, saveKey) imported through the same relay into a server that batches the
// import's commands. Goal: <= 3 s. FarImport/0: the same rows, fewer of them
// (NOLT_DATA_BENCH_FAR_SERIAL_ROWS, 100), to a server that does not, one request at a time.
#include "app_harness.h"
#include "latency_relay.h"
#include "qt_bench_main.h"

#include "catalogue/program_frame.h"
#include "app/application.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

int envOr(const char* name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

const int kExportUsers = envOr("NOLT_DATA_BENCH_USERS", 100000);
const int kImportRows = envOr("NOLT_DATA_BENCH_ROWS", 10000);
const int kFarUsers = envOr("NOLT_DATA_BENCH_FAR_USERS", 1000);
const int kFarImportRows = envOr("NOLT_DATA_BENCH_FAR_ROWS", 1000);
const int kFarSerialRows = envOr("NOLT_DATA_BENCH_FAR_SERIAL_ROWS", 100);
constexpr std::chrono::milliseconds kFarDelay{25};

struct Figures
{
    double exportWall = 0;
    double exportFetch = 0;
    double exportCpu = 0;
    double importRate = 0;
    double bareRate = 0;
    double farExport = 0;
    double farImport[2] = {0, 0};
};
Figures g_figures;
std::vector<std::string> g_importTargets;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The transport the console is given, adding up the time spent in the exchanges.
class TimingTransport final : public nolt::Transport
{
public:
    nolt::Answer fetch(const nolt::HttpRequest& request) override
    {
        QElapsedTimer timer;
        timer.start();
        nolt::Answer answer = nolt::Transport::fetch(request);
        nanos += timer.nsecsElapsed();
        return answer;
    }
    qint64 nanos = 0;
};

// AppHarness's parts, with the timing transport in place of the plain one.
struct Bench
{
    nolt::test::FakeServer server;
    nolt::test::ScriptedPrompts prompts;
    nolt::test::MemorySecretStore secrets;
    QTemporaryDir configDir;
    TimingTransport transport;
    std::unique_ptr<nolt::Console> console;
    std::unique_ptr<nolt::Application> app;

    Bench()
    {
        console = std::make_unique<nolt::Console>(transport, prompts, secrets, configDir.path());
        nolt::Session& s = console->session();
        s.serverUrl = server.url();
        s.accountName = QStringLiteral("author@example.com");
        s.passwordDigest = nolt::md5Hex(QStringLiteral("secret"));
        app = std::make_unique<nolt::Application>(*console);
        nolt::MainWindow& main = app->windows().main();
        main.show();
        main.setEnabled(true);
        auto* programs = main.programFrame().ui().programs;
        programs->addItem(QStringLiteral("Tool"));
        programs->setCurrentIndex(0);
    }
    ~Bench()
    {
        app.reset();
        console.reset();
    }
    const nolt::MainWindow::Menus& menus() const { return app->windows().main().menus(); }
};

// A program of this many users, each with one key and no notes.
void scriptProgram(nolt::test::FakeServer& server, int users)
{
    QByteArray clients = "yes\n[PROGRAM]\nban=No\nprogramID=3\n[CLIENTS]\n";
    for (int i = 0; i < users; ++i)
        clients += "name=Customer " + QByteArray::number(i) + "\nemail=customer" + QByteArray::number(i) +
                   "@example.com\n";
    server.on(QStringLiteral("getClients"), clients);
    server.on(
        QStringLiteral("getClientData"),
        QByteArray("yes\n[CLIENTINFO]\nclientID=7\nprogramID=3\nname=Customer\n"
                   "email=customer@example.com\nhomephone=+1 555 0100\ncellphone=\naddress=Road 1, Flat 2\n"
                   "city=Oslo\nstate=\nzip=0150\ncountry=NO\nhasNotes=No\nbanned=No\n[KEYS]\n"
                   "k=AAAA-BBBB-CCCC\nu=Yes\na=5\nc=12\nb=No\ni=192.0.2.1\nn=No\ne=1893456000\nh=No\n"));
}

void ExportProgram(benchmark::State& state)
{
    auto h = std::make_unique<Bench>();
    scriptProgram(h->server, kExportUsers);
    QTemporaryDir dir;
    const QString path = dir.filePath("export.csv");
    for (auto _ : state) {
        h->server.clear();
        h->prompts.saveFile(path);
        h->transport.nanos = 0;
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuSeconds();
        h->menus().exportUsers->trigger();
        g_figures.exportCpu = threadCpuSeconds() - cpu;
        g_figures.exportWall = double(timer.nsecsElapsed()) / 1e9;
        g_figures.exportFetch = double(h->transport.nanos) / 1e9;
        if (h->server.count() != size_t(kExportUsers) + 1 || !QFile::exists(path))
            state.SkipWithError("the export did not read every user");
    }
    state.counters["console_s"] = g_figures.exportWall - g_figures.exportFetch;
    state.counters["users"] = kExportUsers;
}
BENCHMARK(ExportProgram)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Logged in to the server behind the relay, with protocol 2, the program "Tool" selected.
void logInFar(nolt::test::AppHarness& h, const nolt::bench::LatencyRelay& relay)
{
    h.loggedIn();
    nolt::Session& s = h.console->session();
    s.serverUrl = QStringLiteral("http://127.0.0.1:%1/NoltSystem/index.php?access=yes").arg(relay.port());
    s.protocol = 2;
    s.protocolServerUrl = s.serverUrl;
    auto* programs = h.app->windows().main().programFrame().ui().programs;
    programs->addItem(QStringLiteral("Tool"));
    programs->setCurrentIndex(0);
}

void FarExport(benchmark::State& state)
{
    nolt::test::AppHarness h;
    nolt::bench::LatencyRelay relay{h.server.port(), kFarDelay};
    logInFar(h, relay);
    scriptProgram(h.server, kFarUsers);
    QTemporaryDir dir;
    const QString path = dir.filePath("far.csv");
    for (auto _ : state) {
        h.server.clear();
        h.prompts.saveFile(path);
        QElapsedTimer timer;
        timer.start();
        h.app->windows().main().menus().exportUsers->trigger();
        g_figures.farExport = double(timer.nsecsElapsed()) / 1e9;
        if (h.server.count() != size_t(kFarUsers) + 1 || !QFile::exists(path))
            state.SkipWithError("the export did not read every user");
        state.counters["exchanges"] = double(h.server.exchanges().size());
    }
}
BENCHMARK(FarExport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void FarImport(benchmark::State& state)
{
    const bool batched = state.range(0) != 0;
    const int rows = batched ? kFarImportRows : kFarSerialRows;
    nolt::test::AppHarness h;
    nolt::bench::LatencyRelay relay{h.server.port(), kFarDelay};
    if (batched)
        h.server.advertiseBatchCommands({"getClientData", "addClient", "deleteClient", "saveClient",
                                         "saveClientNotes", "saveKeyNotes", "addKey", "saveKey"});
    logInFar(h, relay);
    QTemporaryDir dir;
    const QString path = dir.filePath("far.csv");
    {
        QByteArray file = "name,email,regKey,useAmount\r\n";
        for (int i = 0; i < rows; ++i)
            file += "Customer " + QByteArray::number(i) + ",customer" + QByteArray::number(i) +
                    "@example.com,KEY-" + QByteArray::number(i) + ",3\r\n";
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(file);
    }
    for (const char* command : {"addClient", "saveClient", "addKey", "saveKey"})
        h.server.on(QString::fromLatin1(command), QByteArray("yes"));
    h.server.on(QStringLiteral("getClientData"),
                QByteArray("yes\n[CLIENTINFO]\nclientID=7\nprogramID=3\nname=Customer\nemail=\nhasNotes=No\n"
                           "banned=No\n[KEYS]\n"));
    h.server.on(QStringLiteral("getClients"), QByteArray("yes\n[PROGRAM]\nban=No\nprogramID=3\n[CLIENTS]\n"));
    for (auto _ : state) {
        h.server.clear();
        h.prompts.openFile(path).yes();
        QElapsedTimer timer;
        timer.start();
        h.app->windows().main().menus().importUsers->trigger();
        g_figures.farImport[batched ? 1 : 0] = double(timer.nsecsElapsed()) / 1e9;
        if (h.server.requestsOf(QStringLiteral("saveKey")).size() != size_t(rows))
            state.SkipWithError("the import did not send every row");
        state.counters["exchanges"] = double(h.server.exchanges().size());
        state.counters["rows"] = rows;
        h.prompts.discardUnused();
    }
}
BENCHMARK(FarImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void ImportRun(benchmark::State& state)
{
    auto h = std::make_unique<Bench>();
    QTemporaryDir dir;
    const QString path = dir.filePath("import.csv");
    {
        QByteArray file = "name,email,city\r\n";
        for (int i = 0; i < kImportRows; ++i)
            file += "Customer " + QByteArray::number(i) + ",customer" + QByteArray::number(i) +
                    "@example.com,Oslo\r\n";
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(file);
    }
    h->server.on(QStringLiteral("addClient"), QByteArray("yes"));
    h->server.on(QStringLiteral("getClientData"),
                 QByteArray("yes\n[CLIENTINFO]\nclientID=7\nprogramID=3\nname=Customer\nemail=\nhasNotes=No\n"
                            "banned=No\n[KEYS]\n"));
    h->server.on(QStringLiteral("saveClient"), QByteArray("yes"));
    h->server.on(QStringLiteral("getClients"),
                 QByteArray("yes\n[PROGRAM]\nban=No\nprogramID=3\n[CLIENTS]\n"));
    qint64 requests = 0;
    qint64 nanos = 0;
    for (auto _ : state) {
        h->server.clear();
        h->prompts.openFile(path).yes();
        QElapsedTimer timer;
        timer.start();
        h->menus().importUsers->trigger();
        nanos += timer.nsecsElapsed();
        requests += qint64(h->server.count());
        if (h->server.requestsOf(QStringLiteral("saveClient")).size() != size_t(kImportRows))
            state.SkipWithError("the import did not send every row");
    }
    g_importTargets = h->server.requests();
    g_figures.importRate = double(requests) / (double(nanos) / 1e9);
    state.counters["req_per_s"] = g_figures.importRate;
}
BENCHMARK(ImportRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BareTransport(benchmark::State& state)
{
    nolt::test::FakeServer server;
    server.otherwise(nolt::test::FakeServer::Reply::text("yes"));
    nolt::Transport transport;
    std::vector<QByteArray> urls;
    urls.reserve(g_importTargets.size());
    for (const std::string& target : g_importTargets)
        urls.push_back(server.url().toUtf8() + QByteArray::fromStdString(target));
    qint64 requests = 0;
    qint64 nanos = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& url : urls)
            benchmark::DoNotOptimize(transport.fetch(url));
        nanos += timer.nsecsElapsed();
        requests += qint64(urls.size());
    }
    g_figures.bareRate = nanos > 0 ? double(requests) / (double(nanos) / 1e9) : 0;
    state.counters["req_per_s"] = g_figures.bareRate;
}
BENCHMARK(BareTransport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    nolt::bench::runQtBenchmarks(argc, argv);
    std::printf(
        "export of %d users: %.2f s wall, %.2f s in the transport, console time %.2f s (goal <= 2 s); "
        "GUI thread CPU %.2f s\n",
        kExportUsers, g_figures.exportWall, g_figures.exportFetch,
        g_figures.exportWall - g_figures.exportFetch, g_figures.exportCpu);
    std::printf("export of %d users at 25 ms each way, protocol 2: %.2f s (goal <= 2 s)\n", kFarUsers,
                g_figures.farExport);
    if (g_figures.farImport[1] > 0)
        std::printf("import of %d rows at 25 ms each way, protocol 2 in batches: %.2f s (goal <= 3 s)\n",
                    kFarImportRows, g_figures.farImport[1]);
    if (g_figures.farImport[0] > 0)
        std::printf("import of %d rows at 25 ms each way, one request at a time: %.2f s (%.1f s per 1,000)\n",
                    kFarSerialRows, g_figures.farImport[0], g_figures.farImport[0] * 1000 / kFarSerialRows);
    if (g_figures.bareRate > 0)
        std::printf(
            "import of %d rows: %.0f requests/s, bare transport: %.0f requests/s, ratio %.2f (goal >= 0.8)\n",
            kImportRows, g_figures.importRate, g_figures.bareRate, g_figures.importRate / g_figures.bareRate);
    return 0;
}
