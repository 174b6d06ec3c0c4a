#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include <curl/curl.h>

#include <chrono>

namespace nolt::transfer {

// The pieces of a libcurl transfer that the transport's engine (transfer_engine.h) puts together: where a
// body goes, which redirects are followed, and how a pinned certificate is checked in the handshake.

void initCurlOnce();

constexpr int kMaxRedirects = 5;
// The product and its version, as the package names them; a server's log tells console releases apart.
constexpr auto kUserAgent = "Nolt System/" NOLT_PACKAGE_VERSION;
// A request that is answered within this time never leaves the calling thread: no frame could have been
// painted anyway, and a loopback request stays as cheap as a direct call.
constexpr auto kQuietWait = std::chrono::milliseconds(10);

// Where one transfer's body goes. Bodies of redirects are dropped: only the final answer counts.
struct Sink
{
    CURL* handle = nullptr;
    QByteArray* body = nullptr;
    QSaveFile* file = nullptr;
    QByteArray head;
    qint64 cap = -1;
    bool overCap = false;
    bool reserved = false;
};

// CURLOPT_WRITEFUNCTION with a Sink.
size_t writeBody(char* data, size_t size, size_t count, void* user);

QString hexFingerprint(const QByteArray& digest);
QByteArray digestOf(const QString& fingerprint);

// What the handshake of a server with a pinned certificate checks against.
struct PinCheck
{
    const QByteArray* digest = nullptr; // raw SHA-256 of the pinned certificate
    QByteArray host;                    // the name or address the certificate must be for
    bool hostIsAddress = false;
};

// CURLOPT_SSL_CTX_FUNCTION with a PinCheck.
CURLcode installPin(CURL*, void* sslContext, void* pin);
// The author's words for why the TLS library refused a certificate.
QString problemOf(long verifyResult, const QString& error);
bool redirectAllowed(const QUrl& from, const QUrl& to);

} // namespace nolt::transfer
