#pragma once

#include "ui/secondary_window.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace nolt {

// "Nolt System - About/Credits": logo, read-only text, "Close"; white background.
class AboutWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QLabel* logo;         // aboutLogo (401 x 104)
        QPlainTextEdit* text; // aboutText
        QPushButton* close;   // aboutClose
    };

    explicit AboutWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    // Lines joined by CR, as every multi-line text of the program.
    static QString aboutText();

private:
    Controls m_ui{};
};

} // namespace nolt
