#pragma once

#include "service/answer.h"
#include "service/commands.h"
#include "service/request.h"
#include "service/transport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <concepts>
#include <functional>
#include <optional>
#include <vector>

namespace nolt {

struct ServerDetails;
struct Session;

// One value of a command as the bytes that are sent: text as UTF-8, a number in decimal, or bytes kept
// exactly as they are (a backup's fields go back unchanged, whatever their encoding).
class Value final
{
public:
    Value(const QString& text) : m_bytes(text.toUtf8()) {}
    Value(QLatin1StringView text) : m_bytes(text.data(), text.size()) {}
    template <std::integral T> Value(T number) : m_bytes(QByteArray::number(static_cast<qint64>(number))) {}
    static Value bytes(QByteArray bytes)
    {
        Value value{QString()};
        value.m_bytes = std::move(bytes);
        return value;
    }
    // A value whose parameter is left out of the request: a user field that has nothing to say.
    static Value absent()
    {
        Value value{QString()};
        value.m_absent = true;
        return value;
    }
    const QByteArray& data() const { return m_bytes; }
    bool isAbsent() const { return m_absent; }

private:
    QByteArray m_bytes;
    bool m_absent = false;
};

// The console's client of the protocol: every command goes out through here, in the form the session's
// server takes. A server that announced protocol 2 in its details gets every command (but the details
// themselves) as a POST whose body is the form, so that no credential, backup password or text ever stands
// in a URL, which proxies and servers log; any other server gets the GET form as the protocol has always
// had it. Protocol 2 also takes batches: many records in one request, answered one by one.
//
// A write to a server of protocol 2 carries a request identifier ("requestID"; a batch one per item and one
// for itself), and such a server answers an identifier it has seen with the answer it gave then, without
// carrying the command out again. So a write whose answer was lost is asked again here, with the same
// identifier, and what the server says is what the caller gets; only when every try is lost is the answer
// lost (Answer::lost()), and the outcome unknown. A GET write cannot be asked again safely: for other
// servers every request goes once.
class ServiceClient final
{
public:
    using Exchange = std::function<Answer(const HttpRequest&)>;

    // When a lost answer is asked for again: after each delay in turn while the budget (the overall
    // deadline of the write, all tries together) lasts. pause waits one delay, false when the author
    // cancelled it; without one the tries follow at once.
    struct Retries
    {
        std::vector<std::chrono::milliseconds> delays{
            std::chrono::milliseconds(0), std::chrono::milliseconds(1000), std::chrono::milliseconds(4000)};
        std::chrono::milliseconds budget{60000};
        std::function<bool(std::chrono::milliseconds)> pause;
    };

    // A batch holds at most this many items and this many bytes of body.
    static constexpr qsizetype kBatchItems = 500;
    static constexpr qsizetype kBatchBytes = qsizetype(4) * 1024 * 1024;

    ServiceClient(const Session& session, Exchange exchange);

    // Protocol 2 for the session's server: POST bodies and batches.
    bool postsForms() const;
    // Protocol 2, and the server named the command among those its batches carry.
    bool batches(const CommandView& command) const;
    // The session's device token where the server takes one (protocol 2), else empty.
    QString deviceToken() const;
    // Whether the session's server answers the key-check activity and expiring keys (protocol 2).
    bool offersActivity() const { return postsForms(); }
    // Whether it signs offline licenses and keeps offline days per program (protocol 2).
    bool offersLeases() const { return postsForms(); }
    // A server of protocol 2 that queues mail: its "yes" to a mail means queued, not sent.
    bool queuesMail() const;
    // Whether the session's server keeps this user field; the protocol's own fields it always keeps.
    bool keepsUserField(const UserField& field) const;

    // "checkLogin" for this account: with the console's device token for it where the server takes one and
    // storedToken() has one, so that guesses made elsewhere never lock the author out.
    Answer checkLogin(const QString& email, const QString& digest,
                      const std::function<std::optional<QString>()>& storedToken);
    // The device token a login's answer handed out, where the server takes them; else empty.
    QString deviceTokenOf(const ServerDetails& login) const;
    void setRetries(Retries retries) { m_retries = std::move(retries); }

