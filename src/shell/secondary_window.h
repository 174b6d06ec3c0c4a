#pragma once

#include <QWidget>

class QCloseEvent;

namespace nolt {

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

    SecondaryWindow(const QString& title, QSize clientSize, Frame frame = Frame::CloseBox,
                    QWidget* parent = nullptr);

signals:
    void closeBoxPressed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Frame m_frame;
};

} // namespace nolt
