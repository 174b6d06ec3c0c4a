/*
 * GUI tests for the mail composer, run through the MailTest fixture. Each test fills the user list
 * with fake users, opens the composer from the user list, from the user form's address or through
 * the mail controller, and fills in subject and message. It then clicks Send, Cancel or a menu
 * entry, and checks what the harness recorded: server requests, prompts, user loads, progress
 * texts and recipient ticks. A scripted prompt or reply has to be set before the click that uses
 * it. The cancel and batch tests depend on the harness protocol: protocol 2 sends all mails in one
 * exchange.
 */
#include "mail_fixture.h"
#include "service/user_record.h"

#include "ui/wait_window.h"

#include <QTimer>

namespace nolt::test {

namespace {
// The sender field's prefilled address, percent-encoded as it appears in each sendMail request.
const std::string kFrom = "author%40example.com";
// The sentence added to a closing message when a mail's answer never came, so that nobody knows
// whether it went out.
const QString kUnknownMail = QStringLiteral(
    "The answer for 1 mail was lost. It is not known whether the server carried this out. Their "
    "recipients are no longer ticked, so that nobody gets a mail twice: ask them, or look at the "
    "mails the server sent, before sending to them again.");
// The encoded text that takes the place of each line break, and separates each key-list entry, in
// a sent message.
const std::string kBr = "%3Cbr%20%2F%3E";

// Row 1 has no address, and rows 0 and 3 share one address, so the tests can check refusal and
// ticking by address. Client ids run 11 to 14.
QList<FakeUser> fourUsers()
{
    return {{"Anna", "anna@example.com", 11, {}, {}},
            {"Bob", "", 12, {}, {}},
            {"Carl", "carl@example.com", 13, {}, {}},
            {"Dora", "anna@example.com", 14, {}, {}}};
}
} // namespace

// A row shows its address, or the name with "(No email)". Its tooltip joins name and address.
TEST_F(MailTest, MailRecipientsFollowUsersAndRefuseUsersWithoutEmail)
{
    setUsers(fourUsers());
    ASSERT_EQ(recipients().rowCount(), 4);
    const QModelIndex bob = recipients().index(1);
    EXPECT_EQ(bob.data().toString(), QStringLiteral("Bob (No email)"));
    EXPECT_EQ(recipients().index(0).data().toString(), QStringLiteral("anna@example.com"));
    EXPECT_EQ(recipients().index(0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Anna (anna@example.com)"));

    // Opening the composer this way ticks every row that has an address. The main window is
    // disabled while the composer is open.
    h.main().userList().ui().email->click(); // "Email": open for many, then Select All
    EXPECT_TRUE(h.windows().emailSender().isVisible());
    EXPECT_FALSE(h.main().isEnabled());
    EXPECT_EQ(composer().from->text(), QStringLiteral("author@example.com"));
    EXPECT_EQ(recipients().checkedRows(), (QList<int>{0, 2, 3}));
    // Row 1 can't be ticked and is shown disabled, because it has no address.
    EXPECT_FALSE(recipients().setData(bob, Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(recipients().flags(bob).testFlag(Qt::ItemIsEnabled));

    // Deselect All keeps only the loaded user's address ticked, or none without a loaded user.
    h.main().userForm().ui().email->setText(QStringLiteral("carl@example.com"));
    // With the form's address set to row 2's address, Deselect All leaves only row 2 ticked.
    composer().deselectAll->click();
    EXPECT_EQ(recipients().checkedRows(), (QList<int>{2}));
    h.main().userForm().ui().email->clear();
    composer().deselectAll->click();
    EXPECT_TRUE(recipients().checkedRows().isEmpty());

    // A new program's users replace the rows and their ticks.
    composer().selectAll->click();
    // Ticks from the earlier Select All don't carry over to the new rows.
    setUsers({{"Eve", "eve@example.com", 20, {}, {}}});
    EXPECT_EQ(recipients().rowCount(), 1);
    EXPECT_TRUE(recipients().checkedRows().isEmpty());
}

// openComposerFor ticks by address, so both rows that share the form's address are ticked.
TEST_F(MailTest, MailSendEmailItemTicksEveryEntryWithTheAddress)
{
    setUsers(fourUsers());
    composer().selectAll->click();
    h.main().userForm().ui().email->setText(QStringLiteral("anna@example.com"));
    h.app->mail().openComposerFor(h.main().userForm().ui().email->text());
    EXPECT_TRUE(h.windows().emailSender().isVisible());
    EXPECT_FALSE(h.main().isEnabled());
    EXPECT_EQ(composer().from->text(), QStringLiteral("author@example.com"));
    EXPECT_EQ(recipients().checkedRows(), (QList<int>{0, 3}));

    // Cancel keeps everything for the next opening.
    compose(QStringLiteral("Hi"), QStringLiteral("Text"));
    // Cancel hides the composer and enables the main window again. It keeps subject, message and
    // ticks.
    composer().cancel->click();
    EXPECT_FALSE(h.windows().emailSender().isVisible());
    EXPECT_TRUE(h.main().isEnabled());
    EXPECT_EQ(composer().subject->text(), QStringLiteral("Hi"));
    EXPECT_EQ(composer().message->toPlainText(), QStringLiteral("Text"));
    EXPECT_EQ(recipients().checkedRows(), (QList<int>{0, 3}));

    // The close box does the same.
    h.app->mail().openComposerFor(QStringLiteral("carl@example.com"));
    // Opening the composer for another address replaces the ticks, but the subject typed earlier
    // stays.
    EXPECT_EQ(recipients().checkedRows(), (QList<int>{2}));
    h.windows().emailSender().close();
    EXPECT_FALSE(h.windows().emailSender().isVisible());
    EXPECT_TRUE(h.main().isEnabled());
    EXPECT_EQ(composer().subject->text(), QStringLiteral("Hi"));
}

TEST_F(MailTest, MailFilteredUserListStillMailsTheEntrysUser)
{
    setUsers(fourUsers());
    // The visible list shows only one name, yet the ticked recipient, which is not shown, is still
    // loaded and mailed with its own client id, 13.
    h.main().userList().setNames({QStringLiteral("Dora")}); // what a search filter shows
    h.server.on(QStringLiteral("sendMail"), QByteArray("yes"));
    QSignalSpy reloads(h.console.get(), &Console::loadProgramRequested);
    h.main().userList().ui().email->click();
    recipients().tickOnly(QStringLiteral("carl@example.com"));
    // Both %%NAME%% and %%PROGRAM%% are filled in per recipient. The program name here is "Tool".
    compose(QStringLiteral("Hello %%NAME%%"), QStringLiteral("Dear %%NAME%% in %%PROGRAM%%"));
    // A sender left empty is not refused.
    composer().from->clear();
    composer().send->click();

    // Each mail loads its recipient's user first, so one load is recorded for the one recipient.
    EXPECT_EQ(loads, QStringList{QStringLiteral("Carl")});
    EXPECT_TRUE(progress.isEmpty()); // a single mail shows no progress
    // The empty sender goes out as an empty mailFrom value, followed by the program id and the
    // harness credentials.
    EXPECT_EQ(
        h.server.requestsOf(QStringLiteral("sendMail")),
        std::vector<std::string>{"&sendMail=yes&mailFrom=&mailTo=carl%40example.com&mailSubject=Hello%20Carl"
                                 "&mailMessage=Dear%20Carl%20in%20Tool&clientID=13&programID=3" +
                                 AppHarness::credentials()});
    // Every mail accepted: the closing step, then the program is loaded again (no row was selected).
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{{"Email sent!", Icon::Information}}));
    // After a full success the composer is hidden and reset: the subject shows its placeholder,
    // Send is off and the message is empty.
    EXPECT_FALSE(h.windows().emailSender().isVisible());
    EXPECT_TRUE(h.main().isEnabled());
    EXPECT_TRUE(composer().subject->isPlaceholder());
    EXPECT_FALSE(composer().send->isEnabled());
    EXPECT_TRUE(composer().message->toPlainText().isEmpty());
    // With no row selected, the whole program is requested for reload instead of a single user.
    ASSERT_EQ(reloads.size(), 1);
    EXPECT_EQ(reloads.at(0).at(0).toString(), QStringLiteral("Tool"));
}

TEST_F(MailTest, MailPlaceholdersKeyListAndLineBreaks)
{
    // The user's fields are name, address, id, key list and city, as the placeholders below show.
    setUsers({{"Anna", "anna@example.com", 11, {"K-1", "K-2", "K-3"}, "Oslo"}});
    h.server.on(QStringLiteral("sendMail"), QByteArray("yes"));
    h.main().userList().ui().email->click();
    // %%KEYLIST%% stays in the subject, lower case is never replaced, a value is inserted as it stands.
    compose(QStringLiteral("%%KEYLIST%% %%name%% %%CITY%%"),
            QStringLiteral("Keys of %%NAME%%:\n%%KEYLIST%%"));
    composer().send->click();

    // The subject keeps %%KEYLIST%% and the lower-case placeholder, both with their percent signs
    // encoded. %%CITY%% becomes the city. In the message the line break and each key after the
    // first become the break text.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("sendMail")),
              std::vector<std::string>{
                  mailTarget(kFrom, "anna%40example.com", "%25%25KEYLIST%25%25%20%25%25name%25%25%20Oslo",
                             "Keys%20of%20Anna%3A" + kBr + "K-1" + kBr + "K-2" + kBr + "K-3", 11)});
    EXPECT_EQ(h.prompts.messageTexts(), QStringList{QStringLiteral("Email sent!")});
}

TEST_F(MailTest, MailRefusesToStartWithoutTextOrRecipient)
{
    setUsers(fourUsers());
    h.main().userList().ui().email->click();
    // Send is forced on to show that the check happens in the click itself. A subject still
    // showing its placeholder counts as no subject.
    composer().send->setEnabled(true);
    composer().send->click(); // the subject still shows "Enter Subject"
    compose(QStringLiteral("Hi"), QString());
    composer().send->click();
    // A blank subject and message pass the text check. With nothing ticked, the recipient check
    // refuses next.
    compose(QStringLiteral(" "), QStringLiteral(" ")); // blanks are text
    composer().deselectAll->click();
    composer().send->click();
    EXPECT_EQ(h.prompts.messageTexts(), (QStringList{QStringLiteral("Please enter a subject and message."),
                                                     QStringLiteral("Please enter a subject and message."),
                                                     QStringLiteral("Select a user to send the email to.")}));
    // A refused Send leaves no trace: no request and no load.
    EXPECT_TRUE(h.server.requests().empty());
    EXPECT_TRUE(loads.isEmpty());
}

TEST_F(MailTest, MailOneRecipientWithASelectedRowAsksFirst)
{
    setUsers(fourUsers());
    h.server.on(QStringLiteral("sendMail"), QByteArray("yes"));
    // A row is selected and only one address is ticked. Together these make Send ask for
    // confirmation first.
    h.main().userList().ui().users->setCurrentIndex(h.main().userList().ui().model->index(2));
    h.main().userForm().ui().email->setText(QStringLiteral("carl@example.com"));
    h.app->mail().openComposerFor(h.main().userForm().ui().email->text());
    compose(QStringLiteral("Hi %%NAME%%"), QStringLiteral("Line 1\nLine 2"));
    // The question shows placeholders already filled in, with carriage returns as line breaks,
    // including those inside the message.
    const QString question = QStringLiteral("Send this email?\r\r\rTo: carl@example.com\rSubject: Hi Carl\r\r"
                                            "Message:\rLine 1\rLine 2");

    // Answering No sends nothing and shows no message. The composer stays open with the unexpanded
    // subject.
    h.prompts.no();
    composer().send->click();
    EXPECT_EQ(h.prompts.questionTexts(), QStringList{question});
    EXPECT_TRUE(h.server.requestsOf(QStringLiteral("sendMail")).empty());
    EXPECT_TRUE(h.prompts.messages().empty());
    EXPECT_TRUE(h.windows().emailSender().isVisible());
    EXPECT_EQ(composer().subject->text(), QStringLiteral("Hi %%NAME%%"));

    // On Yes the mail goes out and the noted row's user is loaded again.
    h.prompts.yes();
    loads.clear();
    composer().send->click();
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("sendMail")),
              std::vector<std::string>{
                  mailTarget(kFrom, "carl%40example.com", "Hi%20Carl", "Line%201" + kBr + "Line%202", 13)});
    // The first load is for the mail itself. The second reloads the selected row's user after
    // sending.
    EXPECT_EQ(loads, (QStringList{QStringLiteral("Carl"), QStringLiteral("Carl")}));
    EXPECT_FALSE(h.windows().emailSender().isVisible());
}

