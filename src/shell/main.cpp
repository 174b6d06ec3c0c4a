#include "account/login_window.h"
#include "common/session.h"
#include "service/transport.h"
#include "shell/console.h"
#include "shell/main_window.h"
#include "shell/null_secret_store.h"
#include "shell/qt_prompts.h"
#include "shell/shell_controller.h"
#include "shell/window_rules.h"
#include "shell/windows.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nolt-system"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(nolt::kProgramTitle));
    QApplication::setApplicationVersion(QString::fromLatin1(nolt::kProgramVersion));
    // The main window's close box asks first; the program ends only through ShellController::endProgram.
    QApplication::setQuitOnLastWindowClosed(false);

    nolt::Transport transport;
    nolt::QtPrompts prompts;
    nolt::NullSecretStore secrets;
    nolt::Console console(transport, prompts, secrets,
                          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));

    nolt::Windows windows;
    prompts.setParent(&windows.main());
    nolt::ShellController shell(console, windows);
    QObject::connect(&shell, &nolt::ShellController::endProgram, &app, [] { QCoreApplication::exit(0); });

    windows.resetToLoggedOut();
    windows.main().show();
    windows.rules().show(windows.login());
    return app.exec();
}
