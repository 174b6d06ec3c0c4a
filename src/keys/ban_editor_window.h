#pragma once

#include "ui/secondary_window.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace nolt {

// "IP and Ban Editor". Its close box emits closeBoxPressed(); the keys feature forgets the IP selected here.
class BanEditorWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QTreeWidget* ips;         // banIpList: IP Address, Win Username, Ban IP, Ban Win User, Override Bans
        QLineEdit* addIp;         // banAddIp
        QLineEdit* addWinUser;    // banAddWinUser
        QPushButton* add;         // banAdd
        QLineEdit* editIp;        // banEditIp (read-only)
        QComboBox* ipBanned;      // banIpBanned: empty, "Yes", "No"
        QLineEdit* editWinUser;   // banEditWinUser (read-only)
        QComboBox* winUserBanned; // banWinUserBanned
        QComboBox* overrideBans;  // banOverride
        QPushButton* save;        // banSave
        QPushButton* close;       // banClose
    };

    explicit BanEditorWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }
    // The right-click menu of the IP list: "Delete".
    QMenu* ipMenu() const { return m_ipMenu; }

private:
    Controls m_ui{};
    QMenu* m_ipMenu = nullptr;
};

} // namespace nolt