TEST_F(MailTest, MailTwoRecipientsAskNothing)
{
    setUsers(fourUsers());
    h.server.on(QStringLiteral("sendMail"), QByteArray("yes"));
    // With two recipients sharing the form's address, no question is asked even though a row is
    // selected.
    h.main().userList().ui().users->setCurrentIndex(h.main().userList().ui().model->index(0));
    h.main().userForm().ui().email->setText(QStringLiteral("anna@example.com"));
    h.app->mail().openComposerFor(h.main().userForm().ui().email->text());
    compose(QStringLiteral("S"), QStringLiteral("M"));
    composer().send->click();
    EXPECT_TRUE(h.prompts.questionTexts().isEmpty());
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("sendMail")),
              (std::vector<std::string>{mailTarget(kFrom, "anna%40example.com", "S", "M", 11),
                                        mailTarget(kFrom, "anna%40example.com", "S", "M", 14)}));
    // The two recipients are loaded in row order, one for each mail, and then the selected row's
    // user is reloaded.
    EXPECT_EQ(loads, (QStringList{QStringLiteral("Anna"), QStringLiteral("Dora"), QStringLiteral("Anna")}));
}

TEST_F(MailTest, MailPartlyRefusedRunReportsTheFailuresAndKeepsTheComposer)
{
    QList<FakeUser> users;
    // Eight recipients, with ids 100 to 107. This many recipients makes the run show progress.
    for (int i = 0; i < 8; ++i) // more than a handful: the run shows its progress
        users.append(
            {QStringLiteral("User %1").arg(i), QStringLiteral("u%1@example.com").arg(i), 100 + i, {}, {}});
    setUsers(users);
    // Queued replies are used in request order. Only the second is the reply "no". The fourth,
    // "refused", leaves its row unticked like the accepted ones, so it is counted as sent.
    for (const char* reply : {"yes", "no", "yes", "refused", "yes", "yes", "yes"})
        h.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::text(reply));
    // Nothing arrives for the last: its request dropped, or (in a batch) its answer empty.
    h.server.queue(QStringLiteral("sendMail"),
                   AppHarness::protocol() == 2 ? FakeServer::Reply::empty() : FakeServer::Reply::close());
    QSignalSpy reloads(h.console.get(), &Console::loadProgramRequested);
    h.main().userList().ui().email->click();
    compose(QStringLiteral("S"), QStringLiteral("M"));
    composer().send->click();

    const auto sent = h.server.requestsOf(QStringLiteral("sendMail"));
    // The lost answer doesn't stop the run: all eight requests reach the server, the last one with
    // id 107.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[7], mailTarget(kFrom, "u7%40example.com", "S", "M", 107));
    // Each mail sent alone is reported at once; a batch's failures are counted in the closing message only.
    // A dropped request's mail may have gone out: it is told apart, and its recipient no longer ticked.
    const bool batched = AppHarness::protocol() == 2;
    const QString refused = QStringLiteral("There was an error sending your mail.");
    QStringList expected{
        QStringLiteral("2 of 8 mails could not be sent. The recipients whose mail failed are "
                       "still ticked.")};
    // Sent one by one, the "no" is reported at once, and the lost answer is counted as unknown
    // rather than failed, which unticks its row. In a batch the empty answer counts as a failure
    // and stays ticked.
    if (!batched)
        expected = QStringList{refused, QStringLiteral("1 of 8 mails could not be sent. The recipients whose "
                                                       "mail failed are still ticked.\r") +
                                            kUnknownMail};
    EXPECT_EQ(h.prompts.messageTexts(), expected);
    EXPECT_EQ(h.prompts.messages().back().icon, Icon::Error);
    EXPECT_TRUE(h.windows().emailSender().isVisible());
    EXPECT_TRUE(h.windows().emailSender().isEnabled());
    EXPECT_EQ(composer().subject->text(), QStringLiteral("S"));
    EXPECT_EQ(composer().message->toPlainText(), QStringLiteral("M"));
    // Only recipients whose mail failed stay ticked: row 1, and row 7 too when batched.
    EXPECT_EQ(recipients().checkedRows(), batched ? (QList<int>{1, 7}) : (QList<int>{1}));
    // A run with failures keeps the composer open and requests no reload.
    EXPECT_EQ(reloads.size(), 0);
    // One progress text per mail. The progress dialog is gone once the run ends.
    ASSERT_EQ(progress.size(), 8);
    EXPECT_EQ(progress.front(), QStringLiteral("Sending mail 1 of 8..."));
    EXPECT_FALSE(h.windows().emailSender().findChild<QProgressDialog*>());
}

