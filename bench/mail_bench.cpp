// A send run to 1,000 recipients against FakeServer on loopback, against the bare transport fetching the
// same requests. The run loads every user record (the user form, the key list, the notes) before each mail,
// so it sends about three requests per recipient; the figure of merit is its request rate over the bare one.
#include "app_harness.h"
#include "qt_bench_main.h"

#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"
#include "shell/placeholder_field.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

const int kRecipients = qEnvironmentVariableIsSet("NOLT_MAIL_BENCH_RECIPIENTS")
                            ? qEnvironmentVariableIntValue("NOLT_MAIL_BENCH_RECIPIENTS")
                            : 1000;

struct Rates
{
    double run = 0;
    double bare = 0;
};
Rates g_rates;
std::vector<std::string> g_runTargets;
QString g_serverUrl;

std::unique_ptr<nolt::test::AppHarness> makeHarness()
{
    auto h = std::make_unique<nolt::test::AppHarness>();
    h->loggedIn();
    auto* programs = h->main().programFrame().ui().programs;
    programs->addItem(QStringLiteral("Tool"));
    programs->setCurrentText(QStringLiteral("Tool"));
    h->console->selection().programName = QStringLiteral("Tool");
    QStringList names, emails;
    for (int i = 0; i < kRecipients; ++i) {
        names << QStringLiteral("Customer %1").arg(i);
        emails << QStringLiteral("customer%1@example.com").arg(i);
    }
    h->console->selection().userNames = names;
    h->main().userList().setNames(names);
    emit h->console->usersLoaded(names, emails);
    h->server.on(
        QStringLiteral("getClientData"),
        QByteArray("yes\n[CLIENTINFO]\nclientID = 7\nprogramID = 3\nname = Customer\n"
                   "email = customer@example.com\ncity = Oslo\nhasNotes = No\nbanned = No\n[KEYS]\n"
                   "k = AAAA-BBBB\nu = 1\na = 5\nc = 1\nb = No\ni = 192.0.2.1\nn = No\ne = 0\nh = 0\n"));
    h->server.on(QStringLiteral("getClientNotes"), QByteArray("yes\n"));
    h->server.on(QStringLiteral("sendMail"), QByteArray("yes"));
    return h;
}

void SendRun(benchmark::State& state)
{
    auto h = makeHarness();
    const auto& ui = h->windows().emailSender().ui();
    qint64 requests = 0;
    qint64 nanos = 0;
    for (auto _ : state) {
        h->server.clear();
        h->main().userList().ui().email->click(); // opens the composer with every user ticked
        ui.subject->setText(QStringLiteral("News for %%NAME%%"));
        ui.send->setEnabled(true); // as the subject field does when typed in
        ui.message->setPlainText(QStringLiteral("Dear %%NAME%% of %%CITY%%,\nyour keys:\n%%KEYLIST%%"));
        QElapsedTimer timer;
        timer.start();
        ui.send->click();
        nanos += timer.nsecsElapsed();
        requests += static_cast<qint64>(h->server.count());
        if (h->server.requestsOf(QStringLiteral("sendMail")).size() != size_t(kRecipients))
            state.SkipWithError("the run did not send every mail");
    }
    g_runTargets = h->server.requests();
    g_serverUrl = h->server.url();
    g_rates.run = double(requests) / (double(nanos) / 1e9);
    state.counters["requests"] = double(requests) / double(state.iterations());
    state.counters["req_per_s"] = g_rates.run;
}
BENCHMARK(SendRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same request targets fetched one after the other by a bare transport against the same kind of server.
void BareTransport(benchmark::State& state)
{
    auto h = makeHarness();
    nolt::Transport transport;
    std::vector<QByteArray> urls;
    urls.reserve(g_runTargets.size());
    for (const std::string& target : g_runTargets)
        urls.push_back(h->server.url().toUtf8() + QByteArray::fromStdString(target));
    qint64 requests = 0;
    qint64 nanos = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& url : urls)
            benchmark::DoNotOptimize(transport.fetch(url));
        nanos += timer.nsecsElapsed();
        requests += static_cast<qint64>(urls.size());
    }
    g_rates.bare = nanos > 0 ? double(requests) / (double(nanos) / 1e9) : 0;
    state.counters["req_per_s"] = g_rates.bare;
}
BENCHMARK(BareTransport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    nolt::bench::runQtBenchmarks(argc, argv);
    if (g_rates.bare > 0)
        std::printf("send run: %.0f requests/s, bare transport: %.0f requests/s, ratio %.2f (goal >= 0.5)\n",
                    g_rates.run, g_rates.bare, g_rates.run / g_rates.bare);
    return 0;
}
