#pragma once

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace nolt {

// Tab "Reg Keys" of the main window: the key list, the selected key's details and IP records, and "Add Key".
// Rows carry their numeric value in Qt::UserRole; select rows by program with selectRowLater().
class RegKeysTab final : public QWidget
{
    Q_OBJECT
public:
    struct Controls
    {
        QTreeWidget* keys;          // keyList: Key, Used, Amount, Count, Banned, First IP, Expires
        QLineEdit* selectedKey;     // selectedKey (read-only)
        QTreeWidget* ips;           // ipList: IP, Win. Username, Ban: IP-Win User-Override
        QPushButton* openBanEditor; // openBanEditor
        QLineEdit* firstIp;         // firstIp (read-only)
        QCheckBox* expires;         // keyExpiresOn: the date's on/off box, off = never expires
        QDateEdit* expiration;      // keyExpiration
        QComboBox* useAmount;       // keyUseAmount: empty, "Unlimited", "1".."750"
        QComboBox* ban;             // keyBan: empty, "Yes", "No"
        QPushButton* remove;        // keyDelete
        QPushButton* save;          // keySave
        QLineEdit* newKey;          // newKey
        QPushButton* generateKey;   // generateKey: fills newKey with a random key
        QPushButton* addKey;        // addKey
    };

    struct KeyMenu
    {
        QMenu* menu; // keyListMenu
        QAction* banEditor;
        QAction* deleteKey;
        QAction* editNotes;
        QAction* clearNotes;
        QAction* activity;
        QAction* offlineActivation; // only with a server of protocol 2
    };

    explicit RegKeysTab(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }
    const KeyMenu& keyMenu() const { return m_keyMenu; }
    // The right-click menu of the IP list: "Delete".
    QMenu* ipMenu() const { return m_ipMenu; }

private:
    void layOut();
    void buildMenus();

    Controls m_ui{};
    KeyMenu m_keyMenu{};
    QMenu* m_ipMenu = nullptr;
};

} // namespace nolt
