#include "account/keychain_secret_store.h"
#include "common/session.h"
#include "service/transport.h"
#include "app/application.h"
#include "ui/console.h"
#include "app/main_window.h"
#include "ui/qt_prompts.h"
#include "app/windows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>

#include <cstdio>
#include <optional>

namespace {

const char* const kUsage = "Usage: nolt-system [options]\n"
                           "The desktop console of a Nolt registration-key server.\n"
                           "\n"
                           "Options:\n"
                           "  -h, --help     show this text\n"
                           "  -v, --version  show the version\n";

// Answers --help and --version before any QApplication exists: QApplication needs a display and
// aborts without one, and a terminal question must never open a window. An exit code means the
// program ends here.
std::optional<int> answerCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    QString refusal;
    if (!parser.parse(arguments))
        refusal = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        refusal = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    if (!refusal.isEmpty()) {
        std::fprintf(stderr, "nolt-system: %s\n%s", qPrintable(refusal), kUsage);
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("nolt-system %s\n", nolt::kProductVersion);
        return 0;
    }
    return std::nullopt;
}

QIcon programIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("nolt-system"));
    if (!icon.isNull())
        return icon;
    // Without an icon theme (or unpacked outside /usr) the installed sizes still sit beside the program.
    const QDir hicolor(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons/hicolor"));
    const QStringList sizes = hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& size : sizes) {
        const QString file = hicolor.filePath(size + QStringLiteral("/apps/nolt-system.png"));
        if (QFile::exists(file))
            icon.addFile(file);
    }
    return icon;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const auto exitCode = answerCommandLine(argc, argv))
        return *exitCode;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nolt-system"));
    // No display name: the platform would append it to every caption ("Nolt System - About/Credits —
    // Nolt System"); the windows' own captions already say what they belong to.
    QApplication::setApplicationVersion(nolt::productVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("nolt-system"));
    QApplication::setWindowIcon(programIcon());
    // The main window's close box asks first; the program ends only through Application::endProgram.
    QApplication::setQuitOnLastWindowClosed(false);

    nolt::Transport transport;
    nolt::QtPrompts prompts;
    nolt::KeychainSecretStore secrets;
    nolt::Console console(transport, prompts, secrets,
                          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));

    nolt::Application application(console);
    prompts.setParent(&application.windows().main());
    QObject::connect(&application, &nolt::Application::endProgram, &app, [] { QCoreApplication::exit(0); });

    application.start();
    return app.exec();
}
