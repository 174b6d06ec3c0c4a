// The console on a network: how the GUI thread fares while a request waits, what a request costs against
// a direct blocking call, and how a restore and a send run scale with the round trip through a relay that
// delays each direction by 25 ms.
#include "app_harness.h"
#include "latency_relay.h"
#include "qt_bench_main.h"

#include "backup/backup_restorer.h"
#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"
#include "mail/email_sender_window.h"
#include "service/backup_file.h"
#include "service/curl_parts.h"
#include "service/request.h"
#include "ui/placeholder_field.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>

namespace {

using nolt::test::AppHarness;
using nolt::test::FakeServer;

// kRoundTrip is twice the one-way delay in seconds; it turns a request rate into a share of one
// request per round trip, e.g. 18 requests/s × 0.050 = 0.90.
constexpr auto kOneWay = std::chrono::milliseconds(25);
constexpr double kRoundTrip = 0.050;

// Filled in by the benchmarks and printed by main once all have run; a zero means that benchmark
// did not run or recorded nothing, and its line is left out.
struct Figures
{
    double blockingNs = 0;
    double transportNs = 0;
    double gapMs = 0;
    double restoreRate = 0;
    double sendRate = 0;
    double bareRate = 0;
} g;

// The transport as it was before requests left the GUI thread: one easy handle, one blocking perform.
class BlockingFetch
{
public:
    // The one easy handle is reused by every fetch, so libcurl can keep the connection to the
    // server open between requests.
    BlockingFetch() : m_handle(curl_easy_init()) {}
    ~BlockingFetch() { curl_easy_cleanup(m_handle); }
    QByteArray fetch(const QByteArray& url)
    {
        QByteArray body;
        // The reset clears the options of the previous call, so every option is set again on each
        // fetch.
        curl_easy_reset(m_handle);
        curl_easy_setopt(m_handle, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_handle, CURLOPT_HTTPGET, 1L);
        // Keeps libcurl from using signals for its timeouts.
        curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
        // Aborts a transfer that stays below 1 byte/s for 30 s.
        curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_TIME, 30L);
        curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(m_handle, CURLOPT_TCP_KEEPALIVE, 1L);
        // The header list is built once, on the first call, and shared by every BlockingFetch.
        static curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(m_handle, CURLOPT_USERAGENT, nolt::transfer::kUserAgent);
        // The unary plus turns the captureless lambda into a plain function pointer, which the
        // variadic curl_easy_setopt needs; returning size * count tells libcurl every byte was
        // taken.
        curl_easy_setopt(
            m_handle, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
                static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * count));
                return size * count;
            });
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &body);
        // The result is ignored, so a failed request returns whatever body arrived, possibly none.
        curl_easy_perform(m_handle);
        return body;
    }

private:
    CURL* m_handle;
};

// A function-local static, so both single-request benchmarks share one server; the default reply
// is set again on each call.
FakeServer& loopbackServer()
{
    static FakeServer server;
    server.otherwise(FakeServer::Reply::text("yes"));
    return server;
}

