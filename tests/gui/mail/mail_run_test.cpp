// The send run against the real user load: the requests it sends per recipient, and what the main window
// shows when the run stops short of its closing step.
#include "app_harness.h"

#include "catalogue/program_frame.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"
#include "ui/placeholder_field.h"
#include "ui/wait_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>

#include <gtest/gtest.h>

namespace nolt::test {
namespace {

const std::string kCredentials = AppHarness::credentials();

QByteArray record(const char* name, int clientId, const char* email)
{
    return QByteArray("yes\n[CLIENTINFO]\nclientID=") + QByteArray::number(clientId) +
           "\nprogramID=3\nname=" + name + "\nemail=" + email + "\nbanned=No\n[KEYS]\n";
}

std::string dataTarget(const std::string& name)
{
    return "&getClientData=yes&client=" + name + "&program=Tool" + kCredentials;
}

std::string notesTarget(int clientId)
{
    return "&getClientNotes=yes&programID=3&clientID=" + std::to_string(clientId) + kCredentials;
}

// Users Anna (11), Bob (no address) and Carl (13) of program "Tool", Anna selected in the user list.
class MailRunTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        h.loggedIn();
        auto* programs = h.main().programFrame().ui().programs;
        programs->addItem(QStringLiteral("Tool"));
        programs->setCurrentText(QStringLiteral("Tool"));
        h.console->selection().programName = QStringLiteral("Tool");
        h.server.on(
            QStringLiteral("getClients"),
            QByteArray("yes\n[PROGRAM]\nban=No\nprogramID=3\n[CLIENTS]\nname=Anna\n"
                       "email=anna@example.com\nname=Bob\nemail=\nname=Carl\nemail=carl@example.com\n"));
        h.server.on(QStringLiteral("getClientNotes"), QByteArray("A note"));
        emit h.console->loadProgramRequested(QStringLiteral("Tool"));
        h.server.on(QStringLiteral("getClientData"), record("Anna", 11, "anna@example.com"));
        const UserListPanel::Controls& list = h.main().userList().ui();
        list.users->setCurrentIndex(list.model->index(0));
        ASSERT_EQ(h.main().userForm().ui().name->text(), QStringLiteral("Anna"));
        h.server.clear();
    }

    void TearDown() override { EXPECT_TRUE(h.prompts.exhausted()) << "unused scripted answers"; }

    const EmailSenderWindow::Controls& composer() const { return h.windows().emailSender().ui(); }

    void composeAndSend()
    {
        composer().subject->setText(QStringLiteral("Hi %%NAME%%"));
        composer().send->setEnabled(true);
        composer().message->setPlainText(QStringLiteral("M"));
        composer().send->click();
    }

    // The user list and the user form show the same user: the one selected before the run.
    void expectAnnaShownAndLoaded() const
    {
        EXPECT_EQ(h.main().userList().selectedName(), QStringLiteral("Anna"));
        EXPECT_EQ(h.main().userForm().ui().name->text(), QStringLiteral("Anna"));
        EXPECT_EQ(h.main().userForm().ui().email->text(), QStringLiteral("anna@example.com"));
        EXPECT_EQ(h.console->selection().loadedClientId, 11);
        EXPECT_EQ(h.main().userList().ui().loadedUser->text(), QStringLiteral("Anna (0 keys)"));
    }

    AppHarness h;
};

TEST_F(MailRunTest, MailRunReadsEachRecipientAndAPartlyRefusedRunKeepsTheSelectedUserShown)
{
    // Carl's record is lost: his request dropped, or (in a batch) his record answered with nothing.
    const bool batched = AppHarness::protocol() == 2;
    h.server.queue(QStringLiteral("getClientData"),
                   batched ? FakeServer::Reply::empty() : FakeServer::Reply::close());
    h.server.on(QStringLiteral("sendMail"), QByteArray("yes"));
    h.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::text("no"));
    h.main().userList().ui().email->click();
    composeAndSend();

    // Carl's mail still goes out, with the fields and identifiers of a form that could not be filled.
    const std::string annaMail =
        "&sendMail=yes&mailFrom=author%40example.com&mailTo=anna%40example.com&mailSubject=Hi%20Anna"
        "&mailMessage=M&clientID=11&programID=3" +
        kCredentials;
    const std::string carlMail = "&sendMail=yes&mailFrom=author%40example.com&mailTo=&mailSubject=Hi%20"
                                 "&mailMessage=M&clientID=-1&programID=-1" +
                                 kCredentials;
    // In batches: the records first, then the mails; the notes, which no mail shows, are not read.
    EXPECT_EQ(h.server.requests(),
              batched ? (std::vector<std::string>{dataTarget("Anna"), dataTarget("Carl"), annaMail, carlMail})
                      : (std::vector<std::string>{dataTarget("Anna"), notesTarget(11), annaMail,
                                                  dataTarget("Carl"), carlMail}));
    if (batched)
        EXPECT_EQ(h.server.exchanges().size(), 2u);
    // A mail sent alone is reported at once; in a batch the closing message counts them.
    QStringList expected{QStringLiteral("Error while getting user info."),
                         QStringLiteral("There was an error sending your mail."),
                         QStringLiteral("1 of 2 mails could not be sent. The recipients whose mail failed "
                                        "are still ticked.")};
    if (batched)
        expected.removeAt(1);
    EXPECT_EQ(h.prompts.messageTexts(), expected);
    EXPECT_TRUE(h.windows().emailSender().isVisible());
    expectAnnaShownAndLoaded();
}

