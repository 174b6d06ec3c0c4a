#pragma once

// The transport's engine: one libcurl transfer at a time, started on the calling thread and finished on a
// worker, hop by hop through redirects and the certificate probe. Only transport.cpp includes it.
#include "service/curl_parts.h"
#include "service/transfer_wait.h"
#include "service/transport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QThread>

#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace nolt {

struct Transport::Impl
{
    struct Job
    {
        QByteArray url;
        QByteArray body;
        bool post = false;
        TransportLimits limits;
        std::map<QString, QByteArray> pins; // server -> raw SHA-256
        bool capped = true;
        transfer::Sink sink;
        std::atomic<bool> cancelled{false};

        // Progress, so that the calling thread can start the transfer and the worker finish it.
        enum class Stage
        {
            Start,
            Transfer,
            Probe,
            Done
        } stage = Stage::Start;
        int hop = 0;
        // The overall deadline is for the request, every redirect hop and the certificate probe together.
        std::chrono::steady_clock::time_point deadline;
        QByteArray hopUrl;
        QString hopServer;
        const QByteArray* hopPin = nullptr;
        transfer::PinCheck hopCheck;
        CURLcode hopCode = CURLE_OK;
        long verifyResult = 0;

        // Results.
        CURLcode code = CURLE_OK;
        long httpStatus = 0;
        bool requestSent = false;
        TransportFailure failure = TransportFailure::None;
        QString error;
        std::optional<CertificateRefusal> certificate;

        // Guarded by Impl::mutex.
        bool done = false;
        PendingTransfer* notify = nullptr;
    };

    CURLM* multi = nullptr;
    CURL* handle = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    TransportLimits limits;
    QByteArray caFile;
    QByteArray caDir;
    std::map<QString, QString> pins;
    TransferWait* wait = nullptr;
    QuietWait quietWait;
    bool busy = false;

    std::mutex mutex;
    std::condition_variable changed;
    Job* job = nullptr;
    std::atomic<bool> stopping{false};
    std::thread worker;

