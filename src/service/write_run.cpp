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
    Written written{m_next++, m_service.send(command, values), true};
    m_stopped = !m_told(written);
    return !m_stopped;
}

bool WriteRun::flush()
{
    const QList<QByteArray> held = std::exchange(m_held, {});
    const qsizetype first = m_next - held.size();
    qsizetype start = 0;
    for (const qsizetype end : ServiceClient::batchEnds(held)) {
        if (m_stopped || (m_before && !m_before(first + start))) {
            m_stopped = true;
            break;
        }
        const ServiceClient::BatchAnswer batch = m_service.sendBatch(held.mid(start, end - start));
        for (qsizetype i = start; i < end; ++i) {
            const Written written{first + i, ServiceClient::itemAnswer(batch, i - start), false};
            if (!m_told(written))
                m_stopped = true;
        }
        if (!m_stopped && m_after && !m_after())
            m_stopped = true;
        start = end;
    }
    return !m_stopped;
}

} // namespace nolt
