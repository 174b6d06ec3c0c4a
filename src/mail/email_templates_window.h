#pragma once

#include "ui/secondary_window.h"

class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace nolt {

// "Email Templates": its parent is the composer, which closing it brings back.
class EmailTemplatesWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QListWidget* templates; // templateList (identifier in Qt::UserRole)
        QPushButton* add;       // templateAdd
        QPushButton* rename;    // templateRename
        QPushButton* remove;    // templateDelete
        QPushButton* select;    // templateSelect
        QPlainTextEdit* editor; // templateEditor (right click: placeholder menu)
        QPushButton* save;      // templateSave
        QPushButton* close;     // templateClose
    };

    explicit EmailTemplatesWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }
    // The placeholder menu of the template editor; each action's text is what it inserts.
    QMenu* placeholderMenu() const { return m_placeholderMenu; }

private:
    Controls m_ui{};
    QMenu* m_placeholderMenu = nullptr;
};

} // namespace nolt
