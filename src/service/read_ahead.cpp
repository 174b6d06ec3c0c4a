#include "service/read_ahead.h"

namespace nolt {

void ReadAhead::want(const CommandView& command, const QList<Value>& values)
{
    Q_ASSERT(!command.writes);
    if (m_service.postsForms())
        m_wanted.append(m_service.batchItem(command, values));
}

bool ReadAhead::ask(const std::function<bool()>& stop)
{
    const QList<QByteArray> wanted = std::exchange(m_wanted, {});
    qsizetype start = 0;
    for (const qsizetype end : ServiceClient::batchEnds(wanted)) {
        if (stop && stop())
            return false;
        const ServiceClient::BatchAnswer batch = m_service.sendBatch(wanted.mid(start, end - start));
        for (qsizetype i = start; i < end; ++i)
            m_answers.insert(wanted[i], ServiceClient::itemAnswer(batch, i - start));
        start = end;
        if (batch.answer.failure == TransportFailure::Cancelled) {
            Answer whole = batch.answer;
            whole.body.clear();
            for (qsizetype i = start; i < wanted.size(); ++i)
                m_answers.insert(wanted[i], whole);
            return false;
        }
    }
    return true;
}

qsizetype ReadAhead::unanswered() const
{
    qsizetype count = 0;
    for (const Answer& answer : m_answers)
        count += answer.arrived() ? 0 : 1;
    return count;
}

std::optional<Answer> ReadAhead::take(const CommandView& command, const QList<Value>& values)
{
    if (m_answers.isEmpty())
        return std::nullopt;
    const auto found = m_answers.find(m_service.batchItem(command, values));
    if (found == m_answers.end())
        return std::nullopt;
    Answer answer = std::move(*found);
    m_answers.erase(found);
    return answer;
}

} // namespace nolt
