#pragma once

#include "service/document.h"

#include <QColor>

#include <array>

class QTreeWidget;

namespace nolt {

// Rows of the key list and the IP lists built from an answer. Items are added in one call per list so a
// user with thousands of keys, or a key with thousands of IP records, fills without a stall.
namespace keyrows {

inline const QColor kBannedColour{251, 129, 109};
inline const QColor kNotesColour{254, 255, 148};
inline const QColor kExpiryColour{255, 204, 179};
inline const QColor kOverrideColour{212, 188, 227};

enum KeyColumn
{
    Key,
    Used,
    Amount,
    Count,
    Banned,
    FirstIp,
    Expires
};

// The next record of the enumerated group, N values long. A record cut short by the end of the group still
// shows what it had, as the reader gives empty values.
template <std::size_t N> bool nextRecord(Document& answer, std::array<QString, N>& values)
{
    if (!answer.next())
        return false;
    values[0] = answer.currentValue();
    for (std::size_t i = 1; i < N; ++i)
        values[i] = answer.next() ? answer.currentValue() : QString();
    return true;
}

// Appends one row per record of "KEYS" (nine values each) and returns the number of records read. The
// row's Qt::UserRole is its position in the answer: the records carry no identifier of their own.
int fillKeys(QTreeWidget& keys, Document& answer);

// Appends one row per record of "IPS" (ten values each) to both lists; the record identifier is each
// row's Qt::UserRole.
int fillIps(QTreeWidget& mainList, QTreeWidget& editorList, Document& answer);
// Either list may be absent (the editor while it has not been built).
int fillIps(QTreeWidget* mainList, QTreeWidget* editorList, Document& answer);

} // namespace keyrows
} // namespace nolt
