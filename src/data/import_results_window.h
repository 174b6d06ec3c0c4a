#pragma once

#include "ui/secondary_window.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace nolt {

// "Import Results": one row per line of the imported file and what became of it.
class ImportResultsWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QLabel* summary;    // importSummary
        QTreeWidget* rows;  // importResults: "Line", "Name", "Key", "Result"
        QPushButton* close; // importResultsClose
    };

    explicit ImportResultsWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

private:
    Controls m_ui{};
};

} // namespace nolt
