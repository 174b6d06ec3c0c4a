#pragma once

#include "keys/keys_frame.h"

#include <QObject>
#include <QString>

class QPoint;

namespace nolt {

class Console;
struct UserRecord;

// The key list of the loaded user and the key area of the "Reg Keys" tab: filling the list from the user
// record, the selection steps, Add Key, Save Key and Delete Key. Every change reloads the whole user through
// the catalogue's Load user record.
class KeyArea final : public QObject
{
    Q_OBJECT
public:
    KeyArea(Console& console, const KeysFrame& frame, QObject* parent = nullptr);

    // The loaded user as the last user record gave it; identifiers are -1 while none is loaded.
    const QString& loadedName() const { return m_loadedName; }
    // The loaded user's numbers, as the user load read them from the same answer.
    qint64 clientId() const;
    qint64 programId() const;
    QString programName() const;
    // The user list's selection, empty when none.
    QString selectedUser() const;
    // The key field's text (the selected key), and the selected row or -1.
    QString selectedKey() const;
    int selectedRow() const;
    int rowOfKey(const QString& key) const;

    // Reloads the user; then selects the key with this text again, or the former row when that key is gone
    // (the row is selected later, so the selection steps run after the current handler).
    void reloadKeepingKey(const QString& key, int formerRow);
    // The first row whose key text equals key exactly is selected later; false (nothing changes) if none.
    bool selectKeyByText(const QString& key);

signals:
    // The key details were emptied (selection steps, user load): the IP records empty with them.
    void detailsCleared();
    // A key was selected and its expiration read: its IP records load now.
    void keyReady();

private:
    void fill(const UserRecord& record);
    void clearAll();
    void clearDetails();
    void selectionChanged();
    void addKey();
    void saveKey();
    void deleteKey();
    void showKeyMenu(const QPoint& pos);
    void reloadUser();

    Console& m_console;
    KeysFrame m_frame;
    RegKeysTab& m_tab;
    QString m_loadedName;
    // The exact value read for the selected key, so saving an unchanged date keeps its time of day.
    qint64 m_loadedExpiration = 0;
};

} // namespace nolt
