#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace nolt {

class Console;
class NotesWindow;
class Request;
class Windows;

// Notes of the loaded user (the notes area and "User's Notes") and of the selected key ("Key's Notes").
// Notes travel as one line, each line break written as "~|~".
class NotesController final : public QObject
{
    Q_OBJECT
public:
    NotesController(Console& console, Windows& windows, QObject* parent = nullptr);

    // Loads the loaded user's notes into the notes area.
    void showNotes();
    // Fetches them as showNotes does (with its message when nothing arrives), without showing them.
    void fetchNotes();

private:
    std::optional<QString> readNotes(const Request& request);
    // The loaded user named by its numbers, and for key notes the selected key; a save sends its notes first.
    enum class Owner
    {
        User,
        Key
    };
    Request notesRequest(const QString& command, Owner owner,
                         const std::optional<QString>& newNotes = std::nullopt) const;
    void openNotesWindow(NotesWindow& window, Owner owner, const QString& noNotes, const QString& hint);
    // Saves the notes and answers whether the server took them.
    bool saveNotes(const QString& command, Owner owner, const QString& notes, const QString& noText,
                   const QString& otherText);
    void onNotesDoubleClicked();
    void startEditing();
    void stopEditing();
    void editClicked();
    void optionsEditNotes();
    void saveInPlace();
    void openUserNotesWindow();
    void saveUserNotes();
    void onKeyDoubleClicked();
    void openKeyNotesWindow();
    void saveKeyNotes();
    void clearKeyNotes();
    void reloadUser();

    Console& m_console;
    Windows& m_windows;
};

} // namespace nolt