// A server of protocol 2 says why it refused a mail; the reason follows the mail's own failure text.
TEST_F(MailRunTest, MailRefusedWithAReasonShowsItOnASecondLine)
{
    h.server.on(QStringLiteral("getClientData"), record("Carl", 13, "carl@example.com"));
    h.server.on(QStringLiteral("sendMail"), QByteArray("no\n[REFUSED]\nreason=quota\nquota=mail\n"));
    h.main().userList().ui().email->click();
    composer().recipientModel->tickOnly(QStringLiteral("carl@example.com"));
    h.prompts.yes();
    composeAndSend();

    const QString reason = QStringLiteral("The server's mail quota for this account is used up.");
    const QString failed =
        QStringLiteral("1 of 1 mails could not be sent. The recipients whose mail failed are still ticked.");
    // A mail sent alone is reported as it fails; a batch's failures are counted, with the reason once.
    if (AppHarness::protocol() == 2)
        EXPECT_EQ(h.prompts.messageTexts(), (QStringList{failed + QLatin1Char('\r') + reason}));
    else
        EXPECT_EQ(h.prompts.messageTexts(),
                  (QStringList{QStringLiteral("There was an error sending your mail.\r") + reason, failed}));
}

// Cancel in the wait window while a recipient's record or notes are read ends the run with its own message
// only: the cut-off read is not reported as an error.
class MailRunCancel : public MailRunTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(MailRunCancel, WhileARecipientIsReadShowsOnlyTheCancel)
{
    if (AppHarness::protocol() == 2)
        GTEST_SKIP() << "records are read in one batch before any mail";
    const char* held = GetParam();
    h.server.on(QStringLiteral("sendMail"), QByteArray("yes"));
    h.server.on(QStringLiteral("getClientData"), record("Anna", 11, "anna@example.com"));
    h.server.on(QStringLiteral("getClientNotes"), QByteArray("A note"));
    // Carl's read is held until the wait window's Cancel ends it.
    const bool readingRecord = QByteArray(held) == "getClientData";
    h.server.queue(QString::fromLatin1(held), FakeServer::Reply::held(readingRecord ? "yes" : "A note"));
    if (!readingRecord)
        h.server.queue(QStringLiteral("getClientData"),
                       FakeServer::Reply::text(record("Carl", 13, "carl@example.com")));
    QTimer press;
    press.setInterval(1);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (h.server.requestsOf(QString::fromLatin1(held)).size() < 2)
            return;
        press.stop();
        h.app->waitWindow().cancelButton()->click();
        h.server.release();
    });
    press.start();
    h.main().userList().ui().email->click();
    composeAndSend();

    EXPECT_EQ(h.server.requestsOf(QStringLiteral("sendMail")).size(), 1u);
    EXPECT_EQ(h.prompts.messages(),
              (std::vector<ScriptedPrompts::Message>{
                  {QStringLiteral("Sending was cancelled: 1 of 2 mails were sent. The recipients whose mail "
                                  "was not sent are still ticked."),
                   Icon::Warning}}));
}

INSTANTIATE_TEST_SUITE_P(Reads, MailRunCancel, ::testing::Values("getClientData", "getClientNotes"));

// A batch the server refused as a whole: one message that counts the failures, not one per mail.
TEST_F(MailRunTest, MailBatchRefusedAsAWholeShowsOneMessage)
{
    if (AppHarness::protocol() != 2)
        GTEST_SKIP() << "batches are for protocol 2";
    h.server.on(QStringLiteral("getClientData"), record("Anna", 11, "anna@example.com"));
    h.server.on(QStringLiteral("sendMail"), QByteArray("no"));
    h.main().userList().ui().email->click();
    composeAndSend();
    EXPECT_EQ(h.server.requestsOf(QStringLiteral("sendMail")).size(), 2u);
    EXPECT_EQ(
        h.prompts.messages(),
        (std::vector<ScriptedPrompts::Message>{
            {QStringLiteral("2 of 2 mails could not be sent. The recipients whose mail failed are still "
                            "ticked."),
             Icon::Error}}));
}

TEST_F(MailRunTest, MailDeclinedRunKeepsTheSelectedUserShown)
{
    h.server.on(QStringLiteral("getClientData"), record("Carl", 13, "carl@example.com"));
    h.main().userList().ui().email->click();
    composer().recipientModel->tickOnly(QStringLiteral("carl@example.com"));
    h.prompts.no();
    composeAndSend();

    EXPECT_EQ(h.prompts.questionTexts(),
              QStringList{QStringLiteral("Send this email?\r\r\rTo: carl@example.com\rSubject: Hi Carl\r\r"
                                         "Message:\rM")});
    if (AppHarness::protocol() == 2)
        EXPECT_EQ(h.server.requests(), (std::vector<std::string>{dataTarget("Carl")}));
    else
        EXPECT_EQ(h.server.requests(), (std::vector<std::string>{dataTarget("Carl"), notesTarget(13)}));
    EXPECT_TRUE(h.prompts.messages().empty());
    EXPECT_TRUE(h.windows().emailSender().isVisible());
    expectAnnaShownAndLoaded();
}

} // namespace
} // namespace nolt::test
