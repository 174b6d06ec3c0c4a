#pragma once

#include "catalogue/catalogue_frame.h"
#include "catalogue/user_filter.h"
#include "service/answer.h"
#include "service/read_ahead.h"
#include "ui/user_record_reader.h"

#include <QObject>
#include <QPoint>

namespace nolt {

class Console;
class NotesController;

// The user list with its search filter, the user form (load, save, add, delete, ban), copy and paste of
// contact data, and the form's two links ("Send Email", "Look Up").
class UserRecordsController final : public QObject, public UserRecordReader
{
    Q_OBJECT
public:
    UserRecordsController(Console& console, const CatalogueFrame& frame, NotesController& notes,
                          QObject* parent = nullptr);
    ~UserRecordsController() override;

    // The users of the program just loaded, names and e-mails in answer order.
    void fillUsers(const QStringList& names);
    // Drops the loaded record and empties the form and the key area.
    void clearForm();
    void loadUserRecord(const QString& name);
    // True when the server took the record.
    bool saveUserRecord();
    bool readAhead(const QStringList& names, const std::function<bool()>& stop) override;
    std::optional<UserRecord> readUserRecord(const QString& name) override;
    void dropReadAhead() override { m_ahead.drop(); }

signals:
    // A change altered the user list: the program must be loaded again (synchronously).
    void programReloadNeeded(const QString& name);

private:
    Answer fetchUserRecord(const QString& name);
    // Rebuilds the shown list from the program's names through the search text.
    void applyFilter();
    void onUserSelected();
    void onSearchEdited();
    // Find (to the user search) and Refresh on the main window.
    void addShortcuts();
    // Refresh: the loaded record again, else the selected program's users.
    void reloadShown();
    void addUser();
    void deleteUser();
    void saveClicked();
    void optionsClicked();
    void copyAll();
    void paste(int field);
    void sendEmailClicked();
    void showSendEmailMenu(const QPoint& pos);
    void openMailProgram();
    void lookUp();
    void selectUserByName(const QString& name);
    // The overuse search's pick: selected without a selection event (the names compared as the search
    // compares them), then loaded.
    void showUser(const QString& name);
    bool hasSelection() const;

    Console& m_console;
    CatalogueFrame m_frame;
    NotesController& m_notes;
    UserFilter m_filter;
    // The records a run asked ahead, handed out as it reads them.
    ReadAhead m_ahead;
};

} // namespace nolt
