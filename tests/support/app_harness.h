#pragma once

#include "fake_server.h"
#include "memory_secret_store.h"
#include "scripted_prompts.h"

#include "common/codec.h"
#include "service/transport.h"
#include "app/application.h"
#include "ui/console.h"
#include "app/main_window.h"
#include "app/windows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace nolt::test {

// The whole console against a FakeServer: real windows and controllers, scripted prompts, an in-memory
// keychain and a temporary config directory of its own. Header-only so the core tests need no widgets.
//
// The feature tests run twice (see tests/gui/CMakeLists.txt): against a server of protocol 1, and, with
// NOLT_TEST_PROTOCOL=2, against one that announces protocol 2, where every command but the server details
// goes as a POST. The commands the server sees (FakeServer::requests) are the same in both runs, so the
// tests' expectations hold for both; each test then also checks the wire form of every exchange.
struct AppHarness
{
    FakeServer server;
    ScriptedPrompts prompts;
    MemorySecretStore secrets;
    QTemporaryDir configDir;
    Transport transport{TransportLimits{std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)}};
    std::unique_ptr<Console> console;
    std::unique_ptr<Application> app;
    // The pauses before a lost answer is asked for again: recorded, never waited, so no test hangs on the
    // clock. pauseCancelled makes each one end as the author's Cancel would.
    std::vector<std::chrono::milliseconds> pauses;
    bool pauseCancelled = false;

    static constexpr auto kAccount = "author@example.com";
    static constexpr auto kPassword = "secret";

    static int protocol() { return qEnvironmentVariableIntValue("NOLT_TEST_PROTOCOL") == 2 ? 2 : 1; }

    AppHarness()
    {
        server.advertiseProtocol(protocol());
        console = std::make_unique<Console>(transport, prompts, secrets, configDir.path());
        console->session().serverUrl = server.url();
        ServiceClient::Retries retries;
        retries.pause = [this](std::chrono::milliseconds delay) {
            pauses.push_back(delay);
            return !pauseCancelled;
        };
        console->service().setRetries(std::move(retries));
        app = std::make_unique<Application>(*console);
    }
    ~AppHarness()
    {
        app.reset();
        console.reset();
        // Only inside a test: the benchmarks use the harness too.
        if (::testing::UnitTest::GetInstance()->current_test_info())
            checkWireForms();
    }

    // Protocol 1: every exchange a GET. Protocol 2: every exchange a POST, but the server details, and no
    // request line (what a proxy logs) holds a credential, a backup password or any text of a command.
    void checkWireForms() const
    {
        for (const FakeServer::Exchange& e : server.exchanges()) {
            const std::string line = e.method + " " + e.target;
            const bool details = e.target.find("&getServerDetails=") != std::string::npos;
            if (server.advertisedProtocol() == 1 || details) {
                EXPECT_EQ(e.method, "GET") << line;
                continue;
            }
            EXPECT_EQ(e.method, "POST") << line;
            EXPECT_EQ(line.find("password="), std::string::npos) << line;
            EXPECT_EQ(line.find("backuppassword="), std::string::npos) << line;
            // Nothing of a command in the URL: no note, template or mail text either.
            EXPECT_EQ(e.target, "/NoltSystem/index.php?access=yes") << line;
        }
    }

    Windows& windows() const { return app->windows(); }
    MainWindow& main() const { return app->windows().main(); }

    // The state right after a successful login, without sending anything: session filled, main window
    // enabled and shown. Tests of the features start from here.
    void loggedIn()
    {
        Session& s = console->session();
        s.serverUrl = server.url();
        s.accountName = QString::fromLatin1(kAccount);
        s.password = QString::fromLatin1(kPassword);
        s.passwordDigest = md5Hex(s.password);
        // As the login's server details would have told it.
        s.protocol = server.advertisedProtocol();
        s.protocolServerUrl = server.url();
        s.batchCommands = server.advertisedBatchCommands();
        main().show();
        main().setEnabled(true);
        main().setConnected(true);
        main().setStatus(QStringLiteral("Ready."));
    }

    // "&username=...&password=..." as every logged-in request ends.
    static std::string credentials()
    {
        return std::string("&username=author%40example.com&password=") +
               md5Hex(QString::fromLatin1(kPassword)).toStdString();
    }
};

} // namespace nolt::test
