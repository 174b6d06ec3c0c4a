#pragma once

#include "service/service_client.h"

#include <functional>

namespace nolt {

// A run of writes that the server answers one by one (a backup's records, a send run's mails). How they
// travel is decided here: to a server that takes batches, in batches answered write by write; to any other,
// each alone, sent as it is handed over, so that a run which reads between its writes keeps the order it
// always had. The caller is told each write's answer in order, whichever way it went.
class WriteRun final
{
public:
    struct Written
    {
        qsizetype index = 0; // in the order the writes were handed over
        // The write's own answer. For a write in a batch: its item's text as an answer that arrived, or, when
        // the batch brought none for it, the batch's failure (lost, cancelled) or nothing at all.
        Answer answer;
        // Sent alone, not in a batch: its failure is the run's to tell at once, as the protocol always had
        // it.
        bool alone = true;
    };
    // Told of each write; false stops the run once the exchange it came in is told whole (a batch's other
    // writes are still told, with the same failure).
    using Told = std::function<bool(const Written&)>;
    // Before a batch goes out, given the index of its first write; false stops the run there.
    using Before = std::function<bool(qsizetype first)>;
    // After a batch is told whole; false stops the run there.
    using After = std::function<bool()>;

    WriteRun(ServiceClient& service, Told told, Before before = {}, After after = {});

    template <std::size_t N> bool add(const Command<N>& command, const Value (&values)[N])
    {
        return add(CommandView(command), QList<Value>(std::begin(values), std::end(values)));
    }
    // Hands one write over: sent now when it goes alone, else held for the next batch. False once the run
    // has stopped.
    bool add(const CommandView& command, const QList<Value>& values);
    // Sends the writes held, in batches. A run that needs its writes in groups (a backup's records, which a
    // later group refers to) ends each group here; a batch never spans two. False once the run has stopped.
    bool flush();
    bool stopped() const { return m_stopped; }

private:
    ServiceClient& m_service;
    Told m_told;
    Before m_before;
    After m_after;
    QList<QByteArray> m_held;
    qsizetype m_next = 0; // index of the next write handed over
    bool m_stopped = false;
};

} // namespace nolt