    explicit Impl(TransportLimits l) : limits(l)
    {
        transfer::initCurlOnce();
        multi = curl_multi_init();
        handle = curl_easy_init();
        // The curl tool's variable first, then the TLS library's own ones.
        caFile = qgetenv("CURL_CA_BUNDLE");
        if (caFile.isEmpty())
            caFile = qgetenv("SSL_CERT_FILE");
        caDir = qgetenv("SSL_CERT_DIR");
        worker = std::thread([this] { run(); });
    }
    ~Impl()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (multi)
            curl_multi_wakeup(multi);
        worker.join();
        if (handle)
            curl_easy_cleanup(handle);
        if (multi)
            curl_multi_cleanup(multi);
    }

    void run()
    {
        for (;;) {
            Job* current = nullptr;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return stopping || job; });
                if (!job)
                    return;
                current = job;
            }
            drive(*current, std::nullopt);
            std::lock_guard lock(mutex);
            current->done = true;
            if (current->notify)
                QMetaObject::invokeMethod(
                    current->notify, [p = current->notify] { emit p->finished(); }, Qt::QueuedConnection);
            job = nullptr;
            changed.notify_all();
        }
    }

    // Options are reset per hop so nothing of one request (write target, pin) leaks into the next, while the
    // multi handle keeps the connection cache.
    void prepare(Job& job, const QByteArray& url, const transfer::PinCheck* pin)
    {
        curl_easy_reset(handle);
        curl_easy_setopt(handle, CURLOPT_URL, url.constData());
        if (job.post) {
            // Not copied: the job, and so its body, outlives the transfer. A redirect that is followed sends
            // the body again, to the same host only (see redirectAllowed).
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, job.body.constData());
        } else {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
        const TransportLimits& l = job.limits;
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(l.connectTimeout.count()));
        const long stallSeconds = std::max<long>(1, static_cast<long>(l.stallTimeout.count() / 1000));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
        if (job.capped) {
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(msLeft(job)));
            curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(l.answerCap));
        }
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one hop at a time, so that each hop can be judged.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
        if (!caFile.isEmpty())
            curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
        if (!caDir.isEmpty())
            curl_easy_setopt(handle, CURLOPT_CAPATH, caDir.constData());
        if (pin) {
            // The store is loaded as for any server (verifyPinned consults it first); the name is checked
            // there too, since a pinned certificate may be for another name.
            curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
            // A resumed session skips the certificate; every connection shows it again.
            curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &transfer::installPin);
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, pin);
        } else {
            curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        }
        // No Accept-Encoding: the HTTP library behind our servers would brotli-compress big answers at its
        // slowest setting, which costs seconds for a large account and gains nothing on a local network.
        // Every request must reach the server; nothing may answer from a cache on the way.
        static curl_slist* getHeaders = curl_slist_append(nullptr, "Cache-Control: no-cache");
        // No "Expect: 100-continue" for large bodies: it would cost a round trip, or a second's wait on a
        // server that does not answer it.
        static curl_slist* postHeaders =
            curl_slist_append(curl_slist_append(curl_slist_append(nullptr, "Cache-Control: no-cache"),
                                                "Content-Type: application/x-www-form-urlencoded"),
                              "Expect:");
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, job.post ? postHeaders : getHeaders);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, transfer::kUserAgent);
        job.sink.handle = handle;
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &transfer::writeBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &job.sink);
        errorBuffer[0] = '\0';
    }

    using Clock = std::chrono::steady_clock;

    // What is left of the overall deadline, at least 1 ms (0 would mean no limit to libcurl).
    static long msLeft(const Job& job)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(job.deadline - Clock::now());
        return std::max<long>(1, static_cast<long>(left.count()));
    }

    // Runs the job until it is done, or until `until` when one is given; true when done. The calling thread
    // runs a job first and hands it to the worker only if it is not over by then, so a quick answer costs no
    // thread switch. The handles are never used by both threads at once: the hand-over is under the mutex.
    bool drive(Job& job, const std::optional<Clock::time_point>& until)
    {
        for (;;) {
            switch (job.stage) {
            case Job::Stage::Start:
                if (!multi || !handle) {
                    job.failure = TransportFailure::Unreachable;
                    job.error = QStringLiteral("The HTTP client could not be started.");
                    job.stage = Job::Stage::Done;
                    break;
                }
                job.hopUrl = job.url;
                job.deadline = Clock::now() + job.limits.deadline;
                startHop(job);
                break;
            case Job::Stage::Transfer:
                if (!pump(job, until))
                    return false;
                finishHop(job);
                break;
            case Job::Stage::Probe:
                // A handshake of its own may take a round trip or more: never on the calling thread.
                if (until)
                    return false;
                finishRefusal(job);
                job.stage = Job::Stage::Done;
                break;
            case Job::Stage::Done:
                return true;
            }
        }
    }

    void startHop(Job& job)
    {
        job.hopServer = serverOf(job.hopUrl);
        const auto pinned = job.pins.find(job.hopServer);
        const bool https = job.hopServer.startsWith(QLatin1String("https:"));
        job.hopPin = https && pinned != job.pins.end() ? &pinned->second : nullptr;
        if (job.hopPin) {
            const QString host = QUrl(QString::fromUtf8(job.hopUrl)).host(QUrl::FullyEncoded);
            static const QRegularExpression ipv4(QStringLiteral("^[0-9.]+$"));
            job.hopCheck.digest = job.hopPin;
            job.hopCheck.hostIsAddress = host.contains(QLatin1Char(':')) || ipv4.match(host).hasMatch();
            job.hopCheck.host = host.toUtf8();
        }
        if (job.sink.body)
            job.sink.body->clear();
        prepare(job, job.hopUrl, job.hopPin ? &job.hopCheck : nullptr);
        curl_multi_add_handle(multi, handle);
        job.stage = Job::Stage::Transfer;
    }

    // One hop through the multi handle, so that Cancel can wake the transfer at once. True when the hop is
    // over (its result in hopCode), false when `until` came first.
    bool pump(Job& job, const std::optional<Clock::time_point>& until)
    {
        const std::optional<CURLcode> code = perform(job, handle, until);
        if (!code)
            return false;
        job.hopCode = *code;
        return true;
    }

    // Runs one easy handle in the multi handle until it is over (its result), cancelled, or `until` came
    // first (none; it stays in the multi handle to be run on).
    std::optional<CURLcode> perform(Job& job, CURL* easy, const std::optional<Clock::time_point>& until)
    {
        CURLcode code = CURLE_OK;
        for (;;) {
            if (stopping)
                job.cancelled = true;
            if (job.cancelled) {
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                break;
            }
            bool finished = false;
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    code = msg->data.result;
                    finished = true;
                }
            }
            if (finished)
                break;
            int waitMs = 1000;
            if (until) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
                if (left <= 0)
                    return std::nullopt;
                waitMs = static_cast<int>(std::min<long long>(waitMs, left));
            }
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
        curl_multi_remove_handle(multi, easy);
        return code;
    }

    void finishHop(Job& job)
    {
        job.stage = Job::Stage::Done;
        job.code = job.hopCode;
        job.httpStatus = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &job.httpStatus);
        long requestBytes = 0;
        curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestBytes);
        job.requestSent = job.requestSent || requestBytes > 0;
        if (job.cancelled) {
            job.failure = TransportFailure::Cancelled;
            job.error = QStringLiteral("The request was cancelled.");
            return;
        }
        if (job.code != CURLE_OK) {
            classify(job);
            return;
        }
        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        if (job.httpStatus < 300 || job.httpStatus >= 400 || !location)
            return;
        const QByteArray next(location);
        if (job.hop >= transfer::kMaxRedirects ||
            !transfer::redirectAllowed(QUrl(QString::fromUtf8(job.hopUrl)), QUrl(QString::fromUtf8(next)))) {
            job.failure = TransportFailure::Redirected;
            job.error = QStringLiteral("The server redirected the request to an unsafe address.");
            return;
        }
        ++job.hop;
        job.hopUrl = next;
        startHop(job);
    }

    void classify(Job& job)
    {
        job.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(job.code));
        const bool https = job.hopServer.startsWith(QLatin1String("https:"));
        switch (job.code) {
        case CURLE_OPERATION_TIMEDOUT:
            job.failure = TransportFailure::Timeout;
            return;
        case CURLE_FILESIZE_EXCEEDED:
            job.failure = TransportFailure::TooLarge;
            return;
        case CURLE_WRITE_ERROR:
            job.failure = job.sink.overCap ? TransportFailure::TooLarge : TransportFailure::Unreachable;
            return;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
            if (https && (job.code == CURLE_PEER_FAILED_VERIFICATION || job.hopPin))
                break;
            [[fallthrough]];
        default:
            job.failure = TransportFailure::Unreachable;
            return;
        }
        job.verifyResult = X509_V_OK;
        curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &job.verifyResult);
        job.failure = TransportFailure::Certificate;
        job.stage = Job::Stage::Probe;
    }

    void finishRefusal(Job& job)
    {
        CertificateRefusal refusal;
        refusal.server = job.hopServer;
        refusal.fingerprint = probeFingerprint(job, job.hopServer);
        if (job.cancelled) {
            job.failure = TransportFailure::Cancelled;
            job.error = QStringLiteral("The request was cancelled.");
            return;
        }
        if (job.hopPin) {
            refusal.pinned = transfer::hexFingerprint(*job.hopPin);
            if (refusal.fingerprint == refusal.pinned) {
                // The pinned certificate came, the handshake failed for another reason.
                job.failure = TransportFailure::Unreachable;
                return;
            }
            refusal.problem = QStringLiteral("changed");
        } else {
            refusal.problem = transfer::problemOf(job.verifyResult, job.error);
        }
        job.certificate = refusal;
    }

    // A handshake of its own, on a connection of its own that is never reused, with verification off and
    // nothing sent after it: only to read the certificate the author is asked about. It runs in the multi
    // handle like the request, so Cancel ends it too, and within what is left of the deadline.
    QString probeFingerprint(Job& job, const QString& server)
    {
        CURL* probe = curl_easy_init();
        if (!probe)
            return {};
        const QByteArray url = server.toUtf8() + '/';
        curl_easy_setopt(probe, CURLOPT_URL, url.constData());
        curl_easy_setopt(probe, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(probe, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(probe, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(probe, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(probe, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(probe, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(probe, CURLOPT_CERTINFO, 1L);
        const long connectMs = static_cast<long>(job.limits.connectTimeout.count());
        curl_easy_setopt(probe, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
        curl_easy_setopt(probe, CURLOPT_TIMEOUT_MS,
                         job.capped ? std::min(connectMs, msLeft(job)) : connectMs);
        QString fingerprint;
        const bool added = curl_multi_add_handle(multi, probe) == CURLM_OK;
        if (added && perform(job, probe, std::nullopt) == CURLE_OK) {
            curl_certinfo* info = nullptr;
            if (curl_easy_getinfo(probe, CURLINFO_CERTINFO, &info) == CURLE_OK && info &&
                info->num_of_certs > 0) {
                for (curl_slist* field = info->certinfo[0]; field; field = field->next) {
                    const QByteArray text(field->data);
                    if (!text.startsWith("Cert:"))
                        continue;
                    QByteArray base64;
                    for (const QByteArray& line : text.mid(5).split('\n')) {
                        if (!line.startsWith("-----"))
                            base64 += line.trimmed();
                    }
                    const QByteArray der = QByteArray::fromBase64(base64);
                    if (!der.isEmpty())
                        fingerprint = transfer::hexFingerprint(
                            QCryptographicHash::hash(der, QCryptographicHash::Sha256));
                }
            }
        }
        curl_easy_cleanup(probe);
        return fingerprint;
    }

    // Runs the job on this thread for a moment, then hands it to the worker and waits for it here.
    void execute(Job& job)
    {
        const bool canWait = QCoreApplication::instance() && QThread::currentThread()->eventDispatcher();
        if (!canWait) {
            drive(job, std::nullopt);
            return;
        }
        if (drive(job, Clock::now() + transfer::kQuietWait))
            return;
        std::unique_lock lock(mutex);
        this->job = &job;
        changed.notify_all();
        const auto isDone = [&job] { return job.done; };
        PendingTransfer pending(
            serverOf(job.url).section(QLatin1String("://"), 1),
            [this, &job] {
                std::lock_guard guard(mutex);
                return job.done;
            },
            [this, &job] {
                job.cancelled = true;
                curl_multi_wakeup(multi);
            });
        job.notify = &pending;
        lock.unlock();
        {
            const WaitScope scope;
            (wait ? wait : &quietWait)->wait(pending);
        }
        lock.lock();
        changed.wait(lock, isDone);
        job.notify = nullptr;
    }

    void fillJob(Job& job, const HttpRequest& request)
    {
        job.url = request.url;
        job.body = request.body;
        job.post = request.post;
        job.limits = limits;
        for (const auto& [server, fingerprint] : pins)
            job.pins.emplace(server, transfer::digestOf(fingerprint));
    }
};

} // namespace nolt
