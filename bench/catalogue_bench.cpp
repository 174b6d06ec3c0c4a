// Selecting a program of 10,000 and 100,000 users against FakeServer on loopback (fetch, parse, fill the user
// list and the composer's recipients), one keystroke in the search field over those users, and the resident
// memory once the large program is loaded. Goals: selection <= 300 ms median, keystroke <= 16 ms, RSS < 150
// MB.
#include "app_harness.h"
#include "qt_bench_main.h"

#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"
#include "ui/placeholder_field.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QByteArray clientsAnswer(int users)
{
    QByteArray body = "[PROGRAM]\nban = No\nprogramID = 3\n[CLIENTS]\n";
    body.reserve(users * 64);
    for (int i = 0; i < users; ++i) {
        body += "name = Customer " + QByteArray::number(i) + "\n";
        // One user in ten has no address: those rows are disabled recipients.
        body += i % 10 == 0 ? QByteArray("email = \n")
                            : "email = customer" + QByteArray::number(i) + "@example.com\n";
    }
    return body;
}

std::unique_ptr<nolt::test::AppHarness> makeHarness(int users)
{
    auto h = std::make_unique<nolt::test::AppHarness>();
    h->loggedIn();
    QComboBox* programs = h->main().programFrame().ui().programs;
    {
        const QSignalBlocker blocker(programs);
        programs->addItem(QStringLiteral("Tool"));
        programs->setCurrentIndex(-1);
    }
    h->server.on(QStringLiteral("getClients"), clientsAnswer(users));
    return h;
}

void selectTool(nolt::test::AppHarness& h)
{
    QComboBox* programs = h.main().programFrame().ui().programs;
    programs->setCurrentIndex(0);
    emit programs->activated(0);
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The program "Tool" loaded, and the search field focused and empty, ready for typing.
nolt::PlaceholderField& emptySearchField(nolt::test::AppHarness& h)
{
    selectTool(h);
    h.main().activateWindow();
    // Offscreen, activation may be refused; typing still reaches the focused field.
    static_cast<void>(QTest::qWaitForWindowActive(&h.main()));
    nolt::PlaceholderField& search = *h.main().userList().ui().search;
    search.setFocus();
    search.clear();
    return search;
}

// One fetch per run, repeated, at 10,000 and 100,000 users.
void oneLoadPerRun(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

void SelectProgram(benchmark::State& state)
{
    const int users = static_cast<int>(state.range(0));
    auto h = makeHarness(users);
    for (auto _ : state) {
        selectTool(*h);
        if (h->main().userList().names().size() != users) {
            const std::string why =
                "the user list is incomplete: " + std::to_string(h->main().userList().names().size());
            state.SkipWithError(why.c_str());
        }
    }
    state.counters["recipients"] = h->windows().emailSender().ui().recipientModel->rowCount();
    state.counters["rss_MiB"] = static_cast<double>(residentKiB()) / 1024.0;
}
BENCHMARK(SelectProgram)->Apply(oneLoadPerRun);

// The transport alone fetching the same answer: what the selection spends waiting on the loopback.
void BareFetch(benchmark::State& state)
{
    auto h = makeHarness(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const nolt::Answer answer =
            h->console->service().send(nolt::cmd::getClients, {QStringLiteral("Tool")});
        if (!answer.arrived())
            state.SkipWithError("nothing arrived");
    }
}
BENCHMARK(BareFetch)->Apply(oneLoadPerRun);

// Worst case: the filter keeps every user, so each keystroke rebuilds the whole shown list.
void SearchKeystroke(benchmark::State& state)
{
    const int users = static_cast<int>(state.range(0));
    auto h = makeHarness(users);
    nolt::PlaceholderField& search = emptySearchField(*h);
    QTest::keyClicks(&search, QStringLiteral("custome"));
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            QTest::keyClick(&search, Qt::Key_Backspace);
        else
            QTest::keyClick(&search, Qt::Key_R);
        typed = !typed;
    }
    if (h->main().userList().names().size() != users) {
        const std::string why =
            "the filter dropped users: " + std::to_string(h->main().userList().names().size()) + " for " +
            h->main().userList().ui().search->text().toStdString();
        state.SkipWithError(why.c_str());
    }
}
BENCHMARK(SearchKeystroke)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// A keystroke that narrows 100,000 users down to a few: the scan over the folded names alone.
void SearchNarrowKeystroke(benchmark::State& state)
{
    auto h = makeHarness(static_cast<int>(state.range(0)));
    nolt::PlaceholderField& search = emptySearchField(*h);
    QTest::keyClicks(&search, QStringLiteral("customer 9999"));
    bool typed = false;
    for (auto _ : state) {
        QTest::keyClick(&search, typed ? Qt::Key_Backspace : Qt::Key_9);
        typed = !typed;
    }
}
BENCHMARK(SearchNarrowKeystroke)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return nolt::bench::runQtBenchmarks(argc, argv);
}
