/*
 * Turns commands and their values into requests, all read from the shared session, and sends them
 * through the exchange function it was given: POST forms for a protocol 2 server, GET URLs
 * otherwise. A write to a protocol 2 server gets a fresh requestID and goes through
 * exchangeAgainWhenLost. For batches, batchEnds splits the items and sendBatch posts one batch,
 * split up again by readBatchAnswer. itemAnswer turns each slot into an Answer, and sendBatches
 * runs the batches in order through the caller's hooks.
 */
#include "service/service_client.h"

#include "common/session.h"
#include "service/answers.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtGlobal>

#include <algorithm>

namespace nolt {

namespace {

// "batch=yes&items=N" and the credentials, generously: an e-mail address may be long.
constexpr qsizetype kBatchOverhead = 1024;

// index counts from zero within the batch while item names count from one: index 9 is "&item10=",
// which is 6 + 2 = 8 bytes.
qsizetype itemOverhead(qsizetype index)
{
    // "&item" + digits + "="
    return 6 + QByteArray::number(index + 1).size();
}

const auto kRequestId = QStringLiteral("requestID");

// The size of the bytes once percent-encoded as a value, without encoding them.
qsizetype encodedSize(const QByteArray& bytes)
{
    // Each byte outside the unreserved set becomes %XX, two bytes more, so "a=b" gives 3 + 2 = 5.
    // Bytes above 0x7F fall outside every range and count as encoded.
    qsizetype size = bytes.size();
    for (const char c : bytes) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (!unreserved)
            size += 2;
    }
    return size;
}

} // namespace

ServiceClient::ServiceClient(const Session& session, Exchange exchange)
    : m_session(session), m_exchange(std::move(exchange))
{
}

bool ServiceClient::postsForms() const
{
    // Protocol 2 counts only while the session's protocolServerUrl equals its serverUrl, so a
    // session whose server URL differs falls back to GET.
    return m_session.protocol == 2 && !m_session.serverUrl.isEmpty() &&
           m_session.protocolServerUrl == m_session.serverUrl;
}

bool ServiceClient::batches(const CommandView& command) const
{
    return postsForms() && m_session.batchCommands.contains(QLatin1String(command.name));
}

bool ServiceClient::queuesMail() const
{
    return postsForms() && m_session.mailQueue;
}

bool ServiceClient::keepsUserField(const UserField& field) const
{
    return !extraUserField(field.wire) || m_session.userFields.contains(QLatin1String(field.wire));
}

QString ServiceClient::deviceToken() const
{
    return postsForms() ? m_session.deviceToken : QString();
}

Request ServiceClient::request(const CommandView& command, const QList<Value>& values) const
{
    Q_ASSERT(std::size_t(values.size()) == command.params.size());
    Request request(m_session.serverUrl, QString::fromLatin1(command.name),
                    QString::fromLatin1(command.verb));
    for (qsizetype i = 0; i < values.size(); ++i) {
        const char* param = command.params[std::size_t(i)];
        // A field after the protocol's own goes only to a server that keeps it, so any other server gets
        // the request it always got.
        const UserField* extra = extraUserField(param);
        if (values[i].isAbsent() || (extra && !m_session.userFields.contains(QLatin1String(extra->wire))))
            continue;
        request.addBytes(QString::fromLatin1(param), values[i].data());
    }
    // Only commands signed by the account carry credentials. deviceToken() is empty off protocol
    // 2, and then no token parameter is added.
    if (command.signedByAccount)
        request.withCredentials(m_session.accountName, m_session.passwordDigest, deviceToken());
    return request;
}

HttpRequest ServiceClient::exchangeOf(const Request& request) const
{
    if (postsForms())
        return HttpRequest::postForm(request.serverUrl().toUtf8(), request.form());
    return HttpRequest::get(request.url());
}

HttpRequest ServiceClient::exchangeOf(const CommandView& command, const QList<Value>& values) const
{
    return exchangeOf(request(command, values));
}

