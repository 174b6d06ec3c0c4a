#include "catalogue/user_form_tab.h"

#include "ui/widget_factory.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nolt {

UserFormTab::UserFormTab(QWidget* parent) : QWidget(parent)
{
    m_ui.name = lineField(QStringLiteral("userName"));
    m_ui.email = lineField(QStringLiteral("userEmail"));
    m_ui.sendEmail = link(QStringLiteral("Send Email"), QStringLiteral("userSendEmail"));
    m_ui.homePhone = lineField(QStringLiteral("userHomePhone"));
    m_ui.lookUp = link(QStringLiteral("Look Up"), QStringLiteral("userLookUp"));
    m_ui.cellPhone = lineField(QStringLiteral("userCellPhone"));
    m_ui.address = lineField(QStringLiteral("userAddress"));
    m_ui.city = lineField(QStringLiteral("userCity"));
    m_ui.state = lineField(QStringLiteral("userState"));
    m_ui.zip = lineField(QStringLiteral("userZip"));
    m_ui.country = lineField(QStringLiteral("userCountry"));
    m_ui.save = button(QStringLiteral("&Save"), QStringLiteral("userSave"));
    m_ui.options = button(QStringLiteral("O&ptions"), QStringLiteral("userOptions"));
    m_ui.notesText = new QPlainTextEdit;
    m_ui.notesText->setObjectName(QStringLiteral("notesText"));
    m_ui.notesText->setReadOnly(true);
    m_ui.notesText->setToolTip(QStringLiteral("Double click to edit notes"));
    m_ui.notesText->viewport()->installEventFilter(this);
    m_ui.notesEditor = new QPlainTextEdit;
    m_ui.notesEditor->setObjectName(QStringLiteral("notesEditor"));
    m_ui.notesEditor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Inside a stack, the frame's title does not reach them.
    m_ui.notesText->setAccessibleName(QStringLiteral("Notes"));
    m_ui.notesEditor->setAccessibleName(QStringLiteral("Notes"));
    m_ui.notesStack = new QStackedWidget;
    m_ui.notesStack->addWidget(m_ui.notesText);
    m_ui.notesStack->addWidget(m_ui.notesEditor);
    m_ui.notesEdit = button(QStringLiteral("Ed&it"), QStringLiteral("notesEdit"));
    m_ui.notesSave = button(QStringLiteral("Sa&ve"), QStringLiteral("notesSave"));
    m_ui.ban = new QComboBox;
    m_ui.ban->setObjectName(QStringLiteral("userBan"));
    fillYesNoChoices(*m_ui.ban);

    auto* email = new QHBoxLayout;
    email->addWidget(m_ui.email, 1);
    email->addWidget(m_ui.sendEmail);
    auto* home = new QHBoxLayout;
    home->addWidget(m_ui.homePhone, 1);
    home->addWidget(m_ui.lookUp);

    auto* contact = new QGridLayout;
    contact->addWidget(framed(QStringLiteral("Home Phone"), home), 0, 0);
    contact->addWidget(framed(QStringLiteral("Cell Phone"), m_ui.cellPhone), 0, 1);
    contact->addWidget(framed(QStringLiteral("Address"), m_ui.address), 1, 0, 1, 2);
    contact->addWidget(framed(QStringLiteral("City"), m_ui.city), 2, 0);
    contact->addWidget(framed(QStringLiteral("State/Providence"), m_ui.state), 2, 1);
    contact->addWidget(framed(QStringLiteral("Zip/Postal Code"), m_ui.zip), 3, 0);
    contact->addWidget(framed(QStringLiteral("Country"), m_ui.country), 3, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(framed(QStringLiteral("Name"), m_ui.name));
    left->addWidget(framed(QStringLiteral("Email"), email));
    left->addWidget(framed(QStringLiteral("Contact Information"), contact));
    left->addStretch();
    left->addLayout(row({m_ui.save, m_ui.options}, true));

    auto* notes = new QVBoxLayout;
    notes->addWidget(m_ui.notesStack, 1);
    notes->addLayout(row({m_ui.notesSave, m_ui.notesEdit}, true));
    auto* other = new QVBoxLayout;
    other->addWidget(framed(QStringLiteral("Ban User"), m_ui.ban));
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(framed(QStringLiteral("Notes"), notes), 1);
    right->addWidget(framed(QStringLiteral("Other"), other));

    auto* layout = new QHBoxLayout(this);
    compact(*layout, 4, 4);
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);

    setNotesEditing(false);
    buildMenus();
}

void UserFormTab::buildMenus()
{
    m_options.menu = new QMenu(this);
    m_options.menu->setObjectName(QStringLiteral("optionsMenu"));
    m_options.editNotes = m_options.menu->addAction(QStringLiteral("&Edit Notes"));
    m_options.menu->addSeparator();
    m_options.copyAll = m_options.menu->addAction(QStringLiteral("&Copy All"));
    m_options.editCopied = m_options.menu->addAction(QStringLiteral("Edit C&opied"));
    m_options.paste = m_options.menu->addMenu(QStringLiteral("&Paste"));
    m_options.pasteAll = m_options.paste->addAction(QStringLiteral("Paste &All"));
    m_options.paste->addSeparator();
    m_options.pasteEmail = m_options.paste->addAction(QStringLiteral("Paste &Email"));
    m_options.pasteHomePhone = m_options.paste->addAction(QStringLiteral("Paste &Home Phone"));
    m_options.pasteCellPhone = m_options.paste->addAction(QStringLiteral("Paste Ce&ll Phone"));
    m_options.pasteAddress = m_options.paste->addAction(QStringLiteral("Paste A&ddress"));
    m_options.pasteCity = m_options.paste->addAction(QStringLiteral("Paste C&ity"));
    m_options.pasteState = m_options.paste->addAction(QStringLiteral("Paste &State"));
    m_options.pasteZip = m_options.paste->addAction(QStringLiteral("Paste &Zip"));
    m_options.pasteCountry = m_options.paste->addAction(QStringLiteral("Paste Co&untry"));

    m_sendEmail.menu = new QMenu(this);
    m_sendEmail.menu->setObjectName(QStringLiteral("sendEmailMenu"));
    m_sendEmail.sendEmail = m_sendEmail.menu->addAction(QStringLiteral("&Send Email"));
    m_sendEmail.menu->addSeparator();
    m_sendEmail.useExternal = m_sendEmail.menu->addAction(QStringLiteral("&Use External Program"));
}

QList<QLineEdit*> UserFormTab::contactFields() const
{
    return {m_ui.name, m_ui.email, m_ui.homePhone, m_ui.cellPhone, m_ui.address,
            m_ui.city, m_ui.state, m_ui.zip,       m_ui.country};
}

void UserFormTab::setNotesEditing(bool editing)
{
    m_ui.notesStack->setCurrentIndex(editing ? 1 : 0);
    m_ui.notesSave->setVisible(editing);
    m_ui.notesEdit->setText(editing ? QStringLiteral("&Cancel") : QStringLiteral("Ed&it"));
}

bool UserFormTab::notesEditing() const
{
    return m_ui.notesStack->currentIndex() == 1;
}

bool UserFormTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui.notesText->viewport() && event->type() == QEvent::MouseButtonDblClick)
        emit notesDoubleClicked();
    return QWidget::eventFilter(watched, event);
}

} // namespace nolt
