#pragma once

#include "ui/secondary_window.h"

class QPlainTextEdit;
class QPushButton;

namespace nolt {

// "User's Notes" and "Key's Notes": the same window with two captions.
class NotesWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QPlainTextEdit* editor; // notesWindowEditor (word wrap)
        QPushButton* clear;     // notesWindowClear
        QPushButton* save;      // notesWindowSave
        QPushButton* cancel;    // notesWindowCancel
    };

    NotesWindow(const QString& caption, const QString& objectName, QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

private:
    Controls m_ui{};
};

} // namespace nolt
