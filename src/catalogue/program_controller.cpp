/*
 * Drives the program list of the catalogue. It reacts to the program combo box, the Add, Rename,
 * Delete and Settings buttons and the console's login signals, and sends commands such as
 * getClients and addProgram to the service. The console's Selection carries the chosen program's
 * name, id and ban state between these handlers and the settings window. Selecting a program
 * disables the controls, records the name, turns them back on and calls loadProgram, which fetches
 * the ban state and user names and hands the names to UserRecordsController. Delete and rename end
 * by requesting an account reload, whose login relists the programs.
 */
#include "catalogue/program_controller.h"

#include "catalogue/program_frame.h"
#include "catalogue/program_lease_days.h"
#include "catalogue/program_settings_window.h"
#include "catalogue/user_list_panel.h"
#include "catalogue/user_records_controller.h"
#include "common/text.h"
#include "service/answers.h"
#include "ui/console.h"
#include "ui/main_frame.h"
#include "ui/placeholder_field.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>

namespace nolt {

ProgramController::ProgramController(Console& console, const CatalogueFrame& catalogue,
                                     UserRecordsController& users, QObject* parent)
    : QObject(parent), m_console(console), m_frame(catalogue), m_users(users)
{
    const ProgramFrame::Controls& frame = m_frame.programFrame.ui();
    // activated(): only the author's pick, and picking the selected program again reloads it.
    connect(frame.programs, &QComboBox::activated, this, &ProgramController::selectProgram);
    connect(frame.add, &QPushButton::clicked, this, &ProgramController::addProgram);
    connect(frame.newProgram, &QLineEdit::returnPressed, this, &ProgramController::addProgram);
    connect(frame.remove, &QPushButton::clicked, this, &ProgramController::deleteProgram);
    connect(frame.rename, &QPushButton::clicked, this, &ProgramController::renameProgram);
    connect(frame.settings, &QPushButton::clicked, this, &ProgramController::openSettings);

    // The settings window is built on demand; its Save and Cancel are hooked here when it gets
    // built, so openSettings only has to call get().
    m_frame.programSettings.whenBuilt([this](ProgramSettingsWindow& settings) {
        connect(settings.ui().save, &QPushButton::clicked, this, &ProgramController::saveSettings);
        connect(settings.ui().cancel, &QPushButton::clicked, this,
                [this] { m_frame.rules.hide(m_frame.programSettings.get()); });
    });

    connect(&users, &UserRecordsController::programReloadNeeded, this, &ProgramController::loadProgram);
    // A login (also the one of Reload account) starts with no program selected; the ban state and the
    // identifier of the last program are kept on purpose.
    connect(&console, &Console::loggedIn, this, &ProgramController::forgetSelection);
    // A logout forgets the selection the same way a login does, so no program name or loaded id
    // survives the session.
    connect(&console, &Console::loggedOut, this, &ProgramController::forgetSelection);
    connect(&console, &Console::programsListed, this, &ProgramController::listPrograms);
    // Before the account is reloaded, the Settings* marker, the program list and the user list are
    // emptied, so nothing of the old state stays visible while the new login runs.
    connect(&console, &Console::accountReloading, this, [this] {
        m_frame.programFrame.showBanned(false);
        listPrograms({});
        m_frame.userList.setNames({});
    });
}

void ProgramController::listPrograms(const QStringList& names)
{
    QComboBox& programs = *m_frame.programFrame.ui().programs;
    // A combo box selects its first item by itself, which would load a program nobody chose.
    const QSignalBlocker blocker(programs);
    programs.clear();
    programs.addItems(names);
    // Index -1 leaves the box showing no item, so selectedProgram() returns an empty name until a
    // program is picked.
    programs.setCurrentIndex(-1);
}

void ProgramController::forgetSelection()
{
    // -1 marks that no client or program is loaded; the user list is emptied to match.
    Selection& s = m_console.selection();
    s.programName.clear();
    s.loadedClientId = -1;
    s.loadedProgramId = -1;
    m_users.fillUsers({});
}

QString ProgramController::selectedProgram() const
{
    return m_frame.programFrame.ui().programs->currentText();
}

void ProgramController::selectProgram()
{
    // Everything is disabled first, so an empty pick leaves the controls off; only a named program
    // turns the search field and program controls back on, and loadProgram enables Add User.
    MainFrame& main = m_frame.main;
    main.setProgramControlsEnabled(false);
    main.setAddUserEnabled(false);
    main.setUserControlsEnabled(false);
    const QString name = selectedProgram();
    m_console.selection().programName = name;
    if (name.isEmpty())
        return;
    main.setSearchFieldEnabled(true);
    main.setProgramControlsEnabled(true);
    // Emitted before loadProgram, so it always comes before that program's usersLoaded.
    emit m_console.userListReplaced();
    loadProgram(name);
}

void ProgramController::loadProgram(const QString& name)
{
    MainFrame& main = m_frame.main;
    Selection& s = m_console.selection();
    // Focus moves to the user list only when the name differs from the last loaded one; reloading
    // the same name leaves focus where it is.
    if (name != s.lastProgramName) {
        s.lastProgramName = name;
        m_frame.userList.ui().users->setFocus();
    }
    // The old users and form are cleared before the request, so a failed answer leaves an empty
    // list instead of the previous program's users.
    m_users.fillUsers({});
    m_users.clearForm();
    main.setAddUserEnabled(true);

    const Answer answer = m_console.service().send(cmd::getClients, {name});
    // With no answer, listeners still get usersLoaded with empty lists, while the ban state and
    // program id keep their previous values.
    if (!answer.arrived()) {
        emit m_console.usersLoaded({}, {});
        return;
    }
    const ProgramUsers users = ProgramUsers::read(answer);
    s.programBan = users.ban;
    // The id is kept as text; ProgramLeaseDays turns it back into a number with toLongLong for the
    // server.
    s.programId = QString::number(users.programId);
    showBanLabel();
    // Opening the settings sets the choice again; a window not built yet needs nothing now.
    if (ProgramSettingsWindow* settings = m_frame.programSettings.ifBuilt())
        settings->ui().ban->setCurrentText(s.programBan);

    m_users.fillUsers(users.names);
    emit m_console.usersLoaded(users.names, users.emails);
}

void ProgramController::showBanLabel()
{
    // Only the exact text "Yes" counts as banned; any other value, such as an empty one before a
    // program has loaded, gives the plain caption.
    const bool banned = m_console.selection().programBan == QLatin1String("Yes");
    m_frame.programFrame.showBanned(banned);
}

void ProgramController::addProgram()
{
    const ProgramFrame::Controls& frame = m_frame.programFrame.ui();
    const QString name = frame.newProgram->text();
    // Nothing is sent for an empty field or while the field shows its placeholder.
    if (name.isEmpty() || frame.newProgram->isPlaceholder())
        return;
    const Answer sent = m_console.service().send(cmd::addProgram, {name});
    const QString status = sent.statusLine();
    Prompts& prompts = m_console.prompts();
    // The status line picks the outcome: "no" shows the refusal, "exists" clears the field for
    // another name, "yes" adds the name; any other status shows nothing.
    if (status == QLatin1String("no")) {
        prompts.message(refusalOrUnknown(sent, QStringLiteral("Error while adding program.")), Icon::Error);
    } else if (status == QLatin1String("exists")) {
        prompts.message(QStringLiteral("You already have a program with this name created: ") + name,
                        Icon::Error);
        frame.newProgram->clear();
        frame.newProgram->setFocus();
    } else if (status == QLatin1String("yes")) {
        // Signals are blocked and the previous index restored, so adding never changes or reloads
        // the selected program; with nothing selected the index stays -1.
        const QSignalBlocker blocker(frame.programs);
        const int current = frame.programs->currentIndex();
        frame.programs->addItem(name);
        frame.programs->setCurrentIndex(current);
        // Added with Enter the field still has the focus: typing must not go on after the grey hint.
        frame.newProgram->clearFocus();
        frame.newProgram->reset();
    }
}

void ProgramController::deleteProgram()
{
    const QString name = selectedProgram();
    if (name.isEmpty())
        return;
    Prompts& prompts = m_console.prompts();
    // Two confirmations are needed; declining either one sends nothing to the server.
    if (!prompts.ask(
            joinLines({QStringLiteral("Delete this program?"),
                       QStringLiteral("All the program's users (and their keys) will be deleted also.")}),
            Icon::Warning))
        return;
    if (!prompts.ask(QStringLiteral("Are you sure you want to delete this program?"), Icon::Warning, false))
        return;
    const Answer answer = m_console.service().send(cmd::deleteProgram, {name});
    // Only an accepted answer reloads the account, whose login relists the programs without the
    // deleted one and forgets the selection.
    if (acceptAnswer(prompts, answer, QStringLiteral("Error deleting program."),
                     QStringLiteral("An error occured while deleting the program.")))
        emit m_console.reloadAccountRequested(QStringLiteral("Deleted Program."));
}

void ProgramController::renameProgram()
{
    Prompts& prompts = m_console.prompts();
    const QString oldName = selectedProgram();
    if (oldName.isEmpty()) {
        prompts.message(QStringLiteral("Please select a program to rename."), Icon::Error);
        return;
    }
    // A cancelled prompt yields an empty name, which, like an unchanged name, ends the rename
    // without asking the server.
    const QString newName =
        prompts.input(QStringLiteral("Enter new program name for: ") + oldName, oldName).value_or(QString());
    if (newName.isEmpty() || newName == oldName)
        return;
    if (!prompts.ask(joinLines({QStringLiteral("Rename ") + oldName + QStringLiteral(" to ") + newName +
                                    QStringLiteral("?"),
                                QStringLiteral("NOTE: Renaming programs will cause all keys to be invalid in "
                                               "programs already released.")}),
                     Icon::Information))
        return;
    const Answer sent = m_console.service().send(cmd::renameProgram, {oldName, newName});
    const QString status = sent.statusLine();
    if (status == QLatin1String("no")) {
        prompts.message(refusalOrUnknown(sent, QStringLiteral("Error while renaming program.")), Icon::Error);
    } else if (status == QLatin1String("exists")) {
        prompts.message(QStringLiteral("There is already another program with this name."), Icon::Error);
    } else if (status == QLatin1String("yes")) {
        // The reload comes first: it relists the programs and its login forgets the selection, so
        // the new name is then looked up in the fresh list and selected again by hand.
        emit m_console.reloadAccountRequested(QStringLiteral("Renamed Program."));
        QComboBox* programs = m_frame.programFrame.ui().programs;
        const int row = programs->findText(newName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Not in the reloaded list: the login of the reload failed and the console is logged out.
        if (row < 0)
            return;
        {
            // Blocked so setting the index does not fire the box's own signals; the selection is
            // updated by hand just below.
            const QSignalBlocker blocker(programs);
            programs->setCurrentIndex(row);
        }
        m_console.selection().programName = newName;
        // The renamed program is selected, so its controls work as after selecting it by hand.
        MainFrame& main = m_frame.main;
        main.setSearchFieldEnabled(true);
        main.setProgramControlsEnabled(true);
        // Loading under the new name fetches its ban state and users again, as a manual selection
        // would.
        loadProgram(newName);
    }
}

void ProgramController::openSettings()
{
    // get() builds the window if needed; each opening refills it from the Selection, the ban from
    // the last loaded program and the offline days fetched anew.
    ProgramSettingsWindow& window = m_frame.programSettings.get();
    window.ui().ban->setCurrentText(m_console.selection().programBan);
    ProgramLeaseDays(m_console).load(window, m_console.selection().programId);
    m_frame.rules.show(window);
}

void ProgramController::saveSettings()
{
    Selection& s = m_console.selection();
    const QString ban = m_frame.programSettings.get().ui().ban->currentText();
    // ProgramLeaseDays decides from whether the days frame is shown whether the days go along with
    // the ban.
    const Answer answer = ProgramLeaseDays(m_console).save(m_frame.programSettings.get(), ban, s.programId);
    // The program's ban state is what the server holds: a refused value must not outlive the window.
    if (acceptAnswer(m_console.prompts(), answer,
                     QStringLiteral("There was an error while saving the program settings."),
                     QStringLiteral("An error occured while saving the program settings."))) {
        // Selection and the Settings* caption change only after an accepted answer; on a refusal
        // the window stays open with the chosen values.
        s.programBan = ban;
        showBanLabel();
        m_frame.main.setStatus(QStringLiteral("Program Settings Saved."));
        m_frame.rules.hide(m_frame.programSettings.get());
    }
}

} // namespace nolt