// Cancel while the third mail is out: the progress window's lets it go and stops, the wait window's ends
// it. The composer stays, with only the recipients that got no mail still ticked.
TEST_F(MailTest, MailCancelStopsTheRunAndSaysHowManyWereSent)
{
    // Under protocol 2 every mail goes in one exchange, so there is no third mail to cancel while
    // it is out.
    if (AppHarness::protocol() == 2)
        GTEST_SKIP() << "mails go in one batch here; MailCancelOfABatchSendsNothingMore covers the cancel";
    // One way of cancelling, with the number of mails that the closing message counts as sent.
    struct Case
    {
        // Label added to failing expectations to show which case failed.
        const char* name;
        // True cancels from the wait window, false from the progress dialog.
        bool inWaitWindow;
        // Mails reported as sent. For the wait window this excludes the mail that was cut off.
        int sent;
    };
    QList<FakeUser> users;
    for (int i = 0; i < 8; ++i)
        users.append(
            {QStringLiteral("User %1").arg(i), QStringLiteral("u%1@example.com").arg(i), 100 + i, {}, {}});
    setUsers(users);
    for (const Case& c : {Case{"progress window", false, 3}, Case{"wait window", true, 2}}) {
        // The server and the prompt record are reset so each case checks only its own run.
        h.server.clear();
        h.prompts.clearRecord();
        h.server.on(QStringLiteral("sendMail"), "yes");
        h.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::text("yes"));
        // This answer is held back until release, so a mail is still out when the timer reacts.
        h.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::held("yes"));
        h.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::text("yes"));
        // Timers run while the console waits; this one acts once the third mail has reached the server.
        QTimer press;
        press.setInterval(1);
        // The timer polls every millisecond until three sendMail requests have arrived. It then
        // stops itself, so it clicks only once.
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (h.server.requestsOf(QStringLiteral("sendMail")).size() < 3)
                return;
            press.stop();
            if (c.inWaitWindow) {
                h.app->waitWindow().cancelButton()->click();
                return;
            }
            auto* progress = h.windows().emailSender().findChild<QProgressDialog*>();
            ASSERT_NE(progress, nullptr);
            // Cancelling in the progress dialog lets the mail in flight finish. Releasing the held
            // answer lets it arrive, so three mails count as sent.
            progress->findChild<QPushButton*>()->click();
            h.server.release();
        });
        h.main().userList().ui().email->click();
        // The first case leaves rows 0 to 2 unticked, so every row is ticked again.
        for (int row = 0; row < 8; ++row) // the first case's run left the composer open with some ticked
            recipients().setChecked(row, true);
        compose(QStringLiteral("S"), QStringLiteral("M"));
        press.start();
        composer().send->click();

        // No fourth request goes out in either case.
        EXPECT_EQ(h.server.requestsOf(QStringLiteral("sendMail")).size(), 3u) << c.name;
        // The wait window's Cancel cuts off the mail in flight: whether it went out is not known, and its
        // recipient is not ticked for sending again.
        QString text =
            QStringLiteral("Sending was cancelled: %1 of 8 mails were sent. The recipients whose mail "
                           "was not sent are still ticked.")
                .arg(c.sent);
        if (c.inWaitWindow)
            text += QStringLiteral("\r") + kUnknownMail;
        EXPECT_EQ(h.prompts.messages(), (std::vector<ScriptedPrompts::Message>{{text, Icon::Warning}}))
            << c.name;
        QList<int> unsent;
        // Progress-dialog cancel: rows from 3 on stay ticked. Wait-window cancel: rows from 3 on
        // stay ticked too, since row 2's mail is unknown and gets unticked, while only 2 count as
        // sent.
        for (int row = c.inWaitWindow ? 3 : c.sent; row < 8; ++row)
            unsent << row;
        EXPECT_EQ(recipients().checkedRows(), unsent) << c.name;
        EXPECT_TRUE(h.windows().emailSender().isVisible());
        // Cancelling removes the progress dialog but keeps the composer open.
        EXPECT_FALSE(h.windows().emailSender().findChild<QProgressDialog*>());
    }
}

