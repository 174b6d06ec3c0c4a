#pragma once

#include "service/transfer_wait.h"

#include <QWidget>

#include <chrono>

class QLabel;
class QPushButton;

namespace nolt {

// How the console waits for a server. The GUI thread runs a local event loop while the transfer runs on the
// transport's thread: windows keep painting and answering the desktop, but user input waits, so the
// one-step-at-a-time handlers stay exactly as they are. After a short while the cursor shows busy; after a
// longer one this window names the server and offers Cancel. While it is up it is application-modal, which
// is what lets its own button take a click while every other window still takes none.
//
// What can run during a wait: painting, resizing and exposing, timers, and queued calls that are not a
// handler's follow-up work (those are held by runAfterRequests until the request is over). A close request
// from the desktop is refused while a request is out; the author can press Cancel instead.
class WaitWindow final : public QWidget, public TransferWait
{
    Q_OBJECT
public:
    struct Delays
    {
        std::chrono::milliseconds busyCursor{250};
        std::chrono::milliseconds window{2000};
    };

    // owner only places the window: it is a window of its own, because the windows it waits over are often
    // disabled (a secondary window disables its parent), and a child would be disabled with them.
    explicit WaitWindow(QWidget* owner = nullptr);
    ~WaitWindow() override;

    void setDelays(Delays delays) { m_delays = delays; }
    void wait(PendingTransfer& transfer) override;

    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* textLabel() const { return m_text; }

signals:
    // The window has just appeared for a request.
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_owner;
    Delays m_delays;
    QLabel* m_text;
    QPushButton* m_cancel;
    PendingTransfer* m_transfer = nullptr;
};

} // namespace nolt
