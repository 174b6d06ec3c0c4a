#include "shell/secondary_window.h"

#include <QCloseEvent>

namespace nolt {

namespace {

Qt::WindowFlags flagsFor(SecondaryWindow::Frame frame)
{
    switch (frame) {
    case SecondaryWindow::Frame::TitleOnly:
        // No close box: these windows end only through their own buttons.
        return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    case SecondaryWindow::Frame::ToolWithCloseBox:
        return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    case SecondaryWindow::Frame::CloseBox:
        break;
    }
    // Dialogs to the window manager: kept above their owner and off the task bar.
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

} // namespace

SecondaryWindow::SecondaryWindow(const QString& title, QSize clientSize, Frame frame, QWidget* parent)
    : QWidget(parent, flagsFor(frame)), m_frame(frame)
{
    setWindowTitle(title);
    setFixedSize(clientSize);
}

void SecondaryWindow::closeEvent(QCloseEvent* event)
{
    // The window lives for the whole run; hiding and re-enabling the parent is WindowRules' job.
    event->ignore();
    if (m_frame == Frame::TitleOnly)
        return;
    emit closeBoxPressed();
}

} // namespace nolt
