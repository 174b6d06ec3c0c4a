#pragma once

#include <QWidget>

class QCloseEvent;

namespace nolt {

// The client size a window takes: its table size at the desktop's default font, larger wherever its layout
// needs more room to show every text whole (a larger font, a higher scale). Scrolling areas keep what the
// table gives them; only what cannot scroll makes the window grow.
QSize fittedClientSize(const QWidget& client, QSize tableSize);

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

signals:
    void closeBoxPressed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Frame m_frame;
    QSize m_tableSize;
    bool m_refitPending = false;
};

} // namespace nolt