// Protocol 2: Cancel in the wait window ends the batch in flight; none of its mails counts as sent, nor as
// not sent: whether the server sent them is not known, so none of their recipients stays ticked.
TEST_F(MailTest, MailCancelOfABatchSendsNothingMore)
{
    if (AppHarness::protocol() != 2)
        GTEST_SKIP() << "batches are for protocol 2";
    QList<FakeUser> users;
    for (int i = 0; i < 8; ++i)
        users.append(
            {QStringLiteral("User %1").arg(i), QStringLiteral("u%1@example.com").arg(i), 100 + i, {}, {}});
    setUsers(users);
    // Every answer is held back, so the single batch is still waiting when the timer cancels it.
    h.server.on(QStringLiteral("sendMail"), FakeServer::Reply::held("yes"));
    QTimer press;
    press.setInterval(1);
    QObject::connect(&press, &QTimer::timeout, [&] {
        // The batch is cut off as soon as any sendMail request has reached the server.
        if (h.server.requestsOf(QStringLiteral("sendMail")).empty())
            return;
        press.stop();
        h.app->waitWindow().cancelButton()->click();
    });
    h.main().userList().ui().email->click();
    compose(QStringLiteral("S"), QStringLiteral("M"));
    press.start();
    composer().send->click();

    // All eight mails are in the one exchange that was cut off.
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("sendMail")).size(), 8u);
    EXPECT_EQ(h.server.exchanges().size(), 1u);
    EXPECT_EQ(
        h.prompts.messages(),
        (std::vector<ScriptedPrompts::Message>{
            {QStringLiteral("Sending was cancelled: 0 of 8 mails were sent. The recipients whose mail "
                            "was not sent are still ticked.\r"
                            "The answer for 8 mails was lost. It is not known whether the server carried "
                            "this out. Their recipients are no longer ticked, so that nobody gets a mail "
                            "twice: ask them, or look at the mails the server sent, before sending to them "
                            "again."),
             Icon::Warning}}));
    // None counts as sent or failed. All eight are unknown, so every row is unticked.
    EXPECT_TRUE(recipients().checkedRows().isEmpty());
    // Releasing the held answer keeps it from being left pending after the test.
    h.server.release();
}

