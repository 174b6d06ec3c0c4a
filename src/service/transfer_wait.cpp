#include "service/transfer_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace nolt {

PendingTransfer::PendingTransfer(QString server, std::function<bool()> isDone, std::function<void()> cancel)
    : m_server(std::move(server)), m_isDone(std::move(isDone)), m_cancel(std::move(cancel))
{
}

void QuietWait::wait(PendingTransfer& transfer)
{
    if (transfer.isDone())
        return;
    QEventLoop loop;
    QObject::connect(&transfer, &PendingTransfer::finished, &loop, &QEventLoop::quit);
    // finished() is queued to this thread, so it cannot slip in between the test and exec().
    if (!transfer.isDone())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace nolt

#include <QPointer>

#include <vector>

namespace nolt {

namespace {

struct Held
{
    QPointer<QObject> context;
    std::function<void()> fn;
};

// Only the thread that waits uses these (the GUI thread); thread_local keeps other threads apart.
thread_local int t_waitDepth = 0;
thread_local std::vector<Held> t_held;

void post(QObject* context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        context,
        [context = QPointer<QObject>(context), fn = std::move(fn)]() mutable {
            if (WaitScope::active())
                t_held.push_back({context, std::move(fn)});
            else
                fn();
        },
        Qt::QueuedConnection);
}

} // namespace

void runAfterRequests(QObject* context, std::function<void()> fn)
{
    post(context, std::move(fn));
}

WaitScope::WaitScope()
{
    ++t_waitDepth;
}

WaitScope::~WaitScope()
{
    if (--t_waitDepth > 0 || t_held.empty())
        return;
    std::vector<Held> held;
    held.swap(t_held);
    for (Held& h : held) {
        if (h.context)
            post(h.context, std::move(h.fn));
    }
}

bool WaitScope::active()
{
    return t_waitDepth > 0;
}

} // namespace nolt