// The timer spans the whole loop, and dividing by the iteration count gives the mean nanoseconds
// per request.
void OneRequestBlocking(benchmark::State& state)
{
    const QByteArray url = nolt::Request(loopbackServer().url(), QStringLiteral("ping")).url();
    BlockingFetch fetch;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(fetch.fetch(url));
    g.blockingNs = double(timer.nsecsElapsed()) / double(state.iterations());
    // Clears the shared server after each benchmark so the next one starts from an empty server.
    loopbackServer().clear();
}
// A two-second minimum gives enough requests for a stable mean.
BENCHMARK(OneRequestBlocking)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void OneRequestTransport(benchmark::State& state)
{
    const QByteArray url = nolt::Request(loopbackServer().url(), QStringLiteral("ping")).url();
    nolt::Transport transport;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(transport.fetch(url));
    g.transportNs = double(timer.nsecsElapsed()) / double(state.iterations());
    loopbackServer().clear();
}
BENCHMARK(OneRequestTransport)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The longest gap between two ticks of a 5 ms timer on the GUI thread while the console waits 3 s for an
// answer, through the console's own wait (busy cursor, then the wait window).
void WaitTimerGap(benchmark::State& state)
{
    AppHarness h;
    h.transport.setLimits(nolt::TransportLimits{});
    // The server answers getServerDetails only after 3000 ms, so the console's wait lasts that
    // long.
    h.server.on(QStringLiteral("getServerDetails"), FakeServer::Reply::delayed("yes", 3000));
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = -1;
        qint64 gap = 0;
        QTimer tick;
        tick.setInterval(5);
        tick.setTimerType(Qt::PreciseTimer);
        // Keeps the largest interval between consecutive ticks; last = -1 means no tick yet, so
        // the first tick only sets the start. Ticks at 5, 10 and 40 ms give a gap of 30 ms.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                gap = std::max(gap, now - last);
            last = now;
        });
        clock.start();
        tick.start();
        // The call returns only with the answer, so ticks fire during it only while the console's
        // wait keeps the event loop running; that is what the gap measures.
        const nolt::Answer answer = h.console->service().serverDetails(h.server.url());
        tick.stop();
        if (!answer.isYes())
            state.SkipWithError("no answer");
        worst = std::max(worst, double(gap) / 1e6);
    }
    state.counters["max_gap_ms"] = worst;
    g.gapMs = worst;
}
// One iteration, since each one takes the full 3 s.
BENCHMARK(WaitTimerGap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Encodes each line as Base64 twice and ends it with CRLF, the form passed to
// BackupFile::fromStored below.
QByteArray stored(const QByteArrayList& plain)
{
    QByteArray bytes;
    for (const QByteArray& line : plain)
        bytes += line.toBase64().toBase64() + "\r\n";
    return bytes;
}

// The floor on this machine: one small request after the other through the same relay.
void BareThroughRelay(benchmark::State& state)
{
    FakeServer server;
    server.otherwise(FakeServer::Reply::text("yes"));
    nolt::bench::LatencyRelay relay(server.port(), kOneWay);
    // The URL names the relay's port, not the server's, so each request pays the 50 ms round trip.
    const QByteArray url = QStringLiteral("http://127.0.0.1:%1/NoltSystem/index.php?access=yes&ping=yes")
                               .arg(relay.port())
                               .toUtf8();
    nolt::Transport transport;
    qint64 requests = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        // state.range(0) is the 40 set below, the number of requests per iteration.
        for (int i = 0; i < state.range(0); ++i)
            benchmark::DoNotOptimize(transport.fetch(url));
        requests += state.range(0);
    }
    g.bareRate = double(requests) / (double(timer.nsecsElapsed()) / 1e9);
    state.counters["req_per_s"] = g.bareRate;
    // 1.0 would be one request per 50 ms round trip; 19 requests/s gives 0.95.
    state.counters["of_1_per_RTT"] = g.bareRate * kRoundTrip;
}
BENCHMARK(BareThroughRelay)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Through the relay: every request of the run costs at least one round trip; the goal is no more.
void RestoreThroughRelay(benchmark::State& state)
{
    AppHarness h;
    h.loggedIn();
    h.server.otherwise(FakeServer::Reply::text("yes"));
    nolt::bench::LatencyRelay relay(h.server.port(), kOneWay);
    // Points the console at the relay, so the restore's requests all pass through the delay.
    h.console->session().serverUrl =
        QStringLiteral("http://127.0.0.1:%1/NoltSystem/index.php?access=yes").arg(relay.port());
    const int records = static_cast<int>(state.range(0));
    QByteArrayList plain{"[NOLT]",
                         "version=3.5",
                         "[BACKUP]",
                         "date=12/01/26",
                         "serverURL=" + h.server.url().toUtf8(),
                         "password=",
                         "[USER]",
                         "username=author@example.com",
                         "[PROGRAMS]"};
    // Each record adds three lines (id, name, ban), 60 records from the argument below.
    for (int i = 0; i < records; ++i)
        plain << "programID=" + QByteArray::number(i) << "program=Program " + QByteArray::number(i)
              << "ban=No";
    nolt::BackupFile backup = nolt::BackupFile::fromStored(stored(plain));
    qint64 requests = 0;
    qint64 nanos = 0;
    for (auto _ : state) {
        h.server.clear();
        QElapsedTimer timer;
        timer.start();
        const auto outcome = nolt::BackupRestorer(*h.console, nullptr).run(backup);
        nanos += timer.nsecsElapsed();
        // Counts every request the server saw during the run, not only those for the records.
        requests += static_cast<qint64>(h.server.count());
        // A run fails the check if any record failed or fewer records were read than were written.
        if (outcome.failed != 0 || outcome.records != records)
            state.SkipWithError("the restore did not send every record");
    }
    g.restoreRate = double(requests) / (double(nanos) / 1e9);
    state.counters["req_per_s"] = g.restoreRate;
    state.counters["of_1_per_RTT"] = g.restoreRate * kRoundTrip;
}
BENCHMARK(RestoreThroughRelay)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void SendRunThroughRelay(benchmark::State& state)
{
    AppHarness h;
    h.loggedIn();
    nolt::bench::LatencyRelay relay(h.server.port(), kOneWay);
    h.console->session().serverUrl =
        QStringLiteral("http://127.0.0.1:%1/NoltSystem/index.php?access=yes").arg(relay.port());
    auto* programs = h.main().programFrame().ui().programs;
    programs->addItem(QStringLiteral("Tool"));
    programs->setCurrentText(QStringLiteral("Tool"));
    // The program is set both in the combo box and in the console's selection, so the composer and
    // the run see the same program.
    h.console->selection().programName = QStringLiteral("Tool");
    QStringList names, emails;
    for (int i = 0; i < state.range(0); ++i) {
        names << QStringLiteral("Customer %1").arg(i);
        emails << QStringLiteral("customer%1@example.com").arg(i);
    }
    h.console->selection().userNames = names;
    h.main().userList().setNames(names);
    // Emits usersLoaded directly with the names and addresses, so the user list is filled without
    // a request.
    emit h.console->usersLoaded(names, emails);
    // Client data without keys, empty notes, and a plain yes to each mail: three replies scripted
    // per recipient.
    h.server.on(
        QStringLiteral("getClientData"),
        QByteArray("yes\n[CLIENTINFO]\nclientID = 7\nprogramID = 3\nname = Customer\n"
                   "email = customer@example.com\ncity = Oslo\nhasNotes = No\nbanned = No\n[KEYS]\n"));
    h.server.on(QStringLiteral("getClientNotes"), QByteArray("yes\n"));
    h.server.on(QStringLiteral("sendMail"), QByteArray("yes"));
    const auto& ui = h.windows().emailSender().ui();
    qint64 requests = 0;
    qint64 nanos = 0;
    for (auto _ : state) {
        h.server.clear();
        h.main().userList().ui().email->click();
        ui.subject->setText(QStringLiteral("News for %%NAME%%"));
        // Enabled directly, as typing into the subject would.
        ui.send->setEnabled(true);
        ui.message->setPlainText(QStringLiteral("Dear %%NAME%% of %%CITY%%"));
        QElapsedTimer timer;
        timer.start();
        ui.send->click();
        nanos += timer.nsecsElapsed();
        requests += static_cast<qint64>(h.server.count());
        // One sendMail per recipient is expected, 20 from the argument below.
        if (h.server.requestsOf(QStringLiteral("sendMail")).size() != size_t(state.range(0)))
            state.SkipWithError("the run did not send every mail");
    }
    h.prompts.discardUnused();
    g.sendRate = double(requests) / (double(nanos) / 1e9);
    state.counters["req_per_s"] = g.sendRate;
    state.counters["of_1_per_RTT"] = g.sendRate * kRoundTrip;
}
BENCHMARK(SendRunThroughRelay)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

