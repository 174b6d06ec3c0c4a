/*
 * Carries out Transport's public calls over a private Impl that holds the limits, the chosen wait,
 * the certificate pins and a busy flag. fetch and fetchToFile follow the same path: refuse at once
 * if the Impl is busy, have the Impl fill a job from the request, point the job's sink at memory
 * or at a QSaveFile, execute it, then turn the job's status into an Answer or a FileOutcome. The
 * busy flag stays set for the whole of execute, so a call that arrives during the wait is turned
 * away rather than queued. pause waits with no request out, through the same wait used for a
 * request.
 */
#include "service/transport.h"

#include "service/transfer_engine.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace nolt {

QString Transport::serverOf(const QByteArray& url)
{
    const QUrl parsed(QString::fromUtf8(url));
    const QString scheme = parsed.scheme().toLower();
    const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, parsed.host().toLower()).arg(port);
}

Transport::Transport(TransportLimits limits) : m_impl(std::make_unique<Impl>(limits)) {}

Transport::~Transport() = default;

void Transport::setLimits(const TransportLimits& limits)
{
    m_impl->limits = limits;
}

const TransportLimits& Transport::limits() const
{
    return m_impl->limits;
}

void Transport::setWait(TransferWait* wait)
{
    m_impl->wait = wait;
}

void Transport::pinCertificate(const QString& server, const QString& fingerprint)
{
    // An empty fingerprint erases the pin, and erasing a server that has no pin does nothing.
    if (fingerprint.isEmpty())
        m_impl->pins.erase(server);
    else
        m_impl->pins[server] = fingerprint;
}

QString Transport::pinnedCertificate(const QString& server) const
{
    const auto it = m_impl->pins.find(server);
    // An empty QString means the server has no pin.
    return it == m_impl->pins.end() ? QString() : it->second;
}

namespace {

// A handler's queued work is held during waits (see runAfterRequests), so only a timer could get here.
// The one connection cache is in use: refuse rather than queue behind, which could wait forever.
constexpr auto kInFlight = "Another request is still waiting for its answer.";

} // namespace

Answer Transport::fetch(const HttpRequest& request)
{
    Answer answer;
    // Refused before busy is set, so the request already in flight keeps the connection cache and
    // its flag.
    if (m_impl->busy) {
        answer.failure = TransportFailure::Unreachable;
        answer.transportError = QString::fromLatin1(kInFlight);
        return answer;
    }
    m_impl->busy = true;
    Impl::Job job;
    m_impl->fillJob(job, request);
    job.sink.body = &answer.body;
    // Only an answer held in memory is capped; fetchToFile switches the cap off.
    job.sink.cap = job.limits.answerCap;
    m_impl->execute(job);
    m_impl->busy = false;
    answer.httpStatus = job.httpStatus;
    answer.requestSent = job.requestSent;
    // Reached means the transfer itself succeeded: a 404 or 500 still counts as reached, with its
    // status in httpStatus.
    answer.reached = job.failure == TransportFailure::None && job.code == CURLE_OK;
    if (!answer.reached) {
        // A libcurl error that the job did not classify is reported as Unreachable, so a caller
        // never sees None on an answer that was not reached.
        answer.failure = job.failure == TransportFailure::None ? TransportFailure::Unreachable : job.failure;
        answer.transportError = job.error;
        answer.certificate = job.certificate;
        answer.body.clear();
        // Clearing and then squeezing frees the memory of a partial body, which can be as large as
        // answerCap.
        answer.body.squeeze();
    }
    return answer;
}

bool Transport::pause(std::chrono::milliseconds delay, const QString& server)
{
    // With no application or no event dispatcher on this thread there is nothing to spin, so the
    // thread sleeps for the whole delay; that wait cannot be cancelled, and it returns true.
    const bool canWait = QCoreApplication::instance() && QThread::currentThread()->eventDispatcher();
    if (!canWait) {
        std::this_thread::sleep_for(delay);
        return true;
    }
    bool done = false;
    bool cancelled = false;
    PendingTransfer pending(
        server, [&done] { return done; },
        [&] {
            // The finished signal is queued, so the cancel callback returns before the wait sees
            // it.
            cancelled = done = true;
            QMetaObject::invokeMethod(
                &pending, [&pending] { emit pending.finished(); }, Qt::QueuedConnection);
        });
    QTimer timer;
    timer.setSingleShot(true);
    // The timer's slot has pending as its context object, so a timeout ends the wait as an answer
    // would, without setting cancelled.
    QObject::connect(&timer, &QTimer::timeout, &pending, [&] {
        done = true;
        emit pending.finished();
    });
    timer.start(delay);
    {
        const WaitScope scope;
        (m_impl->wait ? m_impl->wait : &m_impl->quietWait)->wait(pending);
    }
    // False only when the cancel callback ran; the timer alone leaves cancelled unset.
    return !cancelled;
}

Transport::FileOutcome Transport::fetchToFile(const HttpRequest& request, const QString& path,
                                              const BodyCheck& accept)
{
    FileOutcome outcome;
    if (m_impl->busy) {
        outcome.failure = TransportFailure::Unreachable;
        outcome.error = QString::fromLatin1(kInFlight);
        return outcome;
    }
    QSaveFile file(path);
    // Opened before busy is set, so an open failure returns with failure still None and only the
    // file's error string.
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = file.errorString();
        return outcome;
    }
    m_impl->busy = true;
    Impl::Job job;
    m_impl->fillJob(job, request);
    // The download goes to its file: neither the cap nor the deadline for answers held in memory apply; the
    // stall limit and Cancel end it.
    job.capped = false;
    job.sink.file = &file;
    m_impl->execute(job);
    m_impl->busy = false;
    outcome.httpStatus = job.httpStatus;
    outcome.failure = job.failure;
    outcome.certificate = job.certificate;
    // The first matching check decides the error. For example, a 404 with a body reports the
    // status, and a 200 with an empty file reports "sent nothing" before accept is ever asked.
    if (job.failure != TransportFailure::None) {
        outcome.error = job.error;
    } else if (job.code != CURLE_OK) {
        outcome.error = job.error;
    } else if (outcome.httpStatus < 200 || outcome.httpStatus >= 300) {
        outcome.error = QStringLiteral("The server answered with HTTP status %1.").arg(outcome.httpStatus);
    } else if (file.size() == 0) {
        outcome.error = QStringLiteral("The server sent nothing.");
    } else if (accept && !accept(job.sink.head)) {
        outcome.error = QStringLiteral("The server refused the request.");
    }
    if (!outcome.error.isEmpty()) {
        // Discarding the QSaveFile leaves any existing file at path as it was.
        file.cancelWriting();
        return outcome;
    }
    // Owner-only before the rename, so the account's data is never readable by others even briefly.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // saved is true only when commit succeeded in putting the temporary file in place.
    outcome.saved = file.commit();
    if (!outcome.saved)
        outcome.error = file.errorString();
    return outcome;
}

} // namespace nolt
