#include "service/read_ahead.h"

namespace nolt {

void ReadAhead::want(const CommandView& command, const QList<Value>& values)
{
    Q_ASSERT(!command.writes);
    if (m_service.postsForms())
        m_wanted.append(m_service.batchItem(command, values));
}

bool ReadAhead::ask()
{
    const QList<QByteArray> wanted = std::exchange(m_wanted, {});
    std::vector<std::optional<Answer>> answers;
    const bool asked = m_service.sendBatches(wanted, answers);
    Answer cancelled;
    cancelled.failure = TransportFailure::Cancelled;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        m_answers.insert(wanted[i], answers[std::size_t(i)].value_or(cancelled));
    return asked;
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
