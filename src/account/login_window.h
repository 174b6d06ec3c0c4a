#pragma once

#include "ui/secondary_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nolt {

// "Login": layout only; the account feature drives it. Title bar only: the author leaves it through
// "Login" or "Quit".
class LoginWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QLineEdit* email;            // loginEmail
        QLineEdit* password;         // loginPassword
        QCheckBox* rememberMe;       // loginRememberMe
        QLabel* forgotPassword;      // loginForgotPassword (link)
        QLabel* serverName;          // loginServerName
        QPushButton* change;         // loginChange
        QPushButton* login;          // loginLogin
        QPushButton* registerButton; // loginRegister
        QPushButton* quit;           // loginQuit
    };

    explicit LoginWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

signals:
    // A double click over the server name text.
    void serverNameDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Controls m_ui{};
};

} // namespace nolt
