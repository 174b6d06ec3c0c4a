#include "service/answer.h"

#include "common/text.h"
#include "service/document.h"

namespace nolt {

QString Answer::statusLine() const
{
    if (!arrived())
        return QStringLiteral("no");
    qsizetype end = 0;
    const qsizetype size = body.size();
    const char* data = body.constData();
    while (end < size && data[end] != '\r' && data[end] != '\n' && data[end] != '\0')
        ++end;
    return decodeWireText(data, end);
}

Document Answer::document() const
{
    return arrived() ? Document::fromBytes(body) : Document();
}

} // namespace nolt
