#pragma once

#include "memory_secret_store.h"
#include "scripted_prompts.h"

#include "account/account_controller.h"
#include "account/login_window.h"
#include "catalogue/program_frame.h"
#include "catalogue/user_list_panel.h"
#include "keys/ban_editor_window.h"
#include "keys/overuse_window.h"
#include "keys/reg_keys_tab.h"
#include "service/transport.h"
#include "app/application.h"
#include "ui/console.h"
#include "app/main_window.h"
#include "ui/placeholder_field.h"
#include "app/windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <httplib.h>

#include <gtest/gtest.h>

#include <memory>

namespace nolt::test {

// The whole console (real windows, controllers and libcurl transport) against a real nolt-server started on
// a free loopback port with a database of its own. Prompts are scripted; everything else is the product.
class E2E : public ::testing::Test
{
protected:
    static constexpr auto kAccount = "author@example.com";
    static constexpr auto kPassword = "s3cret pass";

    QTemporaryDir dataDir;
    QProcess server;
    QString serverUrl; // http://127.0.0.1:<port>/NoltSystem/index.php?access=yes
    int port = 0;

    ScriptedPrompts prompts;
    MemorySecretStore secrets;
    QTemporaryDir configDir;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<Console> console;
    std::unique_ptr<Application> app;

    void SetUp() override
    {
        ASSERT_TRUE(dataDir.isValid());
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start(QStringLiteral(NOLT_SERVER_PATH),
                     {"--address", "127.0.0.1", "--port", "0", "--database", dataDir.filePath("nolt.db"),
                      "--outbox", dataDir.filePath("outbox.mbox"), "--registrations", "open",
                      "--trust-forwarded-for", "--server-name", "E2E Server", "--threads", "4",
                      // A fresh account's mail quota would cut the suite's runs; the quotas have tests of
                      // their own.
                      "--quota-new-account-mails-per-hour", "0", "--quota-new-account-mails-per-day", "0"});
        ASSERT_TRUE(server.waitForStarted(10000)) << server.errorString().toStdString();
        const QRegularExpression listening(
            QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+)\\S*\\?access=yes)"));
        QByteArray printed;
        QRegularExpressionMatch match;
        while (!(match = listening.match(QString::fromUtf8(printed))).hasMatch()) {
            ASSERT_TRUE(server.waitForReadyRead(15000))
                << "nolt-server printed no address: " << printed.toStdString()
                << server.readAllStandardError().toStdString();
            printed += server.readAllStandardOutput();
        }
        serverUrl = match.captured(1);
        port = match.captured(2).toInt();

        transport = std::make_unique<Transport>(
            TransportLimits{std::chrono::milliseconds(10000), std::chrono::milliseconds(30000)});
        console = std::make_unique<Console>(*transport, prompts, secrets, configDir.path());
        console->session().serverUrl = serverUrl;
        app = std::make_unique<Application>(*console);
    }

