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
#include <QUrl>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace nolt::test {
namespace {

constexpr int kUsers = 60;

QString userName(int n)
{
    return QStringLiteral("U%1").arg(n, 3, 10, QLatin1Char('0'));
}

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
        throughRelayAsSet();
    }

    // The console talks to the server through the relay, whose answers the test drops as it set.
    void throughRelayAsSet()
    {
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

    // A protocol-2 POST straight to the server, past the relay, with the account's credentials.
    std::string postDirectly(const std::string& form)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60);
        const std::string body = form + "&username=author%40example.com&password=" +
                                 md5Hex(QString::fromLatin1(kPassword)).toStdString();
        auto result =
            client.Post("/NoltSystem/index.php?access=yes", body, "application/x-www-form-urlencoded");
        return result ? result->body : std::string("(no answer)");
    }

    static std::string percentEncoded(const std::string& text)
    {
        return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
    }

    // A send run to every user of "Tool", all of them ticked.
    void mailEveryone(int users)
    {
        selectProgram(QStringLiteral("Tool"));
        emit main().emailClicked(); // the user list's "Email" button, which wants a loaded user
        const EmailSenderWindow::Controls& composer = windows().emailSender().ui();
        ASSERT_EQ(composer.recipientModel->checkedRows().size(), users);
        composer.subject->setText(QStringLiteral("Hi %%NAME%%"));
        composer.send->setEnabled(true);
        composer.message->setPlainText(QStringLiteral("Hello"));
        QTest::mouseClick(composer.send, Qt::LeftButton);
    }

    // Each user U001... got exactly one mail, and no other user any (the account's own confirmation aside).
    void expectOneMailEach(int users)
    {
        const QByteArray mails = outbox();
        EXPECT_EQ(mails.count("\nTo: u"), users);
        for (int n = 1; n <= users; ++n) {
            const QByteArray to = "\nTo: " + userName(n).toLower().toUtf8() + "@example.com\n";
            EXPECT_EQ(mails.count(to), 1) << to.constData();
        }
    }

    QByteArray outbox() const
    {
        QFile file(dataDir.filePath(QStringLiteral("outbox.mbox")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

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
    mailEveryone(kUsers);
    EXPECT_EQ(prompts.messageTexts(), QStringList{"Email sent!"});
    expectOneMailEach(kUsers);
    // The batch of mails went out and its answer was lost at least once: the server answered the try again
    // from what it kept.
    EXPECT_GT(relay->answersDropped(), dropped);
}

// A restore and a 500-mail send run, each write's answer lost at random (half of them, from a fixed seed,
// never three tries of one write in a row so that each ends with the server's word): the restore reports
// what the server holds, and each recipient gets exactly one mail.
TEST_F(E2ELostAnswers, RestoreAndA500MailSendRunWithAnswersLostAtRandom)
{
    constexpr int kRecipients = 500;
    relay = std::make_unique<TcpRelay>(port);
    struct Chance
    {
        std::mt19937 random{25};
        std::mutex mutex;
        std::map<std::string, int> droppedInARow;
    };
    relay->setDropAnswer([this, chance = std::make_shared<Chance>()](const std::string& request) {
        if (!dropping || request.find("requestID") == std::string::npos)
            return false;
        std::lock_guard lock(chance->mutex);
        int& inARow = chance->droppedInARow[request];
        const bool drop = inARow < 2 && chance->random() % 2 == 0;
        inARow = drop ? inARow + 1 : 0;
        return drop;
    });
    throughRelayAsSet();
    registerAndLogIn();

    // The account's 500 users, made on the server directly: one batch of restore records.
    std::string form = "batch=yes&items=" + std::to_string(kRecipients + 1) + "&item1=" +
                       percentEncoded("backup=upload&restoreProgram=yes&programID=1&program=Tool&ban=No");
    for (int n = 1; n <= kRecipients; ++n)
        form +=
            "&item" + std::to_string(n + 1) + "=" +
            percentEncoded("backup=upload&restoreClient=yes&clientID=" + std::to_string(n) +
                           "&programID=1&name=" + userName(n).toStdString() +
                           "&email=" + userName(n).toLower().toStdString() +
                           "%40example.com&homephone=&cellphone=&address=&city=&state=&zip=&country=&notes=&"
                           "banned=No");
    ASSERT_EQ(postDirectly(form).substr(0, 10), "yes\n3\nyes\n");
    const QString backup = dataDir.filePath(QStringLiteral("before.ntsb"));
    prompts.clearRecord();
    prompts.saveFile(backup).cancelInput();
    main().menus().downloadBackup->trigger();
    ASSERT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("Backup downloaded.")});
    const std::string users = ask("&getClients=yes&program=Tool");

    dropping = true;
    prompts.clearRecord();
    prompts.openFile(backup).yes();
    main().menus().uploadBackup->trigger();
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("Backup was restored!")});
    EXPECT_EQ(ask("&getClients=yes&program=Tool"), users);
    const int droppedInRestore = relay->answersDropped();
    EXPECT_GT(droppedInRestore, 0);

    prompts.clearRecord();
    mailEveryone(kRecipients);
    EXPECT_EQ(prompts.messageTexts(), QStringList{"Email sent!"});
    expectOneMailEach(kRecipients);
    EXPECT_GT(relay->answersDropped(), droppedInRestore);
}

} // namespace
} // namespace nolt::test
