/*
 * Tests the activity chart and expiring-keys windows, which only a server of protocol 2 feeds;
 * under any other protocol each entry point shows kNotOffered and sends nothing. The fixture logs
 * in, places program Tool with number 3 in the program box and the selection, and emits
 * usersLoaded for Ann, Bob and Cid, giving both windows a program and users. The fake server
 * answers getActivity and getExpiringKeys with sectioned key=value text; the tests check the exact
 * queries with credentials, the parsed figures, chart, hover text, busiest keys, saved PNG and
 * CSV, sorting, emailing and when the expiring list closes.
 */
#include "app_harness.h"

#include "activity/activity_window.h"
#include "activity/expiring_window.h"
#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"
#include "keys/reg_keys_tab.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"
#include "app/main_window.h"
#include "app/windows.h"

#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

const QString kNotOffered = QStringLiteral(
    "This server does not offer activity figures or expiring keys: they need a server of protocol 2.");

// A logged-in console with program "Tool" (number 3) chosen and users Ann, Bob and Cid listed.
class ActivityTest : public ::testing::Test
{
protected:
    // The blocker keeps the program box from signalling a change while Tool is added, so the
    // selection is set directly below instead.
    void SetUp() override
    {
        h.loggedIn();
        QComboBox* programs = h.main().programFrame().ui().programs;
        {
            const QSignalBlocker block(programs);
            programs->addItem(QStringLiteral("Tool"));
            programs->setCurrentIndex(0);
        }
        h.console->selection().programName = QStringLiteral("Tool");
        h.console->selection().programId = QStringLiteral("3");
        h.main().setProgramControlsEnabled(true);
        h.main().userList().setNames({QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cid")});
        emit h.console->usersLoaded(
            {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cid")},
            {QStringLiteral("ann@x.org"), QStringLiteral("bob@x.org"), QStringLiteral("cid@x.org")});
    }
    // Every queued prompt answer must have been consumed by the test.
    void TearDown() override { EXPECT_TRUE(h.prompts.exhausted()) << "unused scripted answers"; }

    bool protocol2() const { return AppHarness::protocol() == 2; }
    std::vector<std::string> sent(const char* command) const
    {
        return h.server.requestsOf(QString::fromLatin1(command));
    }
    // Every request carries the harness credentials after its own query.
    static std::string target(const std::string& query) { return query + AppHarness::credentials(); }
    ActivityWindow& activity() const { return h.windows().activity(); }
    ExpiringWindow& expiring() const { return h.windows().expiring(); }

    // Mutable so the const helpers can reach the harness.
    mutable AppHarness h;
};

// Yesterday: 5 passed, 2 expired, 1 new machine; today: 3 passed, 1 of a word this console does not know.
QByteArray activityAnswer(qint64 today)
{
    // Days are counted since the epoch in whole UTC days; with 30 days shown, yesterday falls at
    // index 28 and today at 29.
    const QByteArray y = QByteArray::number(today - 1);
    const QByteArray t = QByteArray::number(today);
    // "result==cmd" gives the result "=cmd", the text after the first equals sign.
    return "yes\n[ACTIVITY]\nday=" + y + "\nresult=expired\ncount=2\nday=" + y +
           "\nresult=ok\ncount=5\nday=" + t + "\nresult==cmd\ncount=1\nday=" + t +
           "\nresult=ok\ncount=3\n[MACHINES]\nday=" + y +
           "\nnewMachines=1\n[BUSIEST]\nname=Ann\nkey=K-1\ncount=9\nname=Bob\nkey=K-2\ncount=2\n";
}

TEST_F(ActivityTest, ProgramMenuDrawsTheChecksPerDayOrSaysTheServerDoesNotOfferThem)
{
    const qint64 today = QDateTime::currentSecsSinceEpoch() / 86400;
    h.server.on(QStringLiteral("getActivity"), activityAnswer(today));
    h.main().menus().activity->trigger();
    if (!protocol2()) {
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{kNotOffered});
        EXPECT_TRUE(sent("getActivity").empty());
        // ifBuilt checks without building the window just to look at it.
        EXPECT_FALSE(h.windows().lazy().activity.ifBuilt() && activity().isVisible());
        return;
    }
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty());
    ASSERT_TRUE(activity().isVisible());
    // A new window asks for 30 days by default.
    EXPECT_EQ(sent("getActivity"), std::vector{target("&getActivity=yes&programID=3&days=30")});
    EXPECT_EQ(activity().ui().scope->text(), QStringLiteral("Key checks of Tool"));

    // ok first in the palette's highlight, then the refusals, then the word the console does not know.
    const ActivityFigures& f = activity().figures();
    ASSERT_EQ(f.results, (QStringList{"ok", "expired", "=cmd"}));
    // counts[0][28] is ok yesterday: 5; counts[0][29] is ok today: 3.
    EXPECT_EQ(f.counts[0][28], 5);
    EXPECT_EQ(f.counts[0][29], 3);
    EXPECT_EQ(f.counts[1][28], 2);
    EXPECT_EQ(f.newMachines[28], 1);
    auto* bars = qobject_cast<QStackedBarSeries*>(activity().ui().chart->chart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->count(), 3);
    // The ok bars take the palette's Highlight colour.
    EXPECT_EQ(bars->barSets()[0]->brush().color(), activity().palette().color(QPalette::Highlight));
    EXPECT_EQ(bars->barSets()[0]->count(), 30);

    // Hovering over a bar shows that day's figures.
    emit bars->barSets()[1]->hovered(true, 28);
    // Hovering yesterday's expired bar gives 7 checks, the 5 ok plus 2 expired, and the new
    // machine; "=cmd" is left out with no checks that day.
    EXPECT_EQ(activity().ui().day->text(),
              dayText(today - 1) + QStringLiteral(": 7 checks (ok 5, expired 2), 1 new machine"));

    QStringList busiest;
    for (int i = 0; i < activity().ui().busiest->topLevelItemCount(); ++i)
        busiest << activity().ui().busiest->topLevelItem(i)->text(1);
    // Column 1 holds the key, listed in the order the server gave.
    EXPECT_EQ(busiest, (QStringList{"K-1", "K-2"}));

    // Setting the index alone does not emit activated, so the signal is raised by hand; range
    // index 2 means 365 days.
    activity().ui().range->setCurrentIndex(2);
    emit activity().ui().range->activated(2);
    EXPECT_EQ(sent("getActivity").back(), target("&getActivity=yes&programID=3&days=365"));
    EXPECT_EQ(activity().figures().days, 365);

    // A "no" reply shows the read error and empties the busiest list.
    h.server.on(QStringLiteral("getActivity"), QByteArray("no"));
    emit activity().ui().range->activated(2);
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{QStringLiteral("There was an error while reading the activity.")});
    EXPECT_TRUE(activity().figures().busiest.isEmpty());
}

