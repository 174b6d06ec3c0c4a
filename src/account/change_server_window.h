#pragma once

#include "ui/secondary_window.h"

class QListWidget;
class QPushButton;

namespace nolt {

// "Change Server": title bar only; its parent is the login window.
class ChangeServerWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QListWidget* servers; // serverList
        QPushButton* add;     // serverAdd
        QPushButton* remove;  // serverRemove
        QPushButton* edit;    // serverEdit
        QPushButton* view;    // serverView
        QPushButton* select;  // serverSelect
        QPushButton* cancel;  // serverCancel
    };

    explicit ChangeServerWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

private:
    Controls m_ui{};
};

} // namespace nolt