QByteArray ServiceClient::newRequestId()
{
    quint32 bits[4];
    QRandomGenerator::system()->fillRange(bits);
    return QByteArray(reinterpret_cast<const char*>(bits), sizeof bits)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

Answer ServiceClient::send(const CommandView& command, const QList<Value>& values)
{
    // Reads, and every command to a server that does not post forms, go once, with no identifier
    // and no retry.
    if (!command.writes || !postsForms())
        return m_exchange(exchangeOf(command, values));
    Request write = request(command, values);
    // The identifier is fixed before the first try, so every repeated exchange carries the same
    // one.
    write.addBytes(kRequestId, newRequestId());
    return exchangeAgainWhenLost(exchangeOf(write));
}

Answer ServiceClient::exchangeAgainWhenLost(const HttpRequest& exchange)
{
    QElapsedTimer since;
    since.start();
    Answer answer = m_exchange(exchange);
    // The first try goes at once, and each delay allows one more; the default delays of 0, 1000
    // and 4000 ms give at most four tries.
    for (const std::chrono::milliseconds delay : m_retries.delays) {
        // A cancel is the author's: the tries end there, the outcome unknown.
        if (!answer.lost() || answer.failure == TransportFailure::Cancelled)
            break;
        // No try starts past the budget: at 58 s elapsed with a 4 s delay next, 62 s reaches the
        // 60 s budget and the loop ends.
        if (std::chrono::milliseconds(since.elapsed()) + delay >= m_retries.budget)
            break;
        // A zero delay tries again without pausing. A pause that returns false marks the answer
        // cancelled.
        if (delay.count() > 0 && m_retries.pause && !m_retries.pause(delay)) {
            answer.failure = TransportFailure::Cancelled;
            break;
        }
        answer = m_exchange(exchange);
    }
    answer.outcomeUnknown = answer.lost();
    return answer;
}

Answer ServiceClient::checkLogin(const QString& email, const QString& digest,
                                 const std::function<std::optional<QString>()>& storedToken)
{
    // Only servers of protocol 2 hand out device tokens.
    const std::optional<QString> device = postsForms() ? storedToken() : std::nullopt;
    // An empty stored token counts as none, so the plain checkLogin is sent.
    return device && !device->isEmpty() ? send(cmd::checkLoginOnDevice, {email, digest, *device})
                                        : send(cmd::checkLogin, {email, digest});
}

QString ServiceClient::deviceTokenOf(const ServerDetails& login) const
{
    return postsForms() ? login.deviceToken : QString();
}

Answer ServiceClient::serverDetails(const QString& serverUrl)
{
    return m_exchange(
        HttpRequest::get(Request(serverUrl, QString::fromLatin1(cmd::getServerDetails.name)).url()));
}

QByteArray ServiceClient::batchItem(const CommandView& command, const QList<Value>& values) const
{
    Request item = request(command, values);
    if (command.writes && postsForms())
        item.addBytes(kRequestId, newRequestId());
    // Without credentials, since the batch request carries them once for all its items.
    return item.form(false);
}

QList<qsizetype> ServiceClient::batchEnds(const QList<QByteArray>& items)
{
    QList<qsizetype> ends;
    qsizetype start = 0;
    qsizetype bytes = kBatchOverhead;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Item i opens a new batch when the current one already holds kBatchItems items or its
        // bytes would pass kBatchBytes. i > start keeps at least one item in each batch. With
        // 1,200 small items the ends are 500, 1,000 and 1,200.
        if (i > start && (i - start >= kBatchItems || bytes + encodedSize(items[i]) + 16 > kBatchBytes)) {
            ends.append(i);
            start = i;
            bytes = kBatchOverhead;
        }
        bytes += itemOverhead(i - start) + encodedSize(items[i]);
    }
    if (start < items.size())
        ends.append(items.size());
    return ends;
}

