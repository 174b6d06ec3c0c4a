#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QCloseEvent;

namespace nolt {

// The client size a window takes: its table size at the desktop's default font, larger wherever its layout
// needs more room to show every text whole (a larger font, a higher scale). Scrolling areas keep what the
// table gives them; only what cannot scroll makes the window grow.
QSize fittedClientSize(const QWidget& client, QSize tableSize);

// Calls fit again after a change of font or style. A new desktop font reaches the controls one by one, so the
// window is measured once, after they all have it.
class Refit final
{
public:
    Refit(QObject& window, std::function<void()> fit) : m_window(window), m_fit(std::move(fit)) {}
    void changed(const QEvent& event);

private:
    QObject& m_window;
    std::function<void()> m_fit;
    bool m_pending = false;
};

// A window that is built once, hidden, and shown and hidden again for the whole run. The close box never
// destroys it: pressing it emits closeBoxPressed() and WindowRules decides what follows, so each window's
// special case (forget a selection, empty fields) hangs on that one signal.
class SecondaryWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Frame
    {
        CloseBox,
        TitleOnly,
        ToolWithCloseBox
    };

    SecondaryWindow(const QString& title, QSize tableSize, Frame frame = Frame::CloseBox,
                    QWidget* parent = nullptr);

    QSize tableSize() const { return m_tableSize; }

    // Fixes the window at fittedClientSize(). A window calls it once its layout is complete; a change of font
    // or style calls it again.
    void fitToLayout();

    // The window's Close or Cancel button: Escape presses it, and so does a close request from a window
    // manager that draws a close box on a window made without one. Without such a button Escape does what
    // the close box does.
    void setCancelButton(QAbstractButton& button);

signals:
    void closeBoxPressed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Frame m_frame;
    QSize m_tableSize;
    QAbstractButton* m_cancel = nullptr;
    Refit m_refit{*this, [this] { fitToLayout(); }};
};

} // namespace nolt
