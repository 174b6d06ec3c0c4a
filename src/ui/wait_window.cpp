/*
 * Makes the GUI thread wait on a PendingTransfer in a local event loop that takes no user input,
 * turns on a busy cursor after one delay and, after a longer one, shows a modal window naming the
 * server with a Cancel button. wait() sets m_transfer for as long as it runs, so the button and
 * closeEvent cancel only the transfer being waited on. For the same span an application-wide event
 * filter refuses desktop close requests to other windows.
 */
#include "ui/wait_window.h"

#include "common/session.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace nolt {

namespace {
// Exit code of the local loop when the window timer fires, told apart from the 0 that quit() on
// finished() gives.
constexpr int kShowWindow = 1;
} // namespace

WaitWindow::WaitWindow(QWidget* owner)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_owner(owner),
      m_text(new QLabel(this)), m_cancel(new QPushButton(QStringLiteral("&Cancel"), this))
{
    setObjectName(QStringLiteral("waitWindow"));
    setWindowTitle(programTitle());
    m_text->setObjectName(QStringLiteral("waitText"));
    m_cancel->setObjectName(QStringLiteral("waitCancel"));
    // Keys typed while the windows took no input must not reach the button once it appears.
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    setWindowModality(Qt::ApplicationModal);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_transfer)
            m_transfer->cancel();
    });
}

WaitWindow::~WaitWindow() = default;

void WaitWindow::wait(PendingTransfer& transfer)
{
    // A finished transfer returns before the filter, timers or cursor are touched.
    if (transfer.isDone())
        return;
    m_transfer = &transfer;
    qApp->installEventFilter(this);
    QEventLoop loop;
    connect(&transfer, &PendingTransfer::finished, &loop, &QEventLoop::quit);
    bool busyCursor = false;
    QTimer cursorTimer;
    cursorTimer.setSingleShot(true);
    connect(&cursorTimer, &QTimer::timeout, this, [&busyCursor] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        busyCursor = true;
    });
    QTimer windowTimer;
    windowTimer.setSingleShot(true);
    // Both timers are locals, so leaving wait() destroys them and no timeout fires after the wait.
    connect(&windowTimer, &QTimer::timeout, &loop, [&loop] { loop.exit(kShowWindow); });
    cursorTimer.start(m_delays.busyCursor);
    windowTimer.start(m_delays.window);

    // A quit() that comes before exec() would be lost, but finished() only ever arrives from the event
    // queue, so testing isDone() right before each exec() is enough.
    int outcome = transfer.isDone() ? 0 : loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The transfer may have finished just as the window timer fired; then no window is shown.
    if (outcome == kShowWindow && !transfer.isDone()) {
        m_text->setText(QStringLiteral("Waiting for the server %1 to answer.").arg(transfer.server()));
        adjustSize();
        QWidget* over = QApplication::activeWindow() ? QApplication::activeWindow() : m_owner;
        if (over && over->isVisible())
            move(over->frameGeometry().center() - rect().center());
        show();
        raise();
        activateWindow();
        emit shown();
        if (!transfer.isDone())
            loop.exec(QEventLoop::AllEvents);
        hide();
    }
    // Restored only when the cursor timer fired, which keeps the override-cursor stack balanced.
    if (busyCursor)
        QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
    m_transfer = nullptr;
}

bool WaitWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only spontaneous closes aimed at other windows are refused; this window's own close reaches
    // closeEvent as Cancel.
    if (event->type() == QEvent::Close && event->spontaneous() && watched != this) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WaitWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window is the author's Cancel.
    event->ignore();
    if (m_transfer)
        m_transfer->cancel();
}

} // namespace nolt
