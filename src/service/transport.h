#pragma once

#include "service/answer.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace nolt {

struct TransportLimits
{
    std::chrono::milliseconds connectTimeout{10000};
    // No byte for this long ends the request: the window blocks during a request, but never forever.
    std::chrono::milliseconds stallTimeout{30000};
};

// Blocking HTTP GET over one persistent libcurl handle, so consecutive requests reuse the connection.
class Transport
{
public:
    explicit Transport(TransportLimits limits = {});
    virtual ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    virtual Answer fetch(const QByteArray& url);

    struct FileOutcome
    {
        bool saved = false;
        long httpStatus = 0;
        QString error;
    };
    // Streams the body into path through QSaveFile: on any failure an existing file stays as it was and no
    // partial file is left. The file is created readable by its owner only. accept, when given, sees the
    // body's first bytes before the file replaces anything, so a refusal is never saved as content.
    using BodyCheck = std::function<bool(const QByteArray& firstBytes)>;
    virtual FileOutcome fetchToFile(const QByteArray& url, const QString& path, const BodyCheck& accept = {});

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nolt
