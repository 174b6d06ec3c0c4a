#pragma once

#include "fake_server.h"
#include "memory_secret_store.h"
#include "scripted_prompts.h"

#include "common/codec.h"
#include "service/transport.h"
#include "shell/application.h"
#include "shell/console.h"
#include "shell/main_window.h"
#include "shell/windows.h"

#include <QTemporaryDir>

#include <memory>

namespace nolt::test {

// The whole console against a FakeServer: real windows and controllers, scripted prompts, an in-memory
// keychain and a temporary config directory of its own. Header-only so the core tests need no widgets.
struct AppHarness
{
    FakeServer server;
    ScriptedPrompts prompts;
    MemorySecretStore secrets;
    QTemporaryDir configDir;
    Transport transport{TransportLimits{std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)}};
    std::unique_ptr<Console> console;
    std::unique_ptr<Application> app;

    static constexpr auto kAccount = "author@example.com";
    static constexpr auto kPassword = "secret";

    AppHarness()
    {
        console = std::make_unique<Console>(transport, prompts, secrets, configDir.path());
        console->session().serverUrl = server.url();
        app = std::make_unique<Application>(*console);
    }
    ~AppHarness()
    {
        app.reset();
        console.reset();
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
