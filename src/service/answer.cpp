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

QString Answer::statusLine() const
{
    return arrived() ? firstLine(body) : QStringLiteral("no");
}

Document Answer::document() const
{
    return arrived() ? Document::fromBytes(body) : Document();
}

} // namespace nolt
