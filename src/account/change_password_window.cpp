/*
 * Builds the Change Password window: three masked fields, each framed with its label, stacked
 * above a row holding Change and Cancel. Cancel is registered as the window's cancel button, and
 * the close box empties all three fields.
 */
#include "account/change_password_window.h"

#include "ui/widget_factory.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nolt {

namespace {

// Every field made here hides what is typed, so neither the old password nor the new ones are ever
// shown.
QLineEdit* passwordField(const QString& objectName)
{
    QLineEdit* field = lineField(objectName);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace

ChangePasswordWindow::ChangePasswordWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Change Password"), QSize(224, 158), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("changePasswordWindow"));
    m_ui.oldPassword = passwordField(QStringLiteral("oldPassword"));
    m_ui.newPassword = passwordField(QStringLiteral("newPassword"));
    m_ui.newPassword2 = passwordField(QStringLiteral("newPasswordAgain"));
    m_ui.change = button(QStringLiteral("&Change"), QStringLiteral("changePasswordChange"));
    m_ui.cancel = button(QStringLiteral("Ca&ncel"), QStringLiteral("changePasswordCancel"));
    setCancelButton(*m_ui.cancel);

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 1);
    layout->addWidget(framed(QStringLiteral("Old Password"), m_ui.oldPassword));
    layout->addWidget(framed(QStringLiteral("New Password"), m_ui.newPassword));
    layout->addWidget(framed(QStringLiteral("New Password (again)"), m_ui.newPassword2));
    layout->addLayout(row({m_ui.change, m_ui.cancel}, true));
    // The close box clears the fields as the Cancel path does, so no typed password stays in a
    // closed window.
    connect(this, &SecondaryWindow::closeBoxPressed, this, &ChangePasswordWindow::clearFields);
    fitToLayout();
}

void ChangePasswordWindow::clearFields()
{
    m_ui.oldPassword->clear();
    m_ui.newPassword->clear();
    m_ui.newPassword2->clear();
}

} // namespace nolt
