/*
 * Test fixture that runs the whole console against a FakeServer and builds the server's text
 * answers and the exact request strings the console is expected to send. Its constructor registers
 * a getServerDetails answer naming "Test Server", so a test can show the login window straight
 * away. Accessors reach the account controller, the login controls and the settings through the
 * harness. showLogin and type drive the login window as a user would.
 */
#pragma once

#include "app_harness.h"

#include "account/account_controller.h"
#include "account/login_window.h"
#include "common/codec.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace nolt::test {

// The whole console against a FakeServer that answers server details; helpers for the login window.
class AccountFixture : public ::testing::Test
{
protected:
    AppHarness h;

    AccountFixture() { h.server.on(QStringLiteral("getServerDetails"), details("Test Server")); }

    // Builds a [SERVER] block of key=value lines. A non-empty connectPassword makes the console
    // ask for a server password, as the connect-password tests show.
    static QByteArray details(const QByteArray& name, const QByteArray& allow = "yes",
                              const QByteArray& connectPassword = {})
    {
        return "[SERVER]\nserverName=" + name + "\nallowRegistrations=" + allow +
               "\nconnectPassword=" + connectPassword + "\n";
    }
    // A first line of "yes" marks an accepted login. The [SERVER] block carries the message, where
    // "~|~" stands for a line break, and the version compared with the console's. [PROGRAMS] gives
    // one program per line.
    static QByteArray loginAnswer(const QByteArray& versionLine = "version=3.5\n",
                                  const QByteArray& programs = "program=Tool\nprogram=Other Tool\n")
    {
        return "yes\n[SERVER]\nserverMessage=Hello~|~World\n" + versionLine + "[PROGRAMS]\n" + programs;
    }
    static std::string checkLogin(const char* email, const char* password)
    {
        return std::string("&checkLogin=yes&username=") + QUrl::toPercentEncoding(email).toStdString() +
               "&password=" + md5Hex(QString::fromUtf8(password)).toStdString();
    }

    // The first line of the server details error, which names the server asked ("host:port").
    static QString detailsError(const QString& server)
    {
        return QStringLiteral("Error getting server details from %1. Please try changing the server or check "
                              "later.")
            .arg(server);
    }
    // The host:port form that detailsError names for the fake server.
    QString fakeServer() const { return QStringLiteral("127.0.0.1:%1").arg(h.server.port()); }

    AccountController& account() { return h.app->account(); }
    const LoginWindow::Controls& login() { return h.windows().login().ui(); }
    QSettings& settings() { return h.console->settings(); }

    // The main window is shown first, so the login window opens over it.
    void showLogin()
    {
        h.main().show();
        account().showLoginWindow();
    }
    void type(const QString& email, const QString& password, bool remember = false)
    {
        login().email->setText(email);
        login().password->setText(password);
        login().rememberMe->setChecked(remember);
    }
};

} // namespace nolt::test
