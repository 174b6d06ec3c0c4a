// Time from selecting a user with 5,000 keys to a filled key list, and from selecting a key with 10,000 IP
// records to both filled IP lists, against a local fake server (the round trips are part of the figure).
// The answers come from a bare local server that sends them uncompressed (the test FakeServer compresses
// text answers for the client's Accept-Encoding, which would dominate the figures); FetchUserAnswer gives
// the round trip alone, the Fill* figures the console's own work.
#include "app_harness.h"
#include "qt_bench_main.h"
#include "service/user_record.h"

#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"
#include "keys/ban_editor_window.h"
#include "keys/key_rows.h"
#include "keys/reg_keys_tab.h"
#include "service/document.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <map>
#include <string>
#include <thread>

namespace {

using nolt::test::AppHarness;

QByteArray userAnswer(int keys)
{
    QByteArray body = "[CLIENTINFO]\nclientID = 7\nprogramID = 3\nname = Ann\n[KEYS]\n";
    body.reserve(keys * 160);
    for (int i = 0; i < keys; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += "regKey = KEY-" + n +
                "-ABCD-EFGH-IJKL\nused = 1\nuseAmount = 5\ncount = 2\nbanned = " + (i % 3 ? "No" : "Yes") +
                "\nfirstIP = 10.0." + QByteArray::number(i % 256) + ".1\nnotes = " + (i % 2 ? "No" : "Yes") +
                "\nexpirationDate = " + (i % 4 ? "1700000000" : "0") + "\nflag = No\n";
    }
    return body;
}

QByteArray ipAnswer(int records)
{
    QByteArray body = "[IPS]\n";
    body.reserve(records * 160);
    for (int i = 0; i < records; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += "ipID = " + n + "\nkeyID = 1\nx = x\nprogramID = 3\nclientID = 7\nipAddress = 10." +
                QByteArray::number(i / 256 % 256) + "." + QByteArray::number(i % 256) +
                ".1\nwinUsername = user" + n +
                "\nbannedIP = No\nbannedWinUsername = No\noverrideAll = " + (i % 5 ? "No" : "Yes") + "\n";
    }
    return body;
}

// Answers each command with its body, as bytes the HTTP layer leaves alone.
class BareServer final
{
public:
    BareServer()
    {
        m_server.set_tcp_nodelay(true);
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            for (const auto& [command, body] : m_bodies) {
                if (request.has_param(command.c_str())) {
                    response.set_content(body, "application/octet-stream");
                    return;
                }
            }
            response.set_content("no", "application/octet-stream");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~BareServer()
    {
        m_server.stop();
        m_thread.join();
    }
    // Set before the requests start.
    void on(const std::string& command, const QByteArray& body) { m_bodies[command] = body.toStdString(); }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/NoltSystem/index.php?access=yes").arg(m_port);
    }

private:
    httplib::Server m_server;
    std::map<std::string, std::string> m_bodies;
    std::thread m_thread;
    int m_port = 0;
};

struct Console
{
    BareServer server;
    AppHarness h;
    Console()
    {
        h.loggedIn();
        h.console->session().serverUrl = server.url();
        QComboBox* programs = h.main().programFrame().ui().programs;
        const QSignalBlocker block(programs);
        programs->addItem(QStringLiteral("Tool"));
        h.console->selection().programName = QStringLiteral("Tool");
        server.on("getClientNotes", QByteArray("~~You can store notes for the user here~~"));
        server.on("getKeyExpiration", QByteArray("0"));
    }
    QTreeWidget& keys() const { return *h.main().regKeys().ui().keys; }
};

void SelectUserWith5000Keys(benchmark::State& state)
{
    Console c;
    c.server.on("getClientData", userAnswer(static_cast<int>(state.range(0))));
    c.server.on("getIPList", QByteArray("[IPS]\n"));
    for (auto _ : state) {
        emit c.h.console->loadUserRecordRequested(QStringLiteral("Ann"));
        if (c.keys().topLevelItemCount() != state.range(0)) {
            const std::string why =
                "key list not filled: " + c.h.prompts.messageTexts().join(QLatin1Char('|')).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
    }
}
BENCHMARK(SelectUserWith5000Keys)->Arg(5000)->Unit(benchmark::kMillisecond);

// The round trip alone, for reading the figures above.
void FetchUserAnswer(benchmark::State& state)
{
    Console c;
    c.server.on("getClientData", userAnswer(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            c.h.console->service().send(nolt::cmd::getClientData, {QString(), QString()}).body.size());
}
BENCHMARK(FetchUserAnswer)->Arg(5000)->Unit(benchmark::kMillisecond);

// The key list alone, from the record already read (what the user load hands on).
void FillKeyListFromAnswer(benchmark::State& state)
{
    Console c;
    const nolt::UserRecord record =
        nolt::UserRecord::read(nolt::Document::fromBytes(userAnswer(static_cast<int>(state.range(0)))));
    for (auto _ : state) {
        emit c.h.console->userRecordLoaded(record);
        benchmark::DoNotOptimize(c.keys().topLevelItemCount());
    }
}
BENCHMARK(FillKeyListFromAnswer)->Arg(5000)->Unit(benchmark::kMillisecond);

// Both IP lists alone, from the answer already in memory, emptied first as the selection steps do.
void FillIpListsFromAnswer(benchmark::State& state)
{
    Console c;
    QTreeWidget& ips = *c.h.main().regKeys().ui().ips;
    QTreeWidget& editorIps = *c.h.windows().banEditor().ui().ips;
    const QByteArray bytes = ipAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ips.clear();
        editorIps.clear();
        nolt::Answer answer;
        answer.reached = true;
        answer.httpStatus = 200;
        answer.body = bytes;
        benchmark::DoNotOptimize(nolt::keyrows::fillIps(ips, editorIps, nolt::IpRecord::read(answer)));
    }
}
BENCHMARK(FillIpListsFromAnswer)->Arg(10000)->Unit(benchmark::kMillisecond);

void SelectKeyWith10000Ips(benchmark::State& state)
{
    Console c;
    c.server.on("getClientData", userAnswer(2));
    c.server.on("getIPList", ipAnswer(static_cast<int>(state.range(0))));
    emit c.h.console->loadUserRecordRequested(QStringLiteral("Ann"));
    QTreeWidget& ips = *c.h.main().regKeys().ui().ips;
    QTreeWidget& editorIps = *c.h.windows().banEditor().ui().ips;
    int row = 0;
    for (auto _ : state) {
        c.keys().setCurrentItem(c.keys().topLevelItem(row));
        row = 1 - row;
        if (ips.topLevelItemCount() != state.range(0) || editorIps.topLevelItemCount() != state.range(0))
            state.SkipWithError("IP lists not filled");
    }
}
BENCHMARK(SelectKeyWith10000Ips)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return nolt::bench::runQtBenchmarks(argc, argv);
}