ServiceClient::BatchAnswer ServiceClient::sendBatch(const QList<QByteArray>& items)
{
    Request batch(m_session.serverUrl, QStringLiteral("batch"));
    batch.add(QStringLiteral("items"), qint64(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        batch.addBytes(QStringLiteral("item%1").arg(i + 1), items[i]);
    // A batch that writes is itself a write; its items' identifiers are in their forms.
    const bool writes = std::any_of(items.begin(), items.end(),
                                    [](const QByteArray& item) { return item.contains("&requestID="); });
    // A write's item form holds "&requestID=", since batchItem appends the identifier after the
    // command's first pair.
    if (writes)
        batch.addBytes(kRequestId, newRequestId());
    batch.withCredentials(m_session.accountName, m_session.passwordDigest, deviceToken());

    BatchAnswer result;
    const HttpRequest exchange = HttpRequest::postForm(m_session.serverUrl.toUtf8(), batch.form());
    // Only a batch that writes is repeated when lost; a read batch goes once.
    result.answer = writes ? exchangeAgainWhenLost(exchange) : m_exchange(exchange);
    // A batch without an answer gives one empty slot per item, so itemAnswer can still index every
    // item.
    result.items = result.answer.answered()
                       ? readBatchAnswer(result.answer.body, items.size())
                       : std::vector<std::optional<QByteArray>>(std::size_t(items.size()));
    return result;
}

bool ServiceClient::sendBatches(const QList<QByteArray>& items, const BatchHooks& hooks)
{
    qsizetype start = 0;
    for (const qsizetype end : batchEnds(items)) {
        if (hooks.before && !hooks.before(start))
            return false;
        const BatchAnswer batch = sendBatch(items.mid(start, end - start));
        // Every item of the batch is told, even after one has asked to stop: each has had its answer.
        bool goOn = true;
        for (qsizetype i = start; i < end; ++i)
            goOn = hooks.answered(i, itemAnswer(batch, i - start)) && goOn;
        if (!goOn || (hooks.after && !hooks.after()))
            return false;
        start = end;
    }
    return true;
}

bool ServiceClient::sendBatches(const QList<QByteArray>& items, std::vector<std::optional<Answer>>& answers)
{
    answers.assign(std::size_t(items.size()), std::nullopt);
    BatchHooks hooks;
    hooks.answered = [&answers](qsizetype i, Answer answer) {
        // A batch the author cancelled was meant for the rest of the run too.
        const bool cancelled = answer.failure == TransportFailure::Cancelled;
        answers[std::size_t(i)] = std::move(answer);
        return !cancelled;
    };
    return sendBatches(items, hooks);
}

Answer ServiceClient::itemAnswer(const BatchAnswer& batch, qsizetype i)
{
    Answer answer;
    if (const std::optional<QByteArray>& item = batch.items[std::size_t(i)]) {
        answer.reached = true;
        answer.httpStatus = 200;
        answer.body = *item;
    } else if (!batch.answer.answered()) {
        answer = batch.answer;
        answer.body.clear();
    }
    return answer;
}

std::vector<std::optional<QByteArray>> ServiceClient::readBatchAnswer(const QByteArray& body, qsizetype items)
{
    std::vector<std::optional<QByteArray>> answers(static_cast<std::size_t>(items));
    // The body is "yes\n" and then, for each item, its length in decimal, a newline, the bytes and
    // a newline. "yes\n2\nok\n" gives "ok" for the first item and none for the rest.
    if (!body.startsWith("yes\n"))
        return answers;
    qsizetype pos = 4;
    for (auto& answer : answers) {
        const qsizetype end = body.indexOf('\n', pos);
        // An empty length line, or one over 18 characters, ends the reading; the limit keeps the
        // number within qint64.
        if (end < 0 || end == pos || end - pos > 18)
            break;
        bool ok = false;
        const qint64 length = body.mid(pos, end - pos).toLongLong(&ok);
        // Digits only: toLongLong would also take a sign or blanks.
        bool digits = ok;
        for (qsizetype i = pos; digits && i < end; ++i)
            digits = body[i] >= '0' && body[i] <= '9';
        const qsizetype start = end + 1;
        // The bound check keeps body[start + length] inside the body. A bad item leaves itself and
        // all later items with none, while earlier items keep their answers.
        if (!digits || length > body.size() - start - 1 || body[start + length] != '\n')
            break;
        answer = body.mid(start, length);
        pos = start + length + 1;
    }
    return answers;
}

} // namespace nolt
