#pragma once

#include "ui/secondary_window.h"

class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;

namespace nolt {

// "Program Settings": title bar only; the ban choice has exactly "Yes" and "No". With a server of protocol 2
// it also shows the program's offline days.
class ProgramSettingsWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QComboBox* ban;        // programBan
        QSpinBox* leaseDays;   // programLeaseDays: -1 is the server's own number of days
        QGroupBox* leaseFrame; // programLeaseFrame, hidden unless the server keeps offline days per program
        QPushButton* save;     // programSettingsSave
        QPushButton* cancel;   // programSettingsCancel
    };

    explicit ProgramSettingsWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    // Shows the offline days (serverDays names what -1 stands for), or hides them.
    void showLeaseDays(bool shown, int serverDays = 0);

private:
    Controls m_ui{};
};

} // namespace nolt
