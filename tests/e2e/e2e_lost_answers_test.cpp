// Answers lost on their way back from nolt-server (the server carried the request out, the console never
// heard): a relay drops them, and the console must still end with the server's true state, asking again
// where it may and mailing nobody twice.
#include "e2e_fixture.h"

#include "common/codec.h"
#include "data/import_results_window.h"
#include "mail/email_sender_window.h"
#include "mail/recipient_model.h"
#include "service/user_import.h"
#include "tcp_relay.h"

#include <QFile>
#include <QPlainTextEdit>

#include <atomic>

namespace nolt::test {
namespace {

constexpr int kUsers = 60;

class E2ELostAnswers : public E2E
{
protected:
    std::unique_ptr<TcpRelay> relay;
    std::atomic<bool> dropping{false};
    std::atomic<int> writes{0};

    // Every request goes through the relay, which, while dropping, loses the answer to every third write:
    // never all the tries of one, so each ends with what the server says. Reads are not asked again, so
    // their answers are left alone.
    void throughRelay()
    {
        relay = std::make_unique<TcpRelay>(port);
        relay->setDropAnswer([this](const std::string& request) {
            if (!dropping || request.find("requestID=") == std::string::npos)
                return false;
            return ++writes % 3 == 0;
        });
        QString url = serverUrl;
        url.replace(QStringLiteral(":%1/").arg(port), QStringLiteral(":%1/").arg(relay->port()));
        console->session().serverUrl = url;
        // The pauses before the later tries are not waited for.
        ServiceClient::Retries retries;
        retries.pause = [](std::chrono::milliseconds) { return true; };
        console->service().setRetries(std::move(retries));
    }

    // A read straight from the server, past the relay.
    std::string ask(const std::string& query)
    {
        httplib::Client client("127.0.0.1", port);
        const std::string target =
            "/NoltSystem/index.php?access=yes" + query +
            "&username=author%40example.com&password=" + md5Hex(QString::fromLatin1(kPassword)).toStdString();
        auto result = client.Get(target);
        return result ? result->body : std::string("(no answer)");
    }

    QByteArray outbox() const
    {
        QFile file(dataDir.filePath(QStringLiteral("outbox.mbox")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QString userName(int n)
{
    return QStringLiteral("U%1").arg(n, 3, 10, QLatin1Char('0'));
}

TEST_F(E2ELostAnswers, ImportAndSendRunEndWithTheServersTrueState)
{
    throughRelay();
    registerAndLogIn();
    addProgram(QStringLiteral("Tool"));
    selectProgram(QStringLiteral("Tool"));

    QByteArray file = "name,email,regKey\r\n";
    for (int n = 1; n <= kUsers; ++n)
        file += QStringLiteral("%1,%2@example.com,K-%1\r\n").arg(userName(n), userName(n).toLower()).toUtf8();
    const QString path = dataDir.filePath(QStringLiteral("users.csv"));
    QFile csv(path);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write(file);
    csv.close();

    // The import's writes go in batches, a handful for all the users: the first, which adds them, loses its
    // answer and is asked again as a whole.
    ASSERT_TRUE(UserImport::batched(console->service()));
    writes = 2;
    dropping = true;
    prompts.openFile(path).yes();
    main().menus().importUsers->trigger();
    EXPECT_EQ(
        prompts.messageTexts(),
        QStringList{
            QStringLiteral("Import finished. Rows added: %1, already existing: 0, refused: 0.").arg(kUsers)});
    EXPECT_GT(relay->answersDropped(), 0);
    // Every user once, each with its own fields and key: none added twice, none half-imported.
    const std::string users = ask("&getClients=yes&program=Tool");
    for (int n = 1; n <= kUsers; ++n) {
        const std::string name = "name=" + userName(n).toStdString() + "\n";
        ASSERT_NE(users.find(name), std::string::npos) << name;
        EXPECT_EQ(users.find(name, users.find(name) + 1), std::string::npos) << name;
        const std::string record =
            ask("&getClientData=yes&client=" + userName(n).toStdString() + "&program=Tool");
        EXPECT_NE(record.find("\nemail=" + userName(n).toLower().toStdString() + "@example.com\n"),
                  std::string::npos)
            << record;
        EXPECT_NE(record.find("K-" + userName(n).toStdString()), std::string::npos) << record;
    }

    // A send run to everyone, its answers lost as well: each recipient gets one mail.
    prompts.clearRecord();
    const int dropped = relay->answersDropped();
    writes = 2; // the batch of mails is the next write: its first answer is lost
    selectProgram(QStringLiteral("Tool"));
    emit main().emailClicked(); // the user list's "Email" button, which wants a loaded user

    const EmailSenderWindow::Controls& composer = windows().emailSender().ui();
    ASSERT_EQ(composer.recipientModel->checkedRows().size(), kUsers);
    composer.subject->setText(QStringLiteral("Hi %%NAME%%"));
    composer.send->setEnabled(true);
    composer.message->setPlainText(QStringLiteral("Hello"));
    QTest::mouseClick(composer.send, Qt::LeftButton);
    EXPECT_EQ(prompts.messageTexts(), QStringList{"Email sent!"});
    const QByteArray mails = outbox();
    for (int n = 1; n <= kUsers; ++n) {
        const QByteArray to = "To: " + userName(n).toLower().toUtf8() + "@example.com";
        EXPECT_EQ(mails.count(to), 1) << to.constData();
    }
    // The batch of mails went out and its answer was lost at least once: the server answered the try again
    // from what it kept.
    EXPECT_GT(relay->answersDropped(), dropped);
}

} // namespace
} // namespace nolt::test
