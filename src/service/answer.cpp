/*
 * Turns a held answer into what callers read from it: its first line, a parsed Document, and
 * reasons for the author when the server refused or the transport failed. Each reader on Answer
 * first checks arrived(), so a lost, failed or empty answer reads as "no", an empty Document or no
 * reason. The with-reason helpers add a known reason as a second line and otherwise return the
 * text unchanged.
 */
#include "service/answer.h"

#include "common/text.h"
#include "service/document.h"

namespace nolt {

QString firstLine(const QByteArray& body)
{
    const char* data = body.constData();
    qsizetype end = 0;
    // For example, "yes\r\nmore" gives "yes", and a body starting with LF gives an empty line.
    while (end < body.size() && data[end] != '\r' && data[end] != '\n' && data[end] != '\0')
        ++end;
    return decodeWireText(data, end);
}

QString textLine(const QByteArray& body)
{
    const qsizetype end = body.indexOf('\n');
    qsizetype length = end < 0 ? body.size() : end;
    // Only the single CR just before the LF is dropped, so "a\rb\r\nc" gives "a\rb".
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

namespace {

QString refusalReasonOf(const QByteArray& body)
{
    // The body must start with these exact bytes, with a single LF after "no", before any parsing
    // is done.
    if (!body.startsWith("no\n[REFUSED]"))
        return {};
    Document doc = Document::fromBytes(body);
    doc.selectGroup(QStringLiteral("REFUSED"));
    const QString reason = doc.readText(QStringLiteral("reason"));
    // Any quota value other than "storage", including a missing one, reads as the mail quota.
    if (reason == QLatin1String("quota"))
        return doc.readText(QStringLiteral("quota")) == QLatin1String("storage")
                   ? QStringLiteral("The account's storage space on the server is used up.")
                   : QStringLiteral("The server's mail quota for this account is used up.");
    if (reason == QLatin1String("rate"))
        return QStringLiteral("The server refuses this address for a while after too many attempts.");
    if (reason == QLatin1String("unconfirmed"))
        return QStringLiteral("The account's email address is not confirmed yet: please open the link the "
                              "server mailed to it.");
    if (reason == QLatin1String("sender"))
        return QStringLiteral("The server sends mail only from the account's own address.");
    if (reason == QLatin1String("limit"))
        return QStringLiteral("The server refuses new logins to this account for a while after many failed "
                              "attempts.");
    // An unknown reason gives empty text, so the caller's message stands alone.
    return {};
}

} // namespace

QString Answer::refusalReason() const
{
    return arrived() ? refusalReasonOf(body) : QString();
}

QString withRefusalReason(const QString& text, const Answer& answer)
{
    const QString reason = answer.refusalReason();
    return reason.isEmpty() ? text : joinLines({text, reason});
}

QString withRefusalReason(const QString& text, const QByteArray& answerBody)
{
    // This overload reads the raw body without the answered() check that Answer::refusalReason
    // makes.
    const QString reason = refusalReasonOf(answerBody);
    return reason.isEmpty() ? text : joinLines({text, reason});
}

QString withFailureReason(const QString& text, const Answer& answer)
{
    const QString reason = answer.failureReason();
    return reason.isEmpty() ? text : joinLines({text, reason});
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
        // A changed pin is reported first; otherwise the certificate's own problem is given when
        // details came with the failure.
        if (certificate && certificate->changed())
            return QStringLiteral("The server's certificate has changed and is not trusted.");
        if (certificate)
            return QStringLiteral("The server's certificate is not trusted (%1).").arg(certificate->problem);
        return QStringLiteral("The server's certificate is not trusted.");
    // No transport failure and a plain unreachable server give no extra line.
    case TransportFailure::None:
    case TransportFailure::Unreachable:
        break;
    }
    return {};
}

} // namespace nolt