// A single key's activity adds the key to the query, percent-encoded so "K 1&" becomes K%201%26,
// and names it in the scope.
TEST_F(ActivityTest, OneKeysActivityAndItsBusiestKeyLeadToTheUserAndKey)
{
    if (!protocol2()) {
        emit h.console->keyActivityRequested(QStringLiteral("K-1"));
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{kNotOffered});
        return;
    }
    ASSERT_NE(h.main().regKeys().keyMenu().activity, nullptr);
    EXPECT_EQ(h.main().regKeys().keyMenu().activity->text(), QStringLiteral("&Activity..."));
    h.server.on(QStringLiteral("getActivity"), activityAnswer(QDateTime::currentSecsSinceEpoch() / 86400));
    emit h.console->keyActivityRequested(QStringLiteral("K 1&"));
    EXPECT_EQ(sent("getActivity"), std::vector{target("&getActivity=yes&programID=3&key=K%201%26&days=30")});
    EXPECT_EQ(activity().ui().scope->text(), QStringLiteral("Key checks of K 1& (Tool)"));

    // Double click: the user is loaded and the key selected, as the overuse search's Select does.
    QSignalSpy users(h.console.get(), &Console::showUserRequested);
    QSignalSpy keys(h.console.get(), &Console::selectKeyRequested);
    h.server.on(QStringLiteral("getClientData"), QByteArray("no"));
    QTreeWidget* busiest = activity().ui().busiest;
    // Double-clicking Bob's row of K-2 asks to show Bob and select K-2, and switches to the
    // registration keys tab.
    busiest->setCurrentItem(busiest->topLevelItem(1));
    emit busiest->itemDoubleClicked(busiest->topLevelItem(1), 0);
    ASSERT_EQ(users.count(), 1);
    EXPECT_EQ(users.at(0).at(0).toString(), QStringLiteral("Bob"));
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys.at(0).at(0).toString(), QStringLiteral("K-2"));
    EXPECT_EQ(h.main().userTabs().currentWidget(), static_cast<QWidget*>(&h.main().regKeys()));
    h.prompts.clearRecord();
}

