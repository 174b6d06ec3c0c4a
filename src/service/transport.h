#pragma once

#include "service/answer.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace nolt {

class TransferWait;

struct TransportLimits
{
    std::chrono::milliseconds connectTimeout{10000};
    // No byte for this long ends the request.
    std::chrono::milliseconds stallTimeout{30000};
    // A server that drips a byte now and then would pass any stall limit: every request also ends here.
    std::chrono::milliseconds deadline{60000};
    // Answers held in memory; a hostile server must not make the console grow without bound. A download to
    // a file is not capped.
    qint64 answerCap = qint64(256) * 1024 * 1024;
};

// One exchange as it goes on the wire: a GET of the URL, or a POST of a form-encoded body to it.
struct HttpRequest
{
    QByteArray url;
    QByteArray body;
    bool post = false;

    static HttpRequest get(QByteArray url) { return {std::move(url), {}, false}; }
    static HttpRequest postForm(QByteArray url, QByteArray body)
    {
        return {std::move(url), std::move(body), true};
    }
};

// HTTP GET (or a form POST) over one persistent connection cache, so consecutive requests reuse the
// connection.
//
// Callers see one blocking call per request: every handler of the console is written as one step after
// another, and keeping that shape keeps the order of requests exactly as it was. A request starts on the
// calling thread; if it is not over within a few milliseconds (less than a frame), the transfer moves to a
// thread of the transport's own and the calling thread spends the wait in a TransferWait, by default a local
// event loop that excludes user input: windows paint and answer the desktop, yet no handler can start while
// one is waiting. A thread, rather than driving libcurl's multi interface from the Qt event loop, keeps the
// transfer independent of how long a paint or a timer takes on the GUI thread, and keeps the wait strategy
// (cursor, window, Cancel) out of this Qt-Core-only layer; starting on the calling thread keeps a quick
// answer as cheap as a direct call.
//
// TLS: the system's trust store, or the one named by CURL_CA_BUNDLE, SSL_CERT_FILE or SSL_CERT_DIR. A server
// whose certificate is not trusted can be pinned: then exactly that certificate (its SHA-256) is accepted
// for that server during the handshake, before any byte of a request is sent. The pin is of the whole
// certificate, not of its key, because the author decides on the fingerprint that is shown, and a renewed
// certificate should be shown and decided again even when the key was kept.
class Transport
{
public:
    explicit Transport(TransportLimits limits = {});
    virtual ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    void setLimits(const TransportLimits& limits);
    const TransportLimits& limits() const;
    // Not owned; nullptr restores the quiet wait.
    void setWait(TransferWait* wait);

    // server is "https://host:port" as in CertificateRefusal; fingerprint as shown there. An empty
    // fingerprint removes the pin.
    void pinCertificate(const QString& server, const QString& fingerprint);
    QString pinnedCertificate(const QString& server) const;

    virtual Answer fetch(const HttpRequest& request);
    // Waits as for an answer, with no request out: the pause before a request whose answer was lost is
    // asked again. The wait shows as any other (server names it), and its Cancel ends it: false then.
    virtual bool pause(std::chrono::milliseconds delay, const QString& server);
    Answer fetch(const QByteArray& url) { return fetch(HttpRequest::get(url)); }

    struct FileOutcome
    {
        bool saved = false;
        long httpStatus = 0;
        QString error;
        TransportFailure failure = TransportFailure::None;
        std::optional<CertificateRefusal> certificate;
    };
    // Streams the body into path through QSaveFile: on any failure an existing file stays as it was and no
    // partial file is left. The file is created readable by its owner only. accept, when given, sees the
    // body's first bytes before the file replaces anything, so a refusal is never saved as content.
    using BodyCheck = std::function<bool(const QByteArray& firstBytes)>;
    virtual FileOutcome fetchToFile(const HttpRequest& request, const QString& path,
                                    const BodyCheck& accept = {});
    FileOutcome fetchToFile(const QByteArray& url, const QString& path, const BodyCheck& accept = {})
    {
        return fetchToFile(HttpRequest::get(url), path, accept);
    }

    // "https://host:port" (the port always written) of a URL: the key of a pinned certificate.
    static QString serverOf(const QByteArray& url);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nolt
