// A send run to 1,000 recipients against FakeServer on loopback, against the bare transport fetching the
// same requests. The run reads every recipient's record (the user's data with the keys, then the notes)
// before each mail, so it sends about three requests per recipient; the figure of merit is its request rate
// over the bare one. The two are measured in turns within each iteration, so that a machine busy with other
// work slows both alike.
#include "app_harness.h"
#include "qt_bench_main.h"
#include "send_run_fixture.h"

#include "catalogue/user_list_panel.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"
#include "ui/placeholder_field.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

const int kRecipients = qEnvironmentVariableIsSet("NOLT_MAIL_BENCH_RECIPIENTS")
                            ? qEnvironmentVariableIntValue("NOLT_MAIL_BENCH_RECIPIENTS")
                            : 1000;

struct Figures
{
    double run = 0;  // requests per second of the send run
    double bare = 0; // the same requests by the bare transport
    double medianRatio = 0;
    double cpuRatio = 0; // process CPU time per request, bare over run (the FakeServer's threads included)
};
Figures g_figures;

double processCpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

std::unique_ptr<nolt::test::AppHarness> makeHarness()
{
    auto h = std::make_unique<nolt::test::AppHarness>();
    h->loggedIn();
    nolt::bench::prepareSendRun(
        *h, kRecipients,
        QByteArray("yes\n[CLIENTINFO]\nclientID = 7\nprogramID = 3\nname = Customer\n"
                   "email = customer@example.com\ncity = Oslo\nhasNotes = No\nbanned = No\n[KEYS]\n"
                   "k = AAAA-BBBB\nu = 1\na = 5\nc = 1\nb = No\ni = 192.0.2.1\nn = No\ne = 0\nh = 0\n"));
    return h;
}

void SendRunAgainstBareTransport(benchmark::State& state)
{
    auto h = makeHarness();
    const auto& ui = h->windows().emailSender().ui();
    nolt::Transport bare;
    qint64 requests = 0;
    qint64 runNanos = 0;
    qint64 bareNanos = 0;
    double runCpu = 0;
    double bareCpu = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        h->server.clear();
        h->main().userList().ui().email->click(); // opens the composer with every user ticked
        ui.subject->setText(QStringLiteral("News for %%NAME%%"));
        ui.send->setEnabled(true); // as the subject field does when typed in
        ui.message->setPlainText(QStringLiteral("Dear %%NAME%% of %%CITY%%,\nyour keys:\n%%KEYLIST%%"));
        QElapsedTimer timer;
        double cpu = processCpuSeconds();
        timer.start();
        ui.send->click();
        const qint64 run = timer.nsecsElapsed();
        runCpu += processCpuSeconds() - cpu;
        if (h->server.requestsOf(QStringLiteral("sendMail")).size() != size_t(kRecipients)) {
            state.SkipWithError("the run did not send every mail");
            break;
        }

        // The same request targets, fetched one after the other by a bare transport.
        std::vector<QByteArray> urls;
        for (const std::string& target : h->server.targets())
            urls.push_back(h->server.base().toUtf8() + QByteArray::fromStdString(target));
        cpu = processCpuSeconds();
        timer.start();
        for (const QByteArray& url : urls)
            benchmark::DoNotOptimize(bare.fetch(url));
        const qint64 fetched = timer.nsecsElapsed();
        bareCpu += processCpuSeconds() - cpu;

        requests += static_cast<qint64>(urls.size());
        runNanos += run;
        bareNanos += fetched;
        ratios.push_back(double(fetched) / double(run));
    }
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    g_figures.run = double(requests) / (double(runNanos) / 1e9);
    g_figures.bare = double(requests) / (double(bareNanos) / 1e9);
    g_figures.medianRatio = ratios[ratios.size() / 2];
    g_figures.cpuRatio = runCpu > 0 ? bareCpu / runCpu : 0;
    state.counters["requests"] = double(requests) / double(state.iterations());
    state.counters["run_req_per_s"] = g_figures.run;
    state.counters["bare_req_per_s"] = g_figures.bare;
    state.counters["median_ratio"] = g_figures.medianRatio;
}
BENCHMARK(SendRunAgainstBareTransport)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    nolt::bench::runQtBenchmarks(argc, argv);
    if (g_figures.bare > 0)
        std::printf("send run: %.0f requests/s, bare transport: %.0f requests/s, ratio %.2f, median of the "
                    "iterations %.2f, process CPU %.2f (goal >= 0.8)\n",
                    g_figures.run, g_figures.bare, g_figures.run / g_figures.bare, g_figures.medianRatio,
                    g_figures.cpuRatio);
    return 0;
}
