#include "service/curl_parts.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <mutex>

namespace nolt::transfer {

namespace {

// The first bytes of a download to a file, kept for the caller to judge the answer by.
constexpr qsizetype kHeadBytes = 64;

bool isRedirectStatus(CURL* handle)
{
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status >= 300 && status < 400;
}

} // namespace

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const auto bytes = static_cast<qsizetype>(size * count);
    if (isRedirectStatus(sink->handle))
        return size * count;
    if (sink->body) {
        if (sink->cap >= 0 && sink->body->size() + bytes > sink->cap) {
            sink->overCap = true;
            return 0;
        }
        if (!sink->reserved) {
            // One allocation of the announced size instead of doubling: a large answer costs its own size.
            sink->reserved = true;
            curl_off_t length = -1;
            curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0 && (sink->cap < 0 || length <= sink->cap))
                sink->body->reserve(static_cast<qsizetype>(length));
        }
        sink->body->append(data, bytes);
        return size * count;
    }
    if (sink->head.size() < kHeadBytes)
        sink->head.append(data, std::min<qsizetype>(kHeadBytes - sink->head.size(), bytes));
    const qint64 written = sink->file->write(data, bytes);
    return written < 0 ? 0 : static_cast<size_t>(written);
}

QString hexFingerprint(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

QByteArray digestOf(const QString& fingerprint)
{
    return QByteArray::fromHex(fingerprint.toLatin1().replace(':', QByteArray()));
}

// Accepts a certificate the trust store vouches for (for this host), as any server's, and otherwise exactly
// the pinned one: the pin was only ever needed because the store did not vouch for it, so a server that has
// since moved to a certificate the store trusts is not reported as changed. Runs inside the handshake, so a
// different certificate ends the connection before the request is written.
namespace {

int verifyPinned(X509_STORE_CTX* store, void* arg)
{
    const auto* check = static_cast<const PinCheck*>(arg);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
    const int named = check->hostIsAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, check->host.constData())
                                           : X509_VERIFY_PARAM_set1_host(param, check->host.constData(),
                                                                         size_t(check->host.size()));
    if (named == 1 && X509_verify_cert(store) == 1)
        return 1;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (leaf && X509_digest(leaf, EVP_sha256(), digest, &length) &&
        length == static_cast<unsigned>(check->digest->size()) &&
        std::memcmp(digest, check->digest->constData(), length) == 0) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

} // namespace

CURLcode installPin(CURL*, void* sslContext, void* pin)
{
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, &verifyPinned, pin);
    return CURLE_OK;
}

QString problemOf(long verifyResult, const QString& error)
{
    // The name is checked by libcurl after the chain, and it leaves the chain's result unset then.
    if (error.contains(QLatin1String("target host name")))
        return QStringLiteral("wrong name");
    switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("expired");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("not yet valid");
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return QStringLiteral("unknown issuer");
    default:
        return QString::fromLatin1(X509_verify_cert_error_string(verifyResult));
    }
}

bool redirectAllowed(const QUrl& from, const QUrl& to)
{
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // Never down to clear text, never to another host: the query carries the credentials.
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        scheme != QLatin1String("https"))
        return false;
    if (from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
        return false;
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    // Same host, and either the same service or the same host's https.
    return from.scheme().compare(scheme, Qt::CaseInsensitive) != 0 || port(from) == port(to);
}

} // namespace nolt::transfer
