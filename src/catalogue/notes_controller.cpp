/*
 * Reads and saves notes for the loaded user, or for one of its keys, through four service commands
 * chosen by whether a key is named and whether new text is passed. User notes appear in the user
 * form, either as read-only text or in an in-place editor switched by setNotesEditing, or in the
 * User's Notes window; key notes appear only in the Key's Notes window. Opening a window records
 * whose notes it shows, and that window's Save always writes to that owner. Saved text loses only
 * its leading and trailing spaces before line breaks are turned into markers. After a save, user
 * notes are read back into the notes area, while a key note change asks the Console to reload the
 * selected user record.
 */
#include "catalogue/notes_controller.h"

#include "catalogue/notes_window.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"
#include "common/text.h"
#include "ui/console.h"
#include "ui/editor_text.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"
#include "ui/window_rules.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace nolt {

namespace {

// Read notes equal to one of these texts are treated as empty: windows show the matching hint
// instead, and the notes area stays blank.
const QString kNoUserNotes = QStringLiteral("~~You can store notes for the user here~~");
const QString kNoKeyNotes = QStringLiteral("~~You can store notes for the key here~~");
const QString kUserHint = QStringLiteral("You can enter notes for the user here.");
const QString kKeyHint = QStringLiteral("You can enter notes for the key here.");
// Passed to acceptAnswer as the texts for a "no" answer and for any other failure.
const QString kSaveNo = QStringLiteral("There was an error while saving the notes.");
const QString kSaveOther = QStringLiteral("An error occured while saving the notes.");

// Only blanks go from the ends: tabs and line breaks the author typed at the ends are part of the notes.
QString wireNotes(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    // The end > begin bound keeps this loop from crossing the first one, so text made only of
    // spaces ends with begin == end.
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return toLineMarkers(text.mid(begin, end - begin));
}

} // namespace

NotesController::NotesController(Console& console, const CatalogueFrame& frame, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame)
{
    const UserFormTab& form = m_frame.userForm;
    connect(&form, &UserFormTab::notesDoubleClicked, this, &NotesController::onNotesDoubleClicked);
    connect(form.ui().notesEdit, &QPushButton::clicked, this, &NotesController::editClicked);
    connect(form.ui().notesSave, &QPushButton::clicked, this, &NotesController::saveInPlace);
    connect(form.optionsMenu().editNotes, &QAction::triggered, this, &NotesController::optionsEditNotes);

    // Shared wiring for both notes windows: Clear empties the editor and gives it focus, Cancel
    // hides the window through the rules, and Save calls the given member. The two windows differ
    // only in that save slot.
    const auto wire = [this](NotesWindow& window, void (NotesController::*save)()) {
        connect(window.ui().clear, &QPushButton::clicked, this, [&window] {
            window.ui().editor->clear();
            window.ui().editor->setFocus();
        });
        connect(window.ui().cancel, &QPushButton::clicked, this,
                [this, &window] { m_frame.rules.hide(window); });
        connect(window.ui().save, &QPushButton::clicked, this, save);
    };
    // The wiring is passed to whenBuilt together with the window it receives, so the connections
    // are made against that built window.
    m_frame.userNotes.whenBuilt(
        [wire](NotesWindow& window) { wire(window, &NotesController::saveUserNotes); });
    m_frame.keyNotes.whenBuilt([wire](NotesWindow& window) { wire(window, &NotesController::saveKeyNotes); });

    connect(&console, &Console::keyNotesRequested, this, &NotesController::openKeyNotesWindow);
    connect(&console, &Console::clearKeyNotesRequested, this, &NotesController::clearKeyNotes);
}

NotesController::Owner NotesController::loadedOwner(const std::optional<QString>& key) const
{
    // The program and client ids are read from the Console's selection each time this is called,
    // so the result reflects whatever user is loaded at that moment.
    const Selection& s = m_console.selection();
    return Owner{s.loadedProgramId, s.loadedClientId, key};
}

// Whether a key is named decides between the user's notes and the key's.
Answer NotesController::sendNotes(const Owner& owner, const std::optional<QString>& newNotes)
{
    ServiceClient& service = m_console.service();
    // Four cases: a key and text save key notes, a key alone reads them, text without a key saves
    // the user's notes, and neither reads them. In both save commands the notes come first, ahead
    // of the ids.
    if (owner.key) {
        if (newNotes)
            return service.send(cmd::saveKeyNotes, {*newNotes, owner.programId, owner.clientId, *owner.key});
        return service.send(cmd::getKeyNotes, {owner.programId, owner.clientId, *owner.key});
    }
    if (newNotes)
        return service.send(cmd::saveClientNotes, {*newNotes, owner.programId, owner.clientId});
    return service.send(cmd::getClientNotes, {owner.programId, owner.clientId});
}

bool NotesController::saveNotes(const Owner& owner, const QString& notes, const QString& noText,
                                const QString& otherText)
{
    const Answer answer = sendNotes(owner, notes);
    return acceptAnswer(m_console.prompts(), answer, noText, otherText);
}

void NotesController::openNotesWindow(NotesWindow& window, Owner& remembered, const Owner& owner,
                                      const QString& noNotes, const QString& hint)
{
    // The owner is remembered before anything else, so this window's Save targets this owner even
    // if another user is loaded while the window stays open.
    remembered = owner;
    m_frame.rules.show(window);
    // The editor is emptied before the read, so a failed read leaves it blank instead of showing
    // the previous owner's notes.
    window.ui().editor->clear();
    const std::optional<QString> notes = readNotes(owner);
    if (notes)
        setEditorText(*window.ui().editor, *notes == noNotes ? hint : *notes);
    window.ui().editor->setFocus();
}

