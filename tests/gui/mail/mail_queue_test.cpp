// A server that queues mail: the send run's report says "queued", and "Mail Queue..." lists the account's
// mails. A server of protocol 1 never queues, whatever its details said.
#include "mail_fixture.h"

#include "mail/mail_queue_controller.h"
#include "mail/mail_queue_window.h"
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>

namespace nolt::test {
namespace {

// Two users, each with an address and their own client identifier and no keys or city, so one run
// sends two mails and one refusal gives "1 of 2".
const QList<FakeUser> kTwoUsers = {{"Anna", "anna@example.com", 11, {}, {}},
                                   {"Carl", "carl@example.com", 13, {}, {}}};

class MailQueueTest : public MailTest
{
public:
    void SetUp() override
    {
        MailTest::SetUp();
        // Every test here runs with the session's mailQueue flag set; the expected texts still
        // turn on queues() alone.
        h.console->session().mailQueue = true;
    }
    // Only a harness running protocol 2 is expected to queue mail.
    static bool queues() { return AppHarness::protocol() == 2; }

    // Reloads the users and composes afresh on each call, so one test can run the send twice.
    void sendToBoth()
    {
        setUsers(kTwoUsers);
        h.main().userList().ui().email->click();
        // compose() also enables Send, which the subject's focus handler would otherwise do.
        compose(QStringLiteral("Hi %%NAME%%"), QStringLiteral("M"));
        composer().send->click();
    }
};

TEST_F(MailQueueTest, TheRunReportSaysQueuedOnlyToAServerThatQueues)
{
    h.server.on(QStringLiteral("sendMail"), QByteArray("yes"));
    sendToBoth();
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{queues() ? QStringLiteral("Email queued! The server sends it shortly; the Program "
                                                    "menu's \"Mail Queue...\" shows when it went.")
                                   : QStringLiteral("Email sent!")});

    // Drops the first run's messages so the second run's texts are checked alone.
    h.prompts.clearRecord();
    // The queued "no" answers one sendMail; the other falls back to the "yes" set with on(), so
    // exactly one of the two mails fails.
    h.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::text("no"));
    sendToBoth();
    const QStringList texts = h.prompts.messageTexts();
    // Only the last message is compared, since the count comes in the closing message and earlier
    // ones may report a single failure.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last(), queues()
                                ? QStringLiteral("1 of 2 mails could not be queued. The recipients whose "
                                                 "mail failed are still ticked.")
                                : QStringLiteral("1 of 2 mails could not be sent. The recipients whose "
                                                 "mail failed are still ticked."));
}

TEST_F(MailQueueTest, MailQueueListsTheMailsOfTheLastDaysAndEscapeClosesIt)
{
    // Two entries: Anna's sent, Carl's still queued after two tries with an error, which gives the
    // summary 1 waiting, 0 failed, 2 in all.
    h.server.on(
        QStringLiteral("getMailQueue"),
        QByteArray("yes\n[MAILQUEUE]\nrecipient=anna@example.com\nsubject=Hi Anna\nstate=sent\ntries=1\n"
                   "lastError=\nqueued=1800000000\nrecipient=carl@example.com\nsubject=Hi Carl\n"
                   "state=queued\ntries=2\nlastError=RCPT failed: 450\nqueued=1800000000\n"));
    h.main().menus().mailQueue->trigger();
    // Without queuing the menu only explains, and no getMailQueue request goes out.
    if (!queues()) {
        EXPECT_EQ(h.prompts.messageTexts(),
                  QStringList{QStringLiteral(
                      "This server keeps no mail queue: it sends each mail while the console waits.")});
        EXPECT_TRUE(h.server.requestsOf(QStringLiteral("getMailQueue")).empty());
        return;
    }
    // The request asks for 7 days, the span the summary names.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("getMailQueue")),
              std::vector<std::string>{"&getMailQueue=yes&days=7" + AppHarness::credentials()});
    MailQueueWindow* window = nullptr;
    // Finds the queue window among the top-level widgets; if there were several, the last one
    // would be kept.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<MailQueueWindow*>(top))
            window = found;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    QTreeWidget* list = window->ui().mails;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Columns 0 to 4 hold recipient, subject, state, tries and last error.
    const QStringList carl{list->topLevelItem(1)->text(0), list->topLevelItem(1)->text(1),
                           list->topLevelItem(1)->text(2), list->topLevelItem(1)->text(3),
                           list->topLevelItem(1)->text(4)};
    EXPECT_EQ(carl, (QStringList{"carl@example.com", "Hi Carl", "queued", "2", "RCPT failed: 450"}));
    EXPECT_EQ(window->ui().summary->text(),
              QStringLiteral("Mails of the last 7 days: 1 waiting, 0 failed, 2 in all."));
    // Escape presses Close, where the keyboard sends it: to the active window. (The offscreen platform does
    // not always pass activation on to a window just shown; a window manager does.)
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* focused = QApplication::focusWidget();
    // Sends the key to the focused widget when it belongs to the queue window, else to the window
    // itself.
    QTest::keyClick(focused && focused->window() == window ? focused : window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());

    // A refusal shows the console's text and the window stays closed.
    h.server.on(QStringLiteral("getMailQueue"), QByteArray("no"));
    // The same window object is kept, so it can be checked again after the refusal.
    h.main().menus().mailQueue->trigger();
    EXPECT_EQ(h.prompts.messageTexts(),
              QStringList{QStringLiteral("There was an error while reading the mail queue.")});
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace nolt::test