    // A new request identifier: 128 random bits from the system's source, Base64url without padding.
    static QByteArray newRequestId();

    template <std::size_t N> Answer send(const Command<N>& command, const Value (&values)[N])
    {
        return send(CommandView(command), QList<Value>(std::begin(values), std::end(values)));
    }
    Answer send(const Command<0>& command) { return send(CommandView(command), {}); }
    Answer send(const CommandView& command, const QList<Value>& values);

    // "getServerDetails" of a server that may not be the session's yet; always a GET, since its answer is
    // where the protocol is learned.
    Answer serverDetails(const QString& serverUrl);

    // The exchange a command makes, for a caller that sends it another way (the backup download streams to
    // a file).
    template <std::size_t N> HttpRequest exchangeOf(const Command<N>& command, const Value (&values)[N]) const
    {
        return exchangeOf(CommandView(command), QList<Value>(std::begin(values), std::end(values)));
    }
    HttpRequest exchangeOf(const CommandView& command, const QList<Value>& values) const;

    // The command as a Request in the GET form with the session's credentials, to measure it against a
    // server's limit on request targets.
    template <std::size_t N> Request request(const Command<N>& command, const Value (&values)[N]) const
    {
        return request(CommandView(command), QList<Value>(std::begin(values), std::end(values)));
    }
    Request request(const CommandView& command, const QList<Value>& values) const;

    // One item of a batch: the command's form without the credentials (a write's with its own identifier,
    // kept when the batch is asked again).
    template <std::size_t N> QByteArray batchItem(const Command<N>& command, const Value (&values)[N]) const
    {
        return batchItem(CommandView(command), QList<Value>(std::begin(values), std::end(values)));
    }
    QByteArray batchItem(const CommandView& command, const QList<Value>& values) const;

    struct BatchAnswer
    {
        Answer answer; // the exchange itself: failure, cancel
        // Each item's answer in order, exactly as the command alone would have been answered; none for an
        // item the server did not answer (a batch it refused as a whole, or an answer cut short).
        std::vector<std::optional<QByteArray>> items;
    };
    // Sends items as one batch (protocol 2 only); the caller keeps them within batchEnds().
    BatchAnswer sendBatch(const QList<QByteArray>& items);
    // What a run of batches tells its caller, and where the caller may stop it.
    struct BatchHooks
    {
        // Ahead of each batch, given the index of its first item; false stops the run there.
        std::function<bool(qsizetype first)> before;
        // Each item's answer (see itemAnswer), in order; false stops the run once its batch is told whole.
        std::function<bool(qsizetype index, Answer answer)> answered;
        // Once a batch is told whole and the run goes on; false stops it there.
        std::function<bool()> after;
    };
    // Sends items in batches within the limits, in order. False when a hook stopped the run: the items after
    // are not sent, and are told nothing.
    bool sendBatches(const QList<QByteArray>& items, const BatchHooks& hooks);
    // The same, one answer per item sent. False when the author cancelled a batch: the items after it are not
    // sent, and have none.
    bool sendBatches(const QList<QByteArray>& items, std::vector<std::optional<Answer>>& answers);
    // Item i's answer as the command alone would have had it; an item left without one has the batch's
    // failure (a lost or cancelled batch), or reads as nothing arrived (a batch refused whole, or cut short).
    static Answer itemAnswer(const BatchAnswer& batch, qsizetype i);
    // Where each batch of these items ends (one past its last item), in order, within the batch limits. An
    // item too big for any batch goes alone.
    static QList<qsizetype> batchEnds(const QList<QByteArray>& items);

    // The answer of a batch split into its items; exposed for the reader's tests.
    static std::vector<std::optional<QByteArray>> readBatchAnswer(const QByteArray& body, qsizetype items);

private:
    HttpRequest exchangeOf(const Request& request) const;
    // The exchange, and while its answer is lost and a try is left, the same exchange again.
    Answer exchangeAgainWhenLost(const HttpRequest& request);

    const Session& m_session;
    Exchange m_exchange;
    Retries m_retries;
};

} // namespace nolt