std::optional<QString> NotesController::readNotes(const Owner& owner)
{
    const Answer answer = sendNotes(owner);
    // Nothing arrived: an error message is shown unless the author cancelled, and nullopt tells
    // callers to leave their editor as it is.
    if (!answer.arrived()) {
        // A cancel is the author's own: nothing to report.
        if (answer.failure != TransportFailure::Cancelled)
            m_console.prompts().message(QStringLiteral("Error getting notes."), Icon::Error);
        return std::nullopt;
    }
    // Not the status line: a raw CR inside a note must not cut the rest of it off (a later save would lose
    // it).
    return fromLineMarkers(textLine(answer.body));
}

void NotesController::showNotes()
{
    QPlainTextEdit& text = *m_frame.userForm.ui().notesText;
    text.clear();
    const std::optional<QString> notes = readNotes(loadedOwner(std::nullopt));
    // A failed read or the placeholder text leaves the area empty, because it was cleared just
    // above.
    if (notes && *notes != kNoUserNotes)
        setEditorText(text, *notes);
}

// The text read here is dropped; only readNotes's error message on a failed read is visible to the
// author.
void NotesController::fetchNotes(qint64 programId, qint64 clientId)
{
    readNotes(Owner{programId, clientId, std::nullopt});
}

void NotesController::onNotesDoubleClicked()
{
    // A double click counts only while the user form panel is shown and the main window is active.
    if (!m_frame.main.panelShown(m_frame.userForm) || !m_frame.main.widget().isActiveWindow())
        return;
    startEditing();
}

void NotesController::startEditing()
{
    UserFormTab& form = m_frame.userForm;
    // Without a selected user row there is nothing to edit. Otherwise the editor is seeded with
    // the text currently shown, not read again from the server.
    if (m_frame.userList.selectedRow() < 0)
        return;
    form.ui().notesEditor->setPlainText(form.ui().notesText->toPlainText());
    form.setNotesEditing(true);
    form.ui().notesEditor->setFocus();
}

void NotesController::stopEditing()
{
    m_frame.userForm.setNotesEditing(false);
}

// The Edit button toggles: while editing in place it ends editing without saving, otherwise it
// opens the User's Notes window.
void NotesController::editClicked()
{
    if (m_frame.userForm.notesEditing())
        stopEditing();
    else
        openUserNotesWindow();
}

void NotesController::optionsEditNotes()
{
    UserFormTab& form = m_frame.userForm;
    if (form.notesEditing())
        form.ui().notesEditor->setFocus();
    else
        openUserNotesWindow();
}

// Only acts while editing in place. A refused save keeps edit mode, so the typed text stays in the
// editor. A successful save leaves edit mode and reads the notes back, so the area shows what the
// server holds.
void NotesController::saveInPlace()
{
    UserFormTab& form = m_frame.userForm;
    if (!form.notesEditing())
        return;
    if (!saveNotes(loadedOwner(std::nullopt), wireNotes(editorText(*form.ui().notesEditor)), kSaveNo,
                   kSaveOther))
        return;
    stopEditing();
    showNotes();
}

void NotesController::openUserNotesWindow()
{
    openNotesWindow(m_frame.userNotes.get(), m_userNotesOwner, loadedOwner(std::nullopt), kNoUserNotes,
                    kUserHint);
}

// Saves to the owner recorded when the window opened. On failure the window stays open with its
// text; on success it is hidden and the notes area is read again for the user loaded now.
void NotesController::saveUserNotes()
{
    NotesWindow& window = m_frame.userNotes.get();
    if (!saveNotes(m_userNotesOwner, wireNotes(editorText(*window.ui().editor)), kSaveNo, kSaveOther))
        return;
    m_frame.rules.hide(window);
    showNotes();
}

void NotesController::openKeyNotesWindow(const QString& key)
{
    openNotesWindow(m_frame.keyNotes.get(), m_keyNotesOwner, loadedOwner(key), kNoKeyNotes, kKeyHint);
}

// Asks the Console to reload the record of the user selected in the list.
void NotesController::reloadUser()
{
    emit m_console.loadUserRecordRequested(m_frame.userList.selectedName());
}

void NotesController::saveKeyNotes()
{
    NotesWindow& window = m_frame.keyNotes.get();
    if (!saveNotes(m_keyNotesOwner, wireNotes(editorText(*window.ui().editor)), kSaveNo, kSaveOther))
        return;
    m_frame.rules.hide(window);
    reloadUser();
}

// Asks for confirmation first, then saves empty notes for this key of the user loaded now, not of
// the owner a Key's Notes window was opened for.
void NotesController::clearKeyNotes(const QString& key)
{
    if (!m_console.prompts().ask(QStringLiteral("Clear this key's notes?"), Icon::Question))
        return;
    // QString() becomes a non-empty optional holding an empty string, so sendNotes treats this as
    // a save of empty notes, not a read.
    if (saveNotes(loadedOwner(key), QString(), QStringLiteral("There was an error while clearing the notes."),
                  QStringLiteral("An error occured while clearing the notes.")))
        reloadUser();
}

} // namespace nolt