// Both saved files must be readable and writable by the owner only; the User bits are masked
// because they follow the current user rather than the file.
TEST_F(ActivityTest, ChartAndFiguresAreSavedForTheOwnerOnlyWithTheFormulaGuard)
{
    if (!protocol2())
        GTEST_SKIP() << "the window opens only with a server of protocol 2";
    const qint64 today = QDateTime::currentSecsSinceEpoch() / 86400;
    h.server.on(QStringLiteral("getActivity"), activityAnswer(today));
    h.main().menus().activity->trigger();
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    const QString csvPath = dir.filePath(QStringLiteral("figures.csv"));
    h.prompts.saveFile(png).saveFile(csvPath);
    activity().ui().saveImage->click();
    activity().ui().saveCsv->click();
    EXPECT_TRUE(h.prompts.messageTexts().isEmpty());

    for (const QString& path : {png, csvPath})
        EXPECT_EQ(QFile(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                  QFile::ReadOwner | QFile::WriteOwner)
            << path.toStdString();
    QImage image(png);
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 100);

    QFile csvFile(csvPath);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csvFile.readAll().split('\n');
    // 32 parts: header, 30 day rows, and the empty text after the last line end.
    ASSERT_EQ(lines.size(), 32); // header, 30 days, and the empty rest after the last CR LF
    // The apostrophe before "=cmd" keeps a spreadsheet from reading the header as a formula.
    EXPECT_EQ(lines[0], "Day,ok,expired,'=cmd,New machines\r");
    const auto iso = [](qint64 day) {
        return QDateTime::fromSecsSinceEpoch(day * 86400, Qt::UTC)
            .toString(QStringLiteral("yyyy-MM-dd"))
            .toUtf8();
    };
    // Row 29 is day index 28, yesterday: ok 5, expired 2, "=cmd" 0, one new machine.
    EXPECT_EQ(lines[29], iso(today - 1) + ",5,2,0,1\r");
    EXPECT_EQ(lines[30], iso(today) + ",3,0,1,0\r");
}

TEST_F(ActivityTest, ExpiringKeysListsTheirUsersAndWritesToExactlyThem)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // K-OLD ended two days ago; K-A1 and K-B end 3 and 20 days out plus 600 seconds, so the shown
    // day count cannot drop by one while the test runs.
    const QByteArray answer =
        "yes\n[EXPIRING]\nclientID=2\nname=Bob\nkey=K-OLD\nexpirationDate=" +
        QByteArray::number(now - 2 * 86400) +
        "\nclientID=1\nname=Ann\nkey=K-A1\nexpirationDate=" + QByteArray::number(now + 3 * 86400 + 600) +
        "\nclientID=2\nname=Bob\nkey=K-B\nexpirationDate=" + QByteArray::number(now + 20 * 86400 + 600) +
        "\n";
    h.server.on(QStringLiteral("getExpiringKeys"), answer);
    h.main().menus().expiringKeys->trigger();
    if (!protocol2()) {
        EXPECT_EQ(h.prompts.messageTexts(), QStringList{kNotOffered});
        EXPECT_TRUE(sent("getExpiringKeys").empty());
        return;
    }
    ASSERT_TRUE(expiring().isVisible());
    EXPECT_EQ(sent("getExpiringKeys"), std::vector{target("&getExpiringKeys=yes&programID=3&days=30")});
    QTreeWidget* keys = expiring().ui().keys;
    const auto column = [&](int c) {
        QStringList texts;
        for (int i = 0; i < keys->topLevelItemCount(); ++i)
            texts << keys->topLevelItem(i)->text(c);
        return texts;
    };
    EXPECT_EQ(column(ExpiringWindow::Key), (QStringList{"K-OLD", "K-A1", "K-B"}));
    EXPECT_EQ(column(ExpiringWindow::DaysLeft), (QStringList{"ended", "3", "20"}));
    // Bob holds two keys, so three keys belong to two users.
    EXPECT_EQ(expiring().ui().summary->text(), QStringLiteral("3 keys of 2 users"));
    // Sorted by user, then back by days left: by the number, not by its text.
    keys->sortByColumn(ExpiringWindow::User, Qt::AscendingOrder);
    EXPECT_EQ(column(ExpiringWindow::User), (QStringList{"Ann", "Bob", "Bob"}));
    // Descending by days left gives 20, 3, ended; sorting by the text would put "3" before "20".
    keys->sortByColumn(ExpiringWindow::DaysLeft, Qt::DescendingOrder);
    EXPECT_EQ(column(ExpiringWindow::Key), (QStringList{"K-B", "K-A1", "K-OLD"}));

    // Range index 0 asks for 7 days.
    expiring().ui().range->setCurrentIndex(0);
    emit expiring().ui().range->activated(0);
    EXPECT_EQ(sent("getExpiringKeys").back(), target("&getExpiringKeys=yes&programID=3&days=7"));

    expiring().ui().write->click();
    EmailSenderWindow& sender = h.windows().emailSender();
    EXPECT_TRUE(sender.isVisible());
    RecipientModel& recipients = *sender.ui().recipientModel;
    ASSERT_EQ(recipients.rowCount(), 3);
    // Only users holding a listed key are checked: Ann and Bob, not Cid.
    EXPECT_EQ(recipients.checkedRows(), (QList<int>{0, 1})) << "Ann and Bob, not Cid";

    // The same program's users again keep the list; another program's close it.
    emit h.console->usersLoaded({QStringLiteral("Ann")}, {QStringLiteral("ann@x.org")});
    EXPECT_TRUE(expiring().isVisible());
    // Changing the program number makes the next user list belong to another program, which closes
    // the expiring list.
    h.console->selection().programId = QStringLiteral("4");
    emit h.console->usersLoaded({QStringLiteral("Ann")}, {QStringLiteral("ann@y.org")});
    EXPECT_FALSE(expiring().isVisible());
}

} // namespace
} // namespace nolt::test
