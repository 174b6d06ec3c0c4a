/*
 * Wires the main and login windows' shell-level signals and the Help menu's actions to prompts and
 * windows, and answers the quit question and Help > Integration. The constructor makes every
 * connection once. The About window is wired through whenBuilt(), because it is made only when
 * first asked for. showIntegration() asks the service for the server's details on every call, and
 * askToQuit() emits endProgram() only when the question is answered yes.
 */
#include "app/shell_controller.h"

#include "account/login_window.h"
#include "app/about_window.h"
#include "app/integration_window.h"
#include "app/main_window.h"
#include "app/windows.h"
#include "service/answers.h"
#include "ui/console.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace nolt {

// Each connection passes this as its context, so Qt drops it when the controller is destroyed.
ShellController::ShellController(Console& console, Windows& windows, QObject* parent)
    : QObject(parent), m_console(console), m_windows(windows)
{
    MainWindow& main = windows.main();
    connect(&main, &MainWindow::quitRequested, this, &ShellController::askToQuit);
    // Shows the whole stored message, not the one-line text cut to fit the frame.
    connect(&main, &MainWindow::readAllClicked, this, [this] {
        m_console.prompts().message(QStringLiteral("Server Message:\r") + m_windows.main().serverMessage());
    });
    connect(&main, &MainWindow::serverNameDoubleClicked, this, [this] {
        // Only while the main window is the one in use, as with every double click of the loop.
        if (m_windows.main().isEnabled())
            m_console.prompts().message(QStringLiteral("Server Name: ") + m_windows.main().serverName());
    });
    // Unlike the main window's handler, this one has no enabled check, and it reads the name from
    // the login window's label text.
    connect(&windows.login(), &LoginWindow::serverNameDoubleClicked, this, [this] {
        m_console.prompts().message(QStringLiteral("Server Name: ") +
                                    m_windows.login().ui().serverName->text());
    });
    connect(main.menus().website, &QAction::triggered, this,
            [this] { m_console.prompts().openUrl(QUrl(m_console.session().websiteUrl)); });
    connect(main.menus().integration, &QAction::triggered, this, &ShellController::showIntegration);
    connect(main.menus().about, &QAction::triggered, this,
            [this] { m_windows.rules().show(m_windows.about()); });
    // Close hides the About window through the rules instead of destroying it, so the same window
    // is reused on the next About.
    windows.lazy().about.whenBuilt([this](AboutWindow& about) {
        connect(about.ui().close, &QPushButton::clicked, this,
                [this] { m_windows.rules().hide(m_windows.about()); });
    });
}

void ShellController::showIntegration()
{
    // Asked afresh: the key may have changed since login, and an old server has none.
    const Session& session = m_console.session();
    const Answer answer = m_console.service().serverDetails(session.serverUrl);
    const ServerDetails details = ServerDetails::read(answer);
    // A failed request and a server that sends no key both leave publicKey empty, and both lead to
    // the same message.
    const QString publicKey = answer.arrived() ? details.publicKey : QString();
    if (publicKey.isEmpty()) {
        m_console.prompts().message(QStringLiteral("This server does not sign key checks."),
                                    Icon::Information);
        return;
    }
    // A new window is made on each call. With WA_DeleteOnClose it frees itself when closed, and
    // the main window is its parent.
    auto* window = new IntegrationWindow(
        {session.serverUrl, session.accountName, m_console.selection().programName, publicKey}, details.keyId,
        &m_windows.main());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void ShellController::askToQuit()
{
    // Only a true answer emits; No leaves the program running with nothing changed.
    if (m_console.prompts().ask(QStringLiteral("Are you sure you want to quit?"), Icon::Question))
        emit endProgram();
}

} // namespace nolt
