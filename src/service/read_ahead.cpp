/*
 * Read commands are collected as batch-item forms and sent in batches by ask(), and each answer is
 * kept in a hash under its form. take() rebuilds the form from the same command and values, finds
 * the answer and removes it, so it is handed out once.
 */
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
    // Emptied at once, so a want() made while the batches run waits for the next ask().
    const QList<QByteArray> wanted = std::exchange(m_wanted, {});
    ServiceClient::BatchHooks hooks;
    if (stop)
        hooks.before = [&stop](qsizetype) { return !stop(); };
    std::optional<Answer> cancelled;
    qsizetype told = 0;
    hooks.answered = [&](qsizetype i, Answer answer) {
        // told counts the items answered so far, so after a cancel the items not yet answered
        // start there.
        told = i + 1;
        if (answer.failure == TransportFailure::Cancelled)
            cancelled = answer;
        m_answers.insert(wanted[i], std::move(answer));
        return !cancelled;
    };
    if (m_service.sendBatches(wanted, hooks))
        return true;
    // The author's cancel was meant for the reads not sent too; a stop leaves them to be sent when read.
    if (cancelled)
        for (qsizetype i = told; i < wanted.size(); ++i)
            m_answers.insert(wanted[i], *cancelled);
    return false;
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
