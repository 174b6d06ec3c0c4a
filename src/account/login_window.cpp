/*
 * Builds the Login window: an email field and a masked password field, a Remember Me box beside a
 * Forgot Password link, the server name with its Change button, and a row of Login, Register and
 * Quit. The window only lays out and names its controls. It adds two behaviours: a signal for a
 * double click on the server name, caught by an event filter on that label, and a close event that
 * becomes a click on Quit.
 */
#include "account/login_window.h"

#include "ui/widget_factory.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nolt {

LoginWindow::LoginWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Login"), QSize(204, 163), Frame::TitleOnly, parent)
{
    setObjectName(QStringLiteral("loginWindow"));
    m_ui.email = lineField(QStringLiteral("loginEmail"));
    m_ui.password = lineField(QStringLiteral("loginPassword"));
    m_ui.password->setEchoMode(QLineEdit::Password);
    m_ui.rememberMe = new QCheckBox(QStringLiteral("Remember &Me"));
    m_ui.rememberMe->setObjectName(QStringLiteral("loginRememberMe"));
    m_ui.forgotPassword = link(QStringLiteral("Forgot Password"), QStringLiteral("loginForgotPassword"));
    // The label starts with placeholder text; the window itself never writes a server name into
    // it.
    m_ui.serverName = new QLabel(QStringLiteral("-Error-"));
    m_ui.serverName->setObjectName(QStringLiteral("loginServerName"));
    // A QLabel has no double-click signal, so the window watches the label's events and
    // eventFilter turns a double click into serverNameDoubleClicked.
    m_ui.serverName->installEventFilter(this);
    keepRoomFor(*m_ui.serverName, QStringLiteral("Nolt Server (Default)"));
    m_ui.change = button(QStringLiteral("&Change"), QStringLiteral("loginChange"));
    m_ui.login = button(QStringLiteral("&Login"), QStringLiteral("loginLogin"));
    m_ui.registerButton = button(QStringLiteral("&Register"), QStringLiteral("loginRegister"));
    m_ui.quit = button(QStringLiteral("&Quit"), QStringLiteral("loginQuit"));

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 2);
    layout->addWidget(framed(QStringLiteral("Email"), m_ui.email));
    layout->addWidget(framed(QStringLiteral("Password"), m_ui.password));
    auto* remember = row({m_ui.rememberMe});
    remember->addStretch();
    remember->addWidget(m_ui.forgotPassword);
    layout->addLayout(remember);
    auto* server = row({new QLabel(QStringLiteral("Server:")), m_ui.serverName});
    // Stretch on index 1 lets the server name take the row's spare width, which pushes Change to
    // the right edge.
    server->setStretch(1, 1);
    server->addWidget(m_ui.change);
    layout->addLayout(server);
    layout->addLayout(row({m_ui.login, m_ui.registerButton, m_ui.quit}));
    fitToLayout();
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui.serverName && event->type() == QEvent::MouseButtonDblClick)
        emit serverNameDoubleClicked();
    // The event is always passed on, so the filter only observes and never swallows it.
    return SecondaryWindow::eventFilter(watched, event);
}

// The window asks for no close box, but a window manager that draws one anyway (openbox does) makes its
// close box the only way out that is not a login: it quits, as the window's own way out does.
void LoginWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; whatever handles the Quit click then decides what
    // happens.
    event->ignore();
    m_ui.quit->click();
}

} // namespace nolt
