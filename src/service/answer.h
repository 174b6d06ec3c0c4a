#pragma once

#include <QByteArray>
#include <QString>

namespace nolt {

class Document;

// What came back for one request, held in memory.
// First line of a body up to CR, LF or NUL.
QString firstLine(const QByteArray& body);

struct Answer
{
    QByteArray body;
    bool reached = false;   // the server sent a complete HTTP answer
    long httpStatus = 0;    // 0 when nothing arrived
    QString transportError; // for the author, never holds the URL (it carries the credentials)

    // The exchange completed with a 2xx status; the body may still be empty.
    bool answered() const { return reached && httpStatus >= 200 && httpStatus < 300; }
    // A body counts only when the server answered; anything else reads as nothing.
    bool arrived() const { return answered() && !body.isEmpty(); }
    // First line up to CR, LF or NUL; "no" when nothing arrived.
    QString statusLine() const;
    bool isYes() const { return statusLine() == QLatin1String("yes"); }
    bool isNo() const { return statusLine() == QLatin1String("no"); }
    Document document() const;
};

} // namespace nolt
