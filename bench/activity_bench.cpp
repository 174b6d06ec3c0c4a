// The Activity window for a year: reading getActivity's answer for 365 days with every result into the
// chart's figures, and drawing them (the chart built and painted once, as the author first sees it).
#include "qt_bench_main.h"

#include "activity/activity_figures.h"
#include "activity/activity_window.h"
#include "service/document.h"

#include <QChartView>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

QByteArray yearAnswer(qint64 today)
{
    static const char* const results[] = {
        "ok",       "expired",       "keyBanned", "userBanned", "programBanned",
        "ipBanned", "winUserBanned", "useAmount", "unknownKey", "busy"};
    QByteArray body = "yes\n[ACTIVITY]\n";
    QByteArray machines = "[MACHINES]\n";
    for (qint64 day = today - 364; day <= today; ++day) {
        for (int r = 0; r < 10; ++r)
            body += "day=" + QByteArray::number(day) + "\nresult=" + results[r] +
                    "\ncount=" + QByteArray::number(r == 0 ? 2500 + day % 300 : 10 + (day * r) % 40) + "\n";
        machines += "day=" + QByteArray::number(day) + "\nnewMachines=" + QByteArray::number(day % 9) + "\n";
    }
    body += machines + "[BUSIEST]\n";
    for (int k = 0; k < 10; ++k)
        body += "name=User " + QByteArray::number(k) + "\nkey=KEY-" + QByteArray::number(k) +
                "\ncount=" + QByteArray::number(90000 - k * 1000) + "\n";
    return body;
}

void BM_ReadYear(benchmark::State& state)
{
    const qint64 today = nolt::currentDay();
    const QByteArray answer = yearAnswer(today);
    for (auto _ : state) {
        nolt::Document doc = nolt::Document::fromBytes(answer);
        benchmark::DoNotOptimize(nolt::readActivity(doc, today, 365));
    }
}
BENCHMARK(BM_ReadYear)->Unit(benchmark::kMillisecond);

void BM_DrawYear(benchmark::State& state)
{
    const qint64 today = nolt::currentDay();
    nolt::Document doc = nolt::Document::fromBytes(yearAnswer(today));
    const nolt::ActivityFigures figures = nolt::readActivity(doc, today, 365);
    nolt::ActivityWindow window;
    window.show();
    for (auto _ : state) {
        window.showFigures(figures);
        // Painted once, as the screen would: the chart lays out its 3,650 bars and its line.
        benchmark::DoNotOptimize(window.ui().chart->grab());
    }
}
BENCHMARK(BM_DrawYear)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return nolt::bench::runQtBenchmarks(argc, argv);
}
