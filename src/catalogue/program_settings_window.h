#pragma once

#include "ui/secondary_window.h"

class QComboBox;
class QPushButton;

namespace nolt {

// "Program Settings": title bar only; the ban choice has exactly "Yes" and "No".
class ProgramSettingsWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QComboBox* ban;      // programBan
        QPushButton* save;   // programSettingsSave
        QPushButton* cancel; // programSettingsCancel
    };

    explicit ProgramSettingsWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

private:
    Controls m_ui{};
};

} // namespace nolt
