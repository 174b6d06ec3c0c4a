/*
 * Routes each write either straight to the service or into a list of batch items held for flush,
 * and keeps one running index across both paths so Told sees writes numbered in hand-over order.
 * Once a callback returns false the run is stopped, and from then on add and flush only return
 * false.
 */
#include "service/write_run.h"

namespace nolt {

WriteRun::WriteRun(ServiceClient& service, Told told, Before before, After after)
    : m_service(service), m_told(std::move(told)), m_before(std::move(before)), m_after(std::move(after))
{
}

bool WriteRun::add(const CommandView& command, const QList<Value>& values)
{
    if (m_stopped)
        return false;
    if (m_service.postsForms()) {
        m_held.append(m_service.batchItem(command, values));
        ++m_next;
        return true;
    }
    // m_next counts writes handed over in either mode, so writes sent alone are numbered 0, 1, 2
    // in the order they were sent.
    Written written{m_next++, m_service.send(command, values), true};
    m_stopped = !m_told(written);
    return !m_stopped;
}

bool WriteRun::flush()
{
    // The held items are taken out before the stop check, so a stopped run drops them instead of
    // sending them on a later flush.
    const QList<QByteArray> held = std::exchange(m_held, {});
    if (m_stopped)
        return false;
    // The held writes are the last ones numbered: with m_next at 7 and 3 held, the batch covers
    // indices 4, 5 and 6, and the hooks add this offset to each batch-local index.
    const qsizetype first = m_next - held.size();
    ServiceClient::BatchHooks hooks;
    if (m_before)
        hooks.before = [&](qsizetype start) { return m_before(first + start); };
    hooks.answered = [&](qsizetype i, Answer answer) {
        return m_told({first + i, std::move(answer), false});
    };
    hooks.after = m_after;
    m_stopped = !m_service.sendBatches(held, hooks);
    return !m_stopped;
}

} // namespace nolt
