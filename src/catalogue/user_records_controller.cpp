/*
 * Drives the user side of the catalogue window: it wires the user list, the user form, its two
 * pop-up menus and two window shortcuts to the service. A selection, a search edit or a Refresh
 * leads to loadUserRecord(), which fetches the record for the current program, fills the form,
 * records the loaded ids in the console's selection and emits userRecordLoaded for the key list
 * and composer. Add, delete and save send their command, then emit programReloadNeeded and reload
 * and reselect the user by name. The shared Selection::recordSaved flag is cleared by any typed
 * edit or paste and set after a load or save; sending e-mail requires it. It also serves as the
 * console's UserRecordReader, answering from requests asked ahead where it can.
 */
#include "catalogue/user_records_controller.h"

#include "catalogue/notes_controller.h"
#include "catalogue/program_frame.h"
#include "catalogue/user_copied_window.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"
#include "common/text.h"
#include "service/user_record.h"
#include "ui/console.h"
#include "ui/list_selection.h"
#include "ui/main_frame.h"
#include "ui/placeholder_field.h"
#include "ui/prompts.h"
#include "ui/widget_factory.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringListModel>
#include <QUrl>
#include <QUrlQuery>

namespace nolt {

namespace {

// Paste index meaning every copied field; it cannot clash with a real index, which starts at 0.
constexpr int kPasteAll = -1;

} // namespace

// m_ahead is built on the console's service, so requests asked ahead go through the same
// connection as direct fetches.
UserRecordsController::UserRecordsController(Console& console, const CatalogueFrame& frame,
                                             NotesController& notes, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame), m_notes(notes), m_ahead(console.service())
{
    const UserListPanel::Controls& list = m_frame.userList.ui();
    const UserFormTab& form = m_frame.userForm;

    // Any selection change loads the picked user; a change to no selection is ignored in
    // onUserSelected().
    connect(list.users->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &UserRecordsController::onUserSelected);
    // textEdited only: the placeholder swap on focus changes never counts as a new filter.
    connect(list.search, &QLineEdit::textEdited, this, &UserRecordsController::onSearchEdited);
    connect(list.add, &QPushButton::clicked, this, &UserRecordsController::addUser);
    connect(list.remove, &QPushButton::clicked, this, &UserRecordsController::deleteUser);
    connect(form.ui().save, &QPushButton::clicked, this, &UserRecordsController::saveClicked);
    connect(form.ui().options, &QPushButton::clicked, this, &UserRecordsController::optionsClicked);
    connect(form.ui().sendEmail, &QLabel::linkActivated, this, &UserRecordsController::sendEmailClicked);
    connect(form.ui().lookUp, &QLabel::linkActivated, this, &UserRecordsController::lookUp);
    // Only typed edits mark the record unsaved; setText() from a load does not emit textEdited, so
    // a fresh load stays saved.
    for (QLineEdit* field : form.lineFields())
        connect(field, &QLineEdit::textEdited, this, [this] { m_console.selection().recordSaved = false; });
    // The fields a server keeps are in its details, read before each login.
    connect(&console, &Console::loggedIn, this,
            [this] { m_frame.userForm.showKeptFields(m_console.service()); });

    const UserFormTab::OptionsMenu& options = form.optionsMenu();
    connect(options.copyAll, &QAction::triggered, this, &UserRecordsController::copyAll);
    // The copied-fields window is shown through the frame's window rules rather than directly.
    connect(options.editCopied, &QAction::triggered, this,
            [this] { m_frame.rules.show(m_frame.userCopied.get()); });
    connect(options.pasteAll, &QAction::triggered, this, [this] { paste(kPasteAll); });
    // Each paste action captures its own index, which matches its position in copiedFields().
    for (int i = 0; i < options.pastes.size(); ++i)
        connect(options.pastes[i], &QAction::triggered, this, [this, i] { paste(i); });

    const UserFormTab::SendEmailMenu& send = form.sendEmailMenu();
    connect(send.useExternal, &QAction::triggered, this, &UserRecordsController::openMailProgram);
    connect(send.sendEmail, &QAction::triggered, this,
            [this] { emit m_console.mailToUserRequested(m_frame.userForm.ui().email->text()); });

    connect(&console, &Console::loadUserRecordRequested, this, &UserRecordsController::loadUserRecord);
    connect(&console, &Console::showUserRequested, this, &UserRecordsController::showUser);
    addShortcuts();
    // Registers as the console's record reader; the destructor undoes this only while the console
    // still points here.
    console.setUserRecordReader(this);
}

void UserRecordsController::addShortcuts()
{
    // Keys of the whole main window, not of a panel: they work wherever the focus is in it.
    QWidget& main = m_frame.main.widget();
    auto* find = new QAction(&main);
    // Uses the platform's Find keys, with Ctrl+F as the fallback sequence.
    find->setShortcuts(standardKeys(QKeySequence::Find, QKeySequence(Qt::CTRL | Qt::Key_F)));
    connect(find, &QAction::triggered, this, [this] {
        PlaceholderField* search = m_frame.userList.ui().search;
        // A disabled search field means there is no list to search, so the shortcut does nothing.
        if (!search->isEnabled())
            return;
        search->setFocus(Qt::ShortcutFocusReason);
        search->selectAll();
    });
    auto* reload = new QAction(&main);
    reload->setShortcuts(standardKeys(QKeySequence::Refresh, QKeySequence(Qt::Key_F5)));
    connect(reload, &QAction::triggered, this, &UserRecordsController::reloadShown);
    // Added to the main window itself so the shortcuts fire whatever panel has focus.
    main.addActions({find, reload});
}

UserRecordsController::~UserRecordsController()
{
    if (m_console.userRecordReader() == this)
        m_console.setUserRecordReader(nullptr);
}

void UserRecordsController::fillUsers(const QStringList& names)
{
    // The filter keeps the full list and the selection keeps a copy; the shown list is then
    // rebuilt through the current search text.
    m_filter.setNames(names);
    m_console.selection().userNames = names;
    applyFilter();
}

void UserRecordsController::applyFilter()
{
    UserListPanel& panel = m_frame.userList;
    // The selection is cleared before the model is replaced, through the call that selects without
    // a selection event, so no load starts for a row about to vanish.
    selectUserSilently(*panel.ui().users, -1);
    // textOrEmpty() keeps the placeholder prompt from being used as a search term.
    panel.setNames(m_filter.apply(panel.ui().search->textOrEmpty()));
}

void UserRecordsController::clearForm()
{
    Selection& s = m_console.selection();
    // -1 marks that no record is loaded; reloadShown() tests loadedClientId against this.
    s.loadedClientId = -1;
    s.loadedProgramId = -1;
    m_frame.main.clearUserRecord();
    emit m_console.userFormCleared();
}

bool UserRecordsController::hasSelection() const
{
    return m_frame.userList.selectedRow() >= 0;
}

void UserRecordsController::onUserSelected()
{
    // Guards against the deselection that a model reset or clearing also reports.
    if (hasSelection())
        loadUserRecord(m_frame.userList.selectedName());
}

void UserRecordsController::reloadShown()
{
    // Refresh reloads the record only when one is loaded and its row is still selected; otherwise
    // it reloads the current program, and does nothing if no program is chosen.
    if (m_console.selection().loadedClientId >= 0 && hasSelection()) {
        loadUserRecord(m_frame.userList.selectedName());
        return;
    }
    const QString program = m_frame.programFrame.ui().programs->currentText();
    if (!program.isEmpty())
        emit m_console.loadProgramRequested(program);
}

void UserRecordsController::onSearchEdited()
{
    // The form is emptied and listeners told before the list changes, so nothing keeps showing a
    // user the new filter may hide.
    clearForm();
    emit m_console.userListReplaced();
    applyFilter();
}

Answer UserRecordsController::fetchUserRecord(const QString& name)
{
    // The request names the user and the program currently chosen in the program combo.
    return m_console.service().send(cmd::getClientData,
                                    {name, m_frame.programFrame.ui().programs->currentText()});
}

// Works as the reader for a run: a record asked ahead is handed out without a message, while a
// direct fetch reports its own failure; neither path touches the form.
std::optional<UserRecord> UserRecordsController::readUserRecord(const QString& name)
{
    const QString program = m_frame.programFrame.ui().programs->currentText();
    // Asked ahead: any that did not arrive was told with the run's count.
    if (std::optional<Answer> ahead = m_ahead.take(cmd::getClientData, {name, program})) {
        // A failure asked ahead was already counted in readAhead()'s single message, so it is
        // returned silently.
        if (!ahead->arrived())
            return std::nullopt;
        return UserRecord::read(*ahead);
    }
    const Answer answer = fetchUserRecord(name);
    if (!answer.arrived()) {
        // A cancel is the author's own: the run that asked stops and says so itself.
        if (answer.failure != TransportFailure::Cancelled)
            m_console.prompts().message(QStringLiteral("Error while getting user info."), Icon::Error);
        return std::nullopt;
    }
    UserRecord record = UserRecord::read(answer);
    // The notes request names the record read; the loaded record stays as it was.
    m_notes.fetchNotes(record.programId, record.clientId);
    return record;
}

bool UserRecordsController::readAhead(const QStringList& names, const std::function<bool()>& stop)
{
    // Any answers left from an earlier run are dropped before the new names are queued.
    m_ahead.drop();
    const QString program = m_frame.programFrame.ui().programs->currentText();
    for (const QString& name : names)
        m_ahead.want(cmd::getClientData, {name, program});
    // When ask() returns false the run reports failure and shows no message here.
    if (!m_ahead.ask(stop))
        return false;
    // One message for the run, not a message box per record of an exchange that failed as a whole.
    if (const qsizetype missing = m_ahead.unanswered(); missing > 0)
        m_console.prompts().message(
            missing == 1 ? QStringLiteral("Error while getting user info.")
                         : QStringLiteral("Error while getting user info for %1 users.").arg(missing),
            Icon::Error);
    return true;
}

// Fetches first, then clears and re-enables the form, so even a failed fetch leaves an empty,
// usable form.
void UserRecordsController::loadUserRecord(const QString& name)
{
    MainFrame& main = m_frame.main;
    const Answer answer = fetchUserRecord(name);
    clearForm();
    main.setUserControlsEnabled(true);
    if (!answer.arrived()) {
        m_console.prompts().message(QStringLiteral("Error while getting user info."), Icon::Error);
        return;
    }

    const UserRecord record = UserRecord::read(answer);
    Selection& s = m_console.selection();
    s.loadedClientId = record.clientId;
    s.loadedProgramId = record.programId;
    // setValues() also keeps these values as loadedValues(), which a later save compares against.
    m_frame.userForm.setValues(record.fields);
    // A record cut short by the end of the group still counts, as it still makes a row of the key list.
    const qsizetype keyCount = qsizetype(record.keys.size());
    // The label uses the name as the form now shows it, e.g. "Ann Lee (1 key)" or "Ann Lee (3
    // keys)".
    m_frame.userList.ui().loadedUser->setText(
        QStringLiteral("%1 (%2 %3)")
            .arg(m_frame.userForm.ui().name->text())
            .arg(keyCount)
            .arg(keyCount == 1 ? QStringLiteral("key") : QStringLiteral("keys")));

    // The key list and the composer's insert menu are filled by their features from the same answer.
    emit m_console.userRecordLoaded(record);
    // Set after the listeners have run, so the record counts as saved once the form and key area
    // are filled.
    s.recordSaved = true;
    m_notes.showNotes();
}

void UserRecordsController::selectUserByName(const QString& name)
{
    UserListPanel& panel = m_frame.userList;
    // Exact, case-sensitive match; a name not in the shown list gives -1 and leaves nothing
    // selected.
    selectUserSilently(*panel.ui().users, static_cast<int>(panel.names().indexOf(name)));
}

void UserRecordsController::showUser(const QString& name)
{
    UserListPanel& panel = m_frame.userList;
    const QStringList names = panel.names();
    int row = -1;
    const QString folded = foldCase(name);
    // Case-folded compare, first match wins; the loop stops as soon as row is set.
    for (int i = 0; i < names.size() && row < 0; ++i) {
        if (foldCase(names.at(i)) == folded)
            row = i;
    }
    selectUserSilently(*panel.ui().users, row);
    // The record is loaded by the given name even when no row matched.
    loadUserRecord(name);
}

void UserRecordsController::addUser()
{
    Prompts& prompts = m_console.prompts();
    const QString program = m_frame.programFrame.ui().programs->currentText();
    if (program.isEmpty()) {
        prompts.message(QStringLiteral("Please select a program before adding a user."), Icon::Error);
        return;
    }
    // bounded(5001) yields 0 to 5000, so the proposal runs from "New Name 0" to "New Name 5000".
    const QString proposal = QStringLiteral("New Name %1").arg(QRandomGenerator::global()->bounded(5001));
    const std::optional<QString> answer = prompts.input(QStringLiteral("Enter user's name:"), proposal);
    // Cancelling or entering only spaces adds nothing; otherwise the name is sent exactly as
    // typed.
    if (!answer || answer->trimmed().isEmpty())
        return;
    const QString name = *answer;
    const Answer sent = m_console.service().send(cmd::addClient, {program, name});
    const QString status = sent.statusLine();
    // Only "no", "exists" and "yes" are handled; any other status line passes with no message.
    if (status == QLatin1String("no")) {
        prompts.message(refusalOrUnknown(sent, QStringLiteral("Error while adding user.")), Icon::Error);
    } else if (status == QLatin1String("exists")) {
        prompts.message(QStringLiteral("You already have a user with this name for this program: ") + name,
                        Icon::Error);
    } else if (status == QLatin1String("yes")) {
        // The program reload is synchronous, so the new name is already in the list when it is
        // selected.
        emit programReloadNeeded(program);
        loadUserRecord(name);
        selectUserByName(name);
    }
}

void UserRecordsController::deleteUser()
{
    Prompts& prompts = m_console.prompts();
    UserListPanel& panel = m_frame.userList;
    const QString name = panel.selectedName();
    // Both a selected row and a non-empty name are required before asking.
    if (panel.selectedRow() < 0 || name.isEmpty()) {
        prompts.message(QStringLiteral("Please select a user to delete."), Icon::Error);
        return;
    }
    if (!prompts.ask(joinLines({QStringLiteral("Delete the selected user?"),
                                QStringLiteral("All the user's keys will also be deleted.")}),
                     Icon::Warning, false))
        return;
    const QString program = m_frame.programFrame.ui().programs->currentText();
    const Answer answer = m_console.service().send(cmd::deleteClient, {name, program});
    if (acceptAnswer(prompts, answer, QStringLiteral("Error while deleting user."),
                     QStringLiteral("An error occured while deleting the user."))) {
        m_frame.main.setStatus(QStringLiteral("Deleted user."));
        emit programReloadNeeded(program);
    }
}

// Saving needs a selected row; saveUserRecord() itself does not check this.
void UserRecordsController::saveClicked()
{
    if (!hasSelection()) {
        m_console.prompts().message(QStringLiteral("Please select a user to edit first."), Icon::Error);
        return;
    }
    saveUserRecord();
}

bool UserRecordsController::saveUserRecord()
{
    Prompts& prompts = m_console.prompts();
    MainFrame& main = m_frame.main;
    const QStringList values = m_frame.userForm.values();
    // The ban choice's empty first entry is refused before anything is sent.
    if (values.at(kBanField).isEmpty()) {
        prompts.message(QStringLiteral("Please select a correct ban for this user (Yes or No)."),
                        Icon::Warning);
        return false;
    }
    const QString program = m_frame.programFrame.ui().programs->currentText();
    // The values sent are built from the current form, the loaded client id and the values as
    // loaded.
    const Answer answer = m_console.service().send(
        cmd::saveClient, saveClientValues(program, m_console.selection().loadedClientId, values,
                                          m_frame.userForm.loadedValues()));
    if (!answer.arrived()) {
        prompts.message(refusalOrUnknown(answer, QStringLiteral("Error saving user information.")),
                        Icon::Error);
        return false;
    }
    const QString status = answer.statusLine();
    if (status == QLatin1String("no")) {
        prompts.message(QStringLiteral("Error saving the user's information."), Icon::Error);
    } else if (status == QLatin1String("exists")) {
        prompts.message(QStringLiteral("You already have a user with the same name for this program."),
                        Icon::Error);
    } else if (status == QLatin1String("yes")) {
        main.setStatus(QStringLiteral("Saved user information"));
        emit programReloadNeeded(program);
        // The name is taken from the values saved, so a renamed user is reloaded and reselected
        // under the new name.
        const QString name = values.at(userFieldIndex("name"));
        loadUserRecord(name);
        selectUserByName(name);
        m_console.selection().recordSaved = true;
        return true;
    }
    // Any status other than "yes" returns false, so callers such as sendEmailClicked() stop.
    return false;
}

void UserRecordsController::optionsClicked()
{
    if (!hasSelection()) {
        m_console.prompts().message(QStringLiteral("Please select a user."), Icon::Error);
        return;
    }
    // popup() returns the chosen action or null when dismissed; triggering it runs the slot
    // connected above.
    if (QAction* chosen = m_console.prompts().popup(*m_frame.userForm.optionsMenu().menu,
                                                    popupPosition(*m_frame.userForm.ui().options)))
        chosen->trigger();
}

void UserRecordsController::copyAll()
{
    // Fields are paired by position: copied field i receives form field i, both in the record's
    // order.
    const QList<QLineEdit*> form = m_frame.userForm.copiedFields();
    const QList<QLineEdit*> copied = m_frame.userCopied.get().fields();
    for (int i = 0; i < copied.size(); ++i)
        copied[i]->setText(form[i]->text());
}

void UserRecordsController::paste(int field)
{
    const QList<QLineEdit*> form = m_frame.userForm.copiedFields();
    const QList<QLineEdit*> copied = m_frame.userCopied.get().fields();
    for (int i = 0; i < copied.size(); ++i) {
        // kPasteAll matches every index; otherwise only the field at that index is replaced.
        if (field == kPasteAll || field == i)
            form[i]->setText(copied[i]->text());
    }
    // setText() emits no textEdited, so the unsaved mark is set here by hand.
    m_console.selection().recordSaved = false;
}

void UserRecordsController::sendEmailClicked()
{
    // The link does nothing without an address or a selected user.
    if (m_frame.userForm.ui().email->text().isEmpty() || !hasSelection())
        return;
    // The menu position is taken before any save, which reloads the form and list.
    const QPoint pos = popupPosition(*m_frame.userForm.ui().sendEmail);
    if (!m_console.selection().recordSaved) {
        if (!m_console.prompts().ask(
                QStringLiteral(
                    "Before sending an email, you must save the changes made to this user. Save changes?"),
                Icon::Question))
            return;
        // Refused or lost, the address on screen is not the user's: nothing may be mailed to it.
        if (!saveUserRecord())
            return;
    }
    showSendEmailMenu(pos);
}

void UserRecordsController::showSendEmailMenu(const QPoint& pos)
{
    if (QAction* chosen = m_console.prompts().popup(*m_frame.userForm.sendEmailMenu().menu, pos))
        chosen->trigger();
}

void UserRecordsController::openMailProgram()
{
    // The address is encoded whole, so a typed "?" or "&" can never add headers to the mail.
    const QByteArray address = QUrl::toPercentEncoding(m_frame.userForm.ui().email->text(), "@");
    m_console.prompts().openUrl(QUrl::fromEncoded("mailto:" + address, QUrl::StrictMode));
}

void UserRecordsController::lookUp()
{
    const QString phone = m_frame.userForm.ui().homePhone->text();
    if (phone.isEmpty() || !hasSelection())
        return;
    // The home phone becomes the "q" search term, e.g. "+1 555" is encoded to "%2B1%20555" before
    // it is added to the query.
    QUrl url(QStringLiteral("https://duckduckgo.com/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(phone)));
    url.setQuery(query);
    m_console.prompts().openUrl(url);
}

} // namespace nolt
