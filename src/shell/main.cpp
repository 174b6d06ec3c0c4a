/*
 * Starts the program: sets up the application and its look, builds the transport, prompts, secret
 * store and console, then hands control to Application until it emits endProgram.
 */
#include "account/keychain_secret_store.h"
#include "common/session.h"
#include "service/transport.h"
#include "shell/application.h"
#include "shell/console.h"
#include "shell/console_look.h"
#include "shell/main_window.h"
#include "shell/qt_prompts.h"
#include "shell/windows.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Applied right after QApplication exists and before any window is built, so every window is
    // laid out at the 8-point size.
    nolt::applyConsoleLook(app);
    QApplication::setApplicationName(QStringLiteral("nolt-system"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(nolt::kProgramTitle));
    QApplication::setApplicationVersion(QString::fromLatin1(nolt::kProgramVersion));
    // The main window's close box asks first; the program ends only through Application::endProgram.
    QApplication::setQuitOnLastWindowClosed(false);

    nolt::Transport transport;
    nolt::QtPrompts prompts;
    nolt::KeychainSecretStore secrets;
    // AppConfigLocation depends on the application name set above, so the console must be built
    // after that call.
    nolt::Console console(transport, prompts, secrets,
                          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));

    nolt::Application application(console);
    prompts.setParent(&application.windows().main());
    // Ending the event loop with status 0 makes app.exec() below return; with quit-on-last-window
    // off, this is the only way out.
    QObject::connect(&application, &nolt::Application::endProgram, &app, [] { QCoreApplication::exit(0); });

    application.start();
    return app.exec();
}
