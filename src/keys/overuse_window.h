#pragma once

#include "ui/secondary_window.h"

class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace nolt {

// "Search Key Overuse": stays above the main window, which stays usable; its close box only hides it.
class OveruseWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QSpinBox* minimum;    // overuseMinimum: 1..5000, starts at 5
        QPushButton* search;  // overuseSearch
        QPushButton* clear;   // overuseClear
        QTreeWidget* results; // overuseResults: User's Name, Key, IPs
        QPushButton* select;  // overuseSelect
        QPushButton* cancel;  // overuseCancel
    };

    explicit OveruseWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

private:
    Controls m_ui{};
};

} // namespace nolt