TEST_F(MailTest, MailInsertMenuFlatOrFromTheLoadedRecord)
{
    // No record is loaded, so the context menu offers only placeholder names.
    h.main().userList().ui().email->click();
    auto* message = composer().message;
    message->setPlainText(QStringLiteral("Dear name,"));
    QTextCursor cursor = message->textCursor();
    // Selecting the word means the chosen entry replaces it instead of being inserted beside it.
    cursor.setPosition(5);
    cursor.setPosition(9, QTextCursor::KeepAnchor); // "name"
    message->setTextCursor(cursor);
    // Scripts the entry the next popup menu returns.
    h.prompts.popup(QStringLiteral("%%CITY%%"));
    emit message->customContextMenuRequested({5, 5});
    EXPECT_EQ(message->toPlainText(), QStringLiteral("Dear %%CITY%%,"));

    // With a record loaded the menu offers its values, "&" included as it stands.
    h.console->selection().loadedClientId = 11;
    emit h.console->userRecordLoaded(
        UserRecord::read(Document::fromBytes("yes\n[CLIENTINFO]\nclientID = 11\nname = Anna & Co\n"
                                             "city = Oslo\n[KEYS]\na = K-1\nb = 1\nc = 1\nd = 1\n"
                                             "e = No\nf = ip\ng = No\nh = 0\ni = 0\n")));
    message->clear();
    // Three scripted picks are used in order by the three menu requests. The value entry is picked
    // by its text without the "&".
    h.prompts.popup(QStringLiteral("Anna  Co"))
        .popup(QStringLiteral("K-1"))
        .popup(QStringLiteral("%%PROGRAM%%"));
    for (int i = 0; i < 3; ++i)
        emit message->customContextMenuRequested({5, 5});
    // The value is inserted with its "&". Each pick is inserted at the cursor after the one
    // before.
    EXPECT_EQ(message->toPlainText(), QStringLiteral("Anna & CoK-1%%PROGRAM%%"));

    // A cleared form drops it: the flat menu has no values.
    h.console->selection().loadedClientId = -1;
    emit h.console->userFormCleared();
    // An empty scripted choice picks nothing from the menu.
    h.prompts.popup(QString());
    emit message->customContextMenuRequested({5, 5});
}

} // namespace nolt::test
