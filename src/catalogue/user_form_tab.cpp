/*
 * Builds the user record form: one editor per entry of kUserFields, a combo box for Yes/No fields
 * and a line field for the rest, kept in m_editors in table order, so entry i of values() and
 * setValues() is field i. The named pointers in ui() are looked up from that list by wire name,
 * and the fields past kProtocolUserFields start hidden until showKeptFields asks the service which
 * it keeps. The notes area is a stack of a read-only view and an editor switched by
 * setNotesEditing, and the Options and Send Email menus are built here for others to connect.
 */
#include "catalogue/user_form_tab.h"

#include "service/service_client.h"
#include "service/user_fields.h"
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
    // Order matters: layOut() needs the editors, and the hiding below goes through each editor's
    // parent widget.
    buildEditors();
    layOut();
    // Fields past the protocol's own start hidden together with their parent widget;
    // showKeptFields later shows those the service keeps.
    for (std::size_t i = kProtocolUserFields; i < kUserFields.size(); ++i)
        m_editors.at(qsizetype(i))->parentWidget()->hide();
    setNotesEditing(false);
    buildMenus();
}

void UserFormTab::buildEditors()
{
    // One editor per field of the record, named after it; layOut() places them.
    for (const UserField& field : kUserFields) {
        const QString name = QStringLiteral("user") + QLatin1String(field.objectName);
        if (field.editor == FieldEditor::YesNo) {
            auto* choice = new QComboBox;
            choice->setObjectName(name);
            fillYesNoChoices(*choice);
            m_editors.append(choice);
        } else {
            m_editors.append(lineField(name));
        }
    }
    // The cast takes these wire names to be line fields; editorOf finds each one by its index in
    // kUserFields.
    const auto line = [this](const char* wire) { return static_cast<QLineEdit*>(editorOf(wire)); };
    m_ui.name = line("name");
    m_ui.email = line("email");
    m_ui.sendEmail = link(QStringLiteral("Send Email"), QStringLiteral("userSendEmail"));
    m_ui.homePhone = line("homephone");
    m_ui.lookUp = link(QStringLiteral("Look Up"), QStringLiteral("userLookUp"));
    m_ui.cellPhone = line("cellphone");
    m_ui.address = line("address");
    m_ui.city = line("city");
    m_ui.state = line("state");
    m_ui.zip = line("zip");
    m_ui.country = line("country");
    m_ui.ban = static_cast<QComboBox*>(editorOf("banned"));
    m_ui.save = button(QStringLiteral("&Save"), QStringLiteral("userSave"));
    m_ui.options = button(QStringLiteral("O&ptions"), QStringLiteral("userOptions"));
    m_ui.notesText = new QPlainTextEdit;
    m_ui.notesText->setObjectName(QStringLiteral("notesText"));
    m_ui.notesText->setReadOnly(true);
    m_ui.notesText->setToolTip(QStringLiteral("Double click to edit notes"));
    // The filter sits on the viewport, where mouse events arrive, so eventFilter can turn a double
    // click into notesDoubleClicked.
    m_ui.notesText->viewport()->installEventFilter(this);
    m_ui.notesEditor = new QPlainTextEdit;
    m_ui.notesEditor->setObjectName(QStringLiteral("notesEditor"));
    m_ui.notesEditor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Inside a stack, the frame's title does not reach them.
    m_ui.notesText->setAccessibleName(QStringLiteral("Notes"));
    m_ui.notesEditor->setAccessibleName(QStringLiteral("Notes"));
    // Page 0 is the read-only view and page 1 the editor; setNotesEditing and notesEditing rely on
    // this order.
    m_ui.notesStack = new QStackedWidget;
    m_ui.notesStack->addWidget(m_ui.notesText);
    m_ui.notesStack->addWidget(m_ui.notesEditor);
    m_ui.notesEdit = button(QStringLiteral("Ed&it"), QStringLiteral("notesEdit"));
    m_ui.notesSave = button(QStringLiteral("Sa&ve"), QStringLiteral("notesSave"));
}

