#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;

namespace nolt {

class PlaceholderField;

// Top of the main window's left column: frame "Program" (program list, "Settings", "Rename", "Delete") and
// frame "Add Program" (placeholder field and "Add").
class ProgramFrame final : public QWidget
{
    Q_OBJECT
public:
    struct Controls
    {
        QComboBox* programs;          // programList
        QPushButton* settings;        // programSettings
        QPushButton* rename;          // programRename
        QPushButton* remove;          // programDelete
        PlaceholderField* newProgram; // addProgramField ("Enter Program Name")
        QPushButton* add;             // addProgram
    };

    explicit ProgramFrame(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    // "Settings*" while the selected program is banned, else "Settings" (keeping the mnemonic).
    void showBanned(bool banned);

private:
    Controls m_ui{};
};

} // namespace nolt
