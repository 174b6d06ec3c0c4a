#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace nolt {

class Document;

// Why nothing arrived, where the transport knows more than "no answer".
enum class TransportFailure
{
    None,
    Unreachable, // no connection, a dropped connection, an HTTP error from the library
    Timeout,     // the stall limit or the overall deadline
    Cancelled,   // the author pressed Cancel
    TooLarge,    // the answer passed the size cap for answers held in memory
    Redirected,  // a redirect that would downgrade to http or leave the host
    Certificate  // the server's certificate is neither trusted by the system nor pinned
};

// A certificate the console would not talk to: what is wrong with it and which one it is, so the author can
// decide to trust that one certificate for that one server.
struct CertificateRefusal
{
    QString server;      // "https://host:port", the key its pin is kept under
    QString problem;     // "unknown issuer", "expired", "wrong name", "changed", or the TLS library's words
    QString fingerprint; // SHA-256 of the certificate (DER), "AB:CD:..."; empty when it could not be read
    QString pinned;      // the fingerprint trusted before, when the certificate has changed
    bool changed() const { return !pinned.isEmpty(); }
};

// What came back for one request, held in memory.
// First line of a body up to CR, LF or NUL.
QString firstLine(const QByteArray& body);
// First line of a body up to LF only, a CR just before it dropped: the text of an answer that is a text
// (notes) and may hold a raw CR, which must not cut off the rest of it.
QString textLine(const QByteArray& body);

struct Answer
{
    QByteArray body;
    bool reached = false;   // the server sent a complete HTTP answer
    long httpStatus = 0;    // 0 when nothing arrived
    QString transportError; // for the author, never holds the URL (it carries the credentials)
    TransportFailure failure = TransportFailure::None;
    std::optional<CertificateRefusal> certificate; // set with TransportFailure::Certificate when known
    bool requestSent = false;                      // bytes of the request left the console
    // A write asked again with its request identifier, and every try lost: the server may have carried it
    // out. Never set for a server without protocol 2, whose lost answers keep their old messages.
    bool outcomeUnknown = false;

    // The exchange completed with a 2xx status; the body may still be empty.
    bool answered() const { return reached && httpStatus >= 200 && httpStatus < 300; }
    // The request may have reached the server, and no answer came back (a dropped connection, a deadline, or
    // the author's Cancel): whether the server carried it out is not known. A lost answer is not a "no".
    bool lost() const
    {
        return !reached && (failure == TransportFailure::Cancelled ||
                            (requestSent && (failure == TransportFailure::Unreachable ||
                                             failure == TransportFailure::Timeout)));
    }
    // A body counts only when the server answered; anything else reads as nothing.
    bool arrived() const { return answered() && !body.isEmpty(); }
    // First line up to CR, LF or NUL; "no" when nothing arrived.
    QString statusLine() const;
    bool isYes() const { return statusLine() == QLatin1String("yes"); }
    bool isNo() const { return statusLine() == QLatin1String("no"); }
    Document document() const;
    // One line for the author after a feature's own failure text, for the failures the author can act on
    // (timeout, cancel, certificate, size, redirect); empty otherwise.
    QString failureReason() const;
    // Why a server of protocol 2 refused ("[REFUSED]" "reason="), for the author; empty when it gave no
    // reason this console knows.
    QString refusalReason() const;
};

// The text, with the server's reason for refusing on a second line when it gave one.
QString withRefusalReason(const QString& text, const Answer& answer);
QString withRefusalReason(const QString& text, const QByteArray& answerBody);
// The text, with why nothing arrived on a second line when the author can act on it.
QString withFailureReason(const QString& text, const Answer& answer);

} // namespace nolt