// Each summary line is printed only when its figure was recorded.
int main(int argc, char** argv)
{
    nolt::bench::runQtBenchmarks(argc, argv);
    // The ratio is off-thread time over blocking time; a goal of 1.1 allows the off-thread request
    // to be at most 10% slower.
    if (g.blockingNs > 0 && g.transportNs > 0)
        std::printf(
            "one loopback request: %.1f us blocking, %.1f us off the GUI thread, ratio %.2f (goal <= 1.1)\n",
            g.blockingNs / 1e3, g.transportNs / 1e3, g.transportNs / g.blockingNs);
    if (g.gapMs > 0)
        std::printf("GUI timer: longest gap %.1f ms while a request waited 3 s (goal <= 50 ms)\n", g.gapMs);
    if (g.bareRate > 0)
        std::printf("bare requests through a 50 ms round trip: %.1f requests/s, %.2f of one per round trip\n",
                    g.bareRate, g.bareRate * kRoundTrip);
    if (g.restoreRate > 0)
        std::printf(
            "restore through a 50 ms round trip: %.1f requests/s, %.2f of one per round trip (goal >= 0.9)\n",
            g.restoreRate, g.restoreRate * kRoundTrip);
    if (g.sendRate > 0)
        std::printf("send run through a 50 ms round trip: %.1f requests/s, %.2f of one per round trip (goal "
                    ">= 0.9)\n",
                    g.sendRate, g.sendRate * kRoundTrip);
    return 0;
}