    void TearDown() override
    {
        EXPECT_TRUE(prompts.exhausted()) << "unused scripted answers";
        prompts.discardUnused();
        app.reset();
        console.reset();
        // The console's idle keep-alive connection would hold the server's shutdown until it times out.
        transport.reset();
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(10000)) {
                server.kill();
                server.waitForFinished(5000);
            }
            EXPECT_EQ(server.exitStatus(), QProcess::NormalExit)
                << server.readAllStandardError().toStdString();
        }
    }

    Windows& windows() const { return app->windows(); }
    MainWindow& main() const { return app->windows().main(); }
    const LoginWindow::Controls& login() const { return windows().login().ui(); }
    const ProgramFrame::Controls& programFrame() const { return main().programFrame().ui(); }
    const UserListPanel::Controls& userPanel() const { return main().userList().ui(); }
    const RegKeysTab::Controls& keysTab() const { return main().regKeys().ui(); }
    const BanEditorWindow::Controls& banEditor() const { return windows().banEditor().ui(); }
    const OveruseWindow::Controls& overuse() const { return windows().overuse().ui(); }

    static bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

    // The login window as the console shows it at start, with these fields typed.
    void showLogin(const QString& email, const QString& password)
    {
        main().show();
        app->account().showLoginWindow();
        login().email->setText(email);
        login().password->setText(password);
        login().rememberMe->setChecked(false);
    }

    // The account may mail only once its address is confirmed: follow the link the server mailed, as its
    // owner would in a browser.
    void confirmAddress()
    {
        QFile outbox(dataDir.filePath(QStringLiteral("outbox.mbox")));
        ASSERT_TRUE(outbox.open(QIODevice::ReadOnly));
        const QRegularExpression link(QStringLiteral("http://\\S*confirmAccount=yes&token=[A-Za-z0-9_-]+"));
        // The mail's body is quoted-printable: undo its soft line breaks and "=XX" escapes.
        QByteArray text = outbox.readAll();
        text.replace("=\n", "");
        QByteArray decoded;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '=' && i + 2 < text.size()) {
                decoded += QByteArray::fromHex(text.mid(i + 1, 2));
                i += 2;
            } else {
                decoded += text[i];
            }
        }
        const QRegularExpressionMatch found = link.match(QString::fromUtf8(decoded));
        ASSERT_TRUE(found.hasMatch()) << "no confirmation link in the outbox";
        QProcess browser;
        browser.start(QStringLiteral("curl"), {QStringLiteral("-sS"), found.captured(0)});
        ASSERT_TRUE(browser.waitForFinished(15000));
        ASSERT_NE(browser.readAllStandardOutput().indexOf("Address confirmed"), -1);
    }

    // Register (answering its question) and log in, through the login window.
    void registerAndLogIn()
    {
        showLogin(QString::fromLatin1(kAccount), QString::fromLatin1(kPassword));
        prompts.yes();
        login().registerButton->click();
        ASSERT_FALSE(prompts.messages().empty());
        ASSERT_EQ(
            prompts.messages().back().text,
            QStringLiteral("Thank you! You have registered:\rEmail: author@example.com\rYou may now login."));
        confirmAddress();
        login().login->click();
        ASSERT_TRUE(main().isEnabled()) << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
        // The console processes events while it waits for the server, so the hidden login window may still
        // hold the activation; the main window counts as active only once it really is.
        QDeadlineTimer deadline(10000);
        while (QApplication::activeWindow() != &main() && !deadline.hasExpired()) {
            main().activateWindow();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_EQ(QApplication::activeWindow(), &main());
        prompts.clearRecord();
    }

    void addProgram(const QString& name)
    {
        PlaceholderField& field = *programFrame().newProgram;
        field.setFocus();
        QTest::keyClicks(&field, name);
        QTest::mouseClick(programFrame().add, Qt::LeftButton);
    }

    // As the author picks an entry of the program drop-down.
    void selectProgram(const QString& name)
    {
        QComboBox& programs = *programFrame().programs;
        const int row = programs.findText(name);
        ASSERT_GE(row, 0) << name.toStdString();
        programs.setCurrentIndex(row);
        emit programs.activated(row);
    }

    // As the author clicks a user in the list.
    void selectUser(const QString& name)
    {
        QListView& view = *userPanel().users;
        const QModelIndexList found =
            view.model()->match(view.model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        view.selectionModel()->select(found.front(), QItemSelectionModel::ClearAndSelect);
        ASSERT_TRUE(waitUntil([&] { return console->selection().loadedClientId > 0; }));
    }

    void addUser(const QString& name)
    {
        prompts.input(name);
        QTest::mouseClick(userPanel().add, Qt::LeftButton);
    }

    void addKey(const QString& key)
    {
        keysTab().newKey->setText(key);
        QTest::mouseClick(keysTab().addKey, Qt::LeftButton);
    }

    // Selects the key row with this text; its IP records load.
    void selectKey(const QString& key)
    {
        QTreeWidget& keys = *keysTab().keys;
        const QList<QTreeWidgetItem*> rows = keys.findItems(key, Qt::MatchExactly, 0);
        ASSERT_EQ(rows.size(), 1) << key.toStdString();
        keys.setCurrentItem(rows.front());
        ASSERT_TRUE(waitUntil([&] { return keysTab().selectedKey->text() == key; }));
    }

    // Register, log in, add program "Tool", user "Ann" with key "KEY-1", all through the console.
    void buildCatalogue()
    {
        registerAndLogIn();
        addProgram(QStringLiteral("Tool"));
        selectProgram(QStringLiteral("Tool"));
        addUser(QStringLiteral("Ann"));
        ASSERT_EQ(main().userList().selectedName(), QStringLiteral("Ann"));
        addKey(QStringLiteral("KEY-1"));
        ASSERT_EQ(keysTab().keys->topLevelItemCount(), 1);
        ASSERT_TRUE(prompts.messages().empty())
            << prompts.messageTexts().join(QLatin1Char('|')).toStdString();
    }

    // A released program's key check, sent as plain HTTP from the address `ip` (through X-Forwarded-For).
    std::string checkKey(const std::string& ip, const std::string& winUser, const std::string& key = "KEY-1")
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(10);
        client.set_read_timeout(30);
        const std::string target =
            "/NoltSystem/index.php?checkKey=yes&account=author%40example.com&program=Tool&key=" + key +
            "&winUsername=" + winUser;
        auto result = client.Get(target, httplib::Headers{{"X-Forwarded-For", ip}});
        if (!result)
            return "(no answer)";
        EXPECT_EQ(result->status, 200);
        return result->body;
    }

    static std::string allowed() { return "yes\n[CHECK]\nresult=ok\nexpirationDate=0\n"; }
    static std::string refused(const char* reason)
    {
        return std::string("no\n[CHECK]\nresult=") + reason + "\n";
    }

    // Key checks from 10.0.0.1 .. 10.0.0.5, Windows users win1 .. win5.
    void checkFromFiveIps()
    {
        for (int i = 1; i <= 5; ++i)
            ASSERT_EQ(checkKey("10.0.0." + std::to_string(i), "win" + std::to_string(i)), allowed()) << i;
    }

    static QStringList rowTexts(const QTreeWidgetItem* item)
    {
        QStringList cells;
        for (int column = 0; column < item->columnCount(); ++column)
            cells << item->text(column);
        return cells;
    }
    static std::vector<QStringList> rows(const QTreeWidget& tree)
    {
        std::vector<QStringList> out;
        for (int row = 0; row < tree.topLevelItemCount(); ++row)
            out.push_back(rowTexts(tree.topLevelItem(row)));
        return out;
    }
};

} // namespace nolt::test
