#include "ui/secondary_window.h"

#include "ui/accessible_roles.h"
#include "ui/widget_factory.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLayout>
#include <QShortcut>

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

QSize fittedClientSize(const QWidget& client, QSize tableSize)
{
    QLayout* layout = client.layout();
    if (!layout)
        return tableSize;
    // Hints cached under the former font, at any depth, would keep the old size.
    for (QLayout* inner : client.findChildren<QLayout*>())
        inner->invalidate();
    layout->invalidate();
    // The minimum, not the size hint: lists and editors ask for more than the table gives them at any font,
    // while every caption, label and button asks for its whole text as its minimum.
    return tableSize.expandedTo(layout->totalMinimumSize());
}

SecondaryWindow::SecondaryWindow(const QString& title, QSize tableSize, Frame frame, QWidget* parent)
    : QWidget(parent, flagsFor(frame)), m_frame(frame), m_tableSize(tableSize)
{
    installAccessibleRoles();
    setWindowTitle(title);
    setFixedSize(tableSize);
    if (frame != Frame::TitleOnly) {
        // The desktop's Close keys do what the close box does.
        auto* close = new QShortcut(this);
        close->setObjectName(QStringLiteral("closeKeys"));
        close->setKeys(standardKeys(QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W)));
        connect(close, &QShortcut::activated, this, &SecondaryWindow::closeBoxPressed);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("escapeKey"));
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_cancel)
            m_cancel->click();
        else if (m_frame != Frame::TitleOnly)
            emit closeBoxPressed();
    });
}

void SecondaryWindow::setCancelButton(QAbstractButton& button)
{
    m_cancel = &button;
}

void SecondaryWindow::fitToLayout()
{
    QSize size = fittedClientSize(*this, m_tableSize);
    // A window manager draws the title in a bold face beside an icon and up to three buttons: a narrow
    // window at a large font would have its title cut.
    QFont titleFont = font();
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    size.setWidth(qMax(size.width(), title.horizontalAdvance(windowTitle()) + 4 * (title.height() + 6)));
    if (size != minimumSize() || size != maximumSize())
        setFixedSize(size);
}

void SecondaryWindow::closeEvent(QCloseEvent* event)
{
    // The window lives for the whole run; hiding and re-enabling the parent is WindowRules' job.
    event->ignore();
    if (m_frame != Frame::TitleOnly)
        emit closeBoxPressed();
    // Some window managers (openbox among them) draw a close box whatever the window asks for; there it
    // does what the window's own Cancel does rather than nothing.
    else if (m_cancel)
        m_cancel->click();
}

void SecondaryWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    m_refit.changed(*event);
}

void Refit::changed(const QEvent& event)
{
    if ((event.type() != QEvent::FontChange && event.type() != QEvent::StyleChange) || m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        &m_window,
        [this] {
            m_pending = false;
            m_fit();
        },
        Qt::QueuedConnection);
}

} // namespace nolt