void UserFormTab::layOut()
{
    auto* email = new QHBoxLayout;
    email->addWidget(m_ui.email, 1);
    email->addWidget(m_ui.sendEmail);
    auto* home = new QHBoxLayout;
    home->addWidget(m_ui.homePhone, 1);
    home->addWidget(m_ui.lookUp);

    // A field's frame carries its caption from the table.
    const auto frame = [](const char* wire, auto* inside) {
        return framed(QString::fromLatin1(kUserFields[std::size_t(userFieldIndex(wire))].caption), inside);
    };
    auto* contact = new QGridLayout;
    contact->addWidget(frame("homephone", home), 0, 0);
    contact->addWidget(frame("cellphone", m_ui.cellPhone), 0, 1);
    contact->addWidget(frame("address", m_ui.address), 1, 0, 1, 2);
    contact->addWidget(frame("city", m_ui.city), 2, 0);
    contact->addWidget(frame("state", m_ui.state), 2, 1);
    contact->addWidget(frame("zip", m_ui.zip), 3, 0);
    contact->addWidget(frame("country", m_ui.country), 3, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(frame("name", m_ui.name));
    left->addWidget(frame("email", email));
    left->addWidget(framed(QStringLiteral("Contact Information"), contact));
    left->addStretch();
    left->addLayout(row({m_ui.save, m_ui.options}, true));

    auto* notes = new QVBoxLayout;
    notes->addWidget(m_ui.notesStack, 1);
    notes->addLayout(row({m_ui.notesSave, m_ui.notesEdit}, true));
    auto* other = new QVBoxLayout;
    other->addWidget(frame("banned", m_ui.ban));
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(framed(QStringLiteral("Notes"), notes), 1);
    right->addWidget(framed(QStringLiteral("Other"), other));

    auto* layout = new QHBoxLayout(this);
    compact(*layout, 4, 4);
    // Stretch 3 to 2 gives the fields column three fifths of the spare width and the notes column
    // two fifths.
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);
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
    // One item per copied field, in the table's order.
    for (const UserField& field : kUserFields)
        if (field.copyLabel)
            m_options.pastes.append(m_options.paste->addAction(QString::fromLatin1(field.pasteItem)));

    m_sendEmail.menu = new QMenu(this);
    m_sendEmail.menu->setObjectName(QStringLiteral("sendEmailMenu"));
    m_sendEmail.sendEmail = m_sendEmail.menu->addAction(QStringLiteral("&Send Email"));
    m_sendEmail.menu->addSeparator();
    m_sendEmail.useExternal = m_sendEmail.menu->addAction(QStringLiteral("&Use External Program"));
}

QWidget* UserFormTab::editorOf(const char* wire) const
{
    // userFieldIndex gives the wire name's position in kUserFields, which is also its position in
    // m_editors.
    return m_editors.at(userFieldIndex(wire));
}

QList<QLineEdit*> UserFormTab::lineFields() const
{
    QList<QLineEdit*> lines;
    for (QWidget* editor : m_editors)
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            lines.append(line);
    return lines;
}

QList<QLineEdit*> UserFormTab::contactFields() const
{
    QList<QLineEdit*> shown = lineFields();
    // isVisibleTo keeps only fields shown within the form, leaving out hidden extra fields,
    // whether or not the form itself is on screen.
    shown.removeIf([this](const QLineEdit* line) { return !line->isVisibleTo(this); });
    return shown;
}

QList<QLineEdit*> UserFormTab::copiedFields() const
{
    QList<QLineEdit*> copied;
    // Each field with a copy label is taken as a line field; the order matches
    // UserCopiedWindow::fields(), which walks the same table.
    for (std::size_t i = 0; i < kUserFields.size(); ++i)
        if (kUserFields[i].copyLabel)
            copied.append(static_cast<QLineEdit*>(m_editors.at(qsizetype(i))));
    return copied;
}

QStringList UserFormTab::values() const
{
    QStringList values;
    // One entry per editor in table order: a combo box gives its current text, any other editor is
    // read as a line field.
    for (QWidget* editor : m_editors) {
        if (auto* choice = qobject_cast<QComboBox*>(editor))
            values.append(choice->currentText());
        else
            values.append(static_cast<QLineEdit*>(editor)->text());
    }
    return values;
}

void UserFormTab::showKeptFields(const ServiceClient& service)
{
    for (std::size_t i = kProtocolUserFields; i < kUserFields.size(); ++i)
        m_editors.at(qsizetype(i))->parentWidget()->setVisible(service.keepsUserField(kUserFields[i]));
}

void UserFormTab::setValues(const QStringList& values)
{
    // The list is kept as m_loaded; value(i) gives an empty string past its end, so a short list
    // clears the remaining fields.
    m_loaded = values;
    for (qsizetype i = 0; i < m_editors.size(); ++i) {
        if (auto* choice = qobject_cast<QComboBox*>(m_editors.at(i)))
            selectChoice(*choice, values.value(i));
        else
            static_cast<QLineEdit*>(m_editors.at(i))->setText(values.value(i));
    }
}

void UserFormTab::setNotesEditing(bool editing)
{
    // Page 1 shows the editor; Save appears only while editing, and the Edit button becomes Cancel
    // with its own mnemonic.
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
    // Returning the base result passes the event on, so the viewport still gets the double click
    // after the signal.
    return QWidget::eventFilter(watched, event);
}

} // namespace nolt
