#include "service/answer.h"

#include "common/text.h"
#include "service/document.h"

namespace nolt {

QString firstLine(const QByteArray& body)
{
    const char* data = body.constData();
    qsizetype end = 0;
    while (end < body.size() && data[end] != '\r' && data[end] != '\n' && data[end] != '\0')
        ++end;
    return decodeWireText(data, end);
}

QString textLine(const QByteArray& body)
{
    const qsizetype end = body.indexOf('\n');
    qsizetype length = end < 0 ? body.size() : end;
    if (length > 0 && body[length - 1] == '\r')
        --length;
    return decodeWireText(body.constData(), length);
}

QString Answer::statusLine() const
{
    return arrived() ? firstLine(body) : QStringLiteral("no");
}

Document Answer::document() const
{
    return arrived() ? Document::fromBytes(body) : Document();
}

QString Answer::failureReason() const
{
    switch (failure) {
    case TransportFailure::Timeout:
        return QStringLiteral("The server did not answer in time.");
    case TransportFailure::Cancelled:
        return QStringLiteral("The request was cancelled.");
    case TransportFailure::TooLarge:
        return QStringLiteral("The server's answer was too large.");
    case TransportFailure::Redirected:
        return QStringLiteral("The server redirected the request to an unsafe address.");
    case TransportFailure::Certificate:
        if (certificate && certificate->changed())
            return QStringLiteral("The server's certificate has changed and is not trusted.");
        if (certificate)
            return QStringLiteral("The server's certificate is not trusted (%1).").arg(certificate->problem);
        return QStringLiteral("The server's certificate is not trusted.");
    case TransportFailure::None:
    case TransportFailure::Unreachable:
        break;
    }
    return {};
}

} // namespace nolt
