#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace nolt {

// One request in flight, as the thread that waits for it sees it. It lives on the waiting thread; the
// transfer's own thread only ever raises finished() through the event queue.
class PendingTransfer final : public QObject
{
    Q_OBJECT
public:
    PendingTransfer(QString server, std::function<bool()> isDone, std::function<void()> cancel);

    // "host" or "host:port", for the author.
    const QString& server() const { return m_server; }
    bool isDone() const { return m_isDone(); }
    // Ends the request as "nothing arrived"; finished() follows.
    void cancel() { m_cancel(); }

signals:
    void finished();

private:
    QString m_server;
    std::function<bool()> m_isDone;
    std::function<void()> m_cancel;
};

// How the calling thread spends the time until a request is done. The plain one runs a local event loop
// that takes no user input; the console's own shows a busy cursor and a window with Cancel.
class TransferWait
{
public:
    virtual ~TransferWait() = default;
    // Returns only once transfer.isDone().
    virtual void wait(PendingTransfer& transfer) = 0;
};

// Paints and timers go on, input waits until the request is done. Without an event loop on the calling
// thread (a worker, a benchmark) it simply blocks.
class QuietWait final : public TransferWait
{
public:
    void wait(PendingTransfer& transfer) override;
};

} // namespace nolt

namespace nolt {

// Queued work of a handler (a list selection raised "after the current handler") must not run inside the
// wait of a later request of that same handler, or a second request would start while one is in flight.
// This posts fn to context's thread and, if a request is being waited for when it comes up, holds it
// until the wait is over. Nothing runs if context is gone by then.
void runAfterRequests(QObject* context, std::function<void()> fn);

// Kept by the transport around each wait on the calling thread.
class WaitScope final
{
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
    static bool active();
};

} // namespace nolt
