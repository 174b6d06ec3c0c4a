#pragma once

#include "catalogue/catalogue_frame.h"
#include "service/answer.h"

#include <QObject>
#include <QString>

#include <optional>

namespace nolt {

class Console;
class NotesWindow;
class Request;

// Notes of the loaded user (the notes area and "User's Notes") and of the selected key ("Key's Notes").
// Notes travel as one line, each line break written as "~|~".
class NotesController final : public QObject
{
    Q_OBJECT
public:
    NotesController(Console& console, const CatalogueFrame& frame, QObject* parent = nullptr);

    // Loads the loaded user's notes into the notes area.
    void showNotes();
    // Fetches a user's notes as showNotes does (with its message when nothing arrives), without showing them.
    void fetchNotes(qint64 programId, qint64 clientId);

private:
    // Whose notes a request reads or writes: a user named by its numbers, and for key notes one of its keys.
    struct Owner
    {
        qint64 programId = -1;
        qint64 clientId = -1;
        std::optional<QString> key;
    };
    // The loaded user, or with a key that key of the user.
    Owner loadedOwner(const std::optional<QString>& key) const;
    std::optional<QString> readNotes(const Owner& owner);
    // Reads the owner's notes, or saves newNotes as them.
    Answer sendNotes(const Owner& owner, const std::optional<QString>& newNotes = std::nullopt);
    void openNotesWindow(NotesWindow& window, Owner& remembered, const Owner& owner, const QString& noNotes,
                         const QString& hint);
    // Saves the notes and answers whether the server took them.
    bool saveNotes(const Owner& owner, const QString& notes, const QString& noText, const QString& otherText);
    void onNotesDoubleClicked();
    void startEditing();
    void stopEditing();
    void editClicked();
    void optionsEditNotes();
    void saveInPlace();
    void openUserNotesWindow();
    void saveUserNotes();
    void openKeyNotesWindow(const QString& key);
    void saveKeyNotes();
    void clearKeyNotes(const QString& key);
    void reloadUser();

    Console& m_console;
    CatalogueFrame m_frame;
    // The notes windows leave other windows usable (the overuse search can load another user meanwhile),
    // so each saves to the owner it was opened for, never to whatever is loaded when Save is pressed.
    Owner m_userNotesOwner;
    Owner m_keyNotesOwner;
};

} // namespace nolt
