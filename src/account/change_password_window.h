#pragma once

#include "ui/secondary_window.h"

class QLineEdit;
class QPushButton;

namespace nolt {

// "Change Password". Its close box empties the three fields, so a second opening starts blank.
class ChangePasswordWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QLineEdit* oldPassword;  // oldPassword
        QLineEdit* newPassword;  // newPassword
        QLineEdit* newPassword2; // newPasswordAgain
        QPushButton* change;     // changePasswordChange
        QPushButton* cancel;     // changePasswordCancel
    };

    explicit ChangePasswordWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    void clearFields();

private:
    Controls m_ui{};
};

} // namespace nolt
