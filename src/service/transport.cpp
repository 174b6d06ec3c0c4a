#include "service/transport.h"

#include <QFile>
#include <QSaveFile>

#include <curl/curl.h>

#include <mutex>

namespace nolt {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t appendToBuffer(char* data, size_t size, size_t count, void* user)
{
    auto* buffer = static_cast<QByteArray*>(user);
    buffer->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

struct FileSink
{
    QSaveFile* file;
    QByteArray head;
};

constexpr qsizetype kHeadBytes = 64;

size_t appendToFile(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<FileSink*>(user);
    if (sink->head.size() < kHeadBytes)
        sink->head.append(
            data, std::min<qsizetype>(kHeadBytes - sink->head.size(), static_cast<qsizetype>(size * count)));
    const qint64 written = sink->file->write(data, static_cast<qint64>(size * count));
    return written < 0 ? 0 : static_cast<size_t>(written);
}

} // namespace

struct Transport::Impl
{
    CURL* handle = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    TransportLimits limits;

    explicit Impl(TransportLimits l) : limits(l)
    {
        initCurlOnce();
        handle = curl_easy_init();
    }
    ~Impl()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }

    // Options are reset per request so nothing of one request (write target) leaks into the next, while
    // the handle keeps its connection cache.
    void prepare(const QByteArray& url)
    {
        curl_easy_reset(handle);
        curl_easy_setopt(handle, CURLOPT_URL, url.constData());
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
        const long stallSeconds = std::max<long>(1, static_cast<long>(limits.stallTimeout.count() / 1000));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
        // No Accept-Encoding: the HTTP library behind our servers would brotli-compress big answers at its
        // slowest setting, which costs seconds for a large account and gains nothing on a local network.
        // Every request must reach the server; nothing may answer from a cache on the way.
        static curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "Nolt System/3.5");
        errorBuffer[0] = '\0';
    }

    QString describe(CURLcode code) const
    {
        return QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    }
};

Transport::Transport(TransportLimits limits) : m_impl(std::make_unique<Impl>(limits)) {}

Transport::~Transport() = default;

Answer Transport::fetch(const QByteArray& url)
{
    Answer answer;
    if (!m_impl->handle) {
        answer.transportError = QStringLiteral("The HTTP client could not be started.");
        return answer;
    }
    m_impl->prepare(url);
    curl_easy_setopt(m_impl->handle, CURLOPT_WRITEFUNCTION, &appendToBuffer);
    curl_easy_setopt(m_impl->handle, CURLOPT_WRITEDATA, &answer.body);
    const CURLcode code = curl_easy_perform(m_impl->handle);
    curl_easy_getinfo(m_impl->handle, CURLINFO_RESPONSE_CODE, &answer.httpStatus);
    answer.reached = code == CURLE_OK;
    if (!answer.reached) {
        answer.transportError = m_impl->describe(code);
        answer.body.clear();
    }
    return answer;
}

Transport::FileOutcome Transport::fetchToFile(const QByteArray& url, const QString& path,
                                              const BodyCheck& accept)
{
    FileOutcome outcome;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = file.errorString();
        return outcome;
    }
    if (!m_impl->handle) {
        file.cancelWriting();
        outcome.error = QStringLiteral("The HTTP client could not be started.");
        return outcome;
    }
    m_impl->prepare(url);
    curl_easy_setopt(m_impl->handle, CURLOPT_WRITEFUNCTION, &appendToFile);
    FileSink sink{&file, {}};
    curl_easy_setopt(m_impl->handle, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(m_impl->handle);
    curl_easy_getinfo(m_impl->handle, CURLINFO_RESPONSE_CODE, &outcome.httpStatus);
    if (code != CURLE_OK) {
        outcome.error = m_impl->describe(code);
    } else if (outcome.httpStatus < 200 || outcome.httpStatus >= 300) {
        outcome.error = QStringLiteral("The server answered with HTTP status %1.").arg(outcome.httpStatus);
    } else if (file.size() == 0) {
        outcome.error = QStringLiteral("The server sent nothing.");
    } else if (accept && !accept(sink.head)) {
        outcome.error = QStringLiteral("The server refused the request.");
    }
    if (!outcome.error.isEmpty()) {
        file.cancelWriting();
        return outcome;
    }
    // Owner-only before the rename, so the account's data is never readable by others even briefly.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    outcome.saved = file.commit();
    if (!outcome.saved)
        outcome.error = file.errorString();
    return outcome;
}

} // namespace nolt
