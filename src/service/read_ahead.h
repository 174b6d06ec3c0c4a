#pragma once

#include "service/service_client.h"

#include <QHash>

#include <functional>
#include <optional>

namespace nolt {

// Read commands a run will need, asked ahead in batches of a server that takes them, so that a long run
// pays a round trip per batch rather than per record. Any other server is asked nothing ahead: the run
// sends each command when it reads it, as it always has.
class ReadAhead final
{
public:
    // How many reads a long run asks ahead at a time, so that its progress and its Cancel still move along.
    static constexpr qsizetype kStep = ServiceClient::kBatchItems;

    explicit ReadAhead(ServiceClient& service) : m_service(service) {}

    // The command joins those the next ask() sends.
    template <std::size_t N> void want(const Command<N>& command, const Value (&values)[N])
    {
        want(CommandView(command), QList<Value>(std::begin(values), std::end(values)));
    }
    void want(const CommandView& command, const QList<Value>& values);
    // Sends the wanted commands in batches, in order. False when stop() said so before a batch, or the author
    // cancelled one: the rest are not sent, and each reads as cancelled.
    bool ask(const std::function<bool()>& stop = {});
    // How many of the answers asked ahead and not yet handed out brought nothing.
    qsizetype unanswered() const;
    void drop() { m_answers.clear(); }

    // The answer asked ahead, else the command sent now. An answer asked ahead is handed out once.
    template <std::size_t N> Answer send(const Command<N>& command, const Value (&values)[N])
    {
        const QList<Value> list(std::begin(values), std::end(values));
        std::optional<Answer> answer = take(CommandView(command), list);
        return answer ? std::move(*answer) : m_service.send(CommandView(command), list);
    }
    // Only the answer asked ahead, handed out once; none when the command was not asked ahead.
    template <std::size_t N> std::optional<Answer> take(const Command<N>& command, const Value (&values)[N])
    {
        return take(CommandView(command), QList<Value>(std::begin(values), std::end(values)));
    }
    std::optional<Answer> take(const CommandView& command, const QList<Value>& values);

private:
    ServiceClient& m_service;
    QList<QByteArray> m_wanted;
    // By the item's form, which for a read holds no identifier and so is the same each time it is built.
    QHash<QByteArray, Answer> m_answers;
};

} // namespace nolt
