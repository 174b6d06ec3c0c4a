#pragma once

#include "service/answers.h"
#include "service/user_record.h"

#include <QColor>

#include <vector>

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

// Appends one row per key record and returns how many. The row's Qt::UserRole is its position in the
// answer: the records carry no identifier of their own.
int fillKeys(QTreeWidget& keys, const std::vector<KeyRecord>& records);

// Appends one row per IP record to both lists; the record identifier is each row's Qt::UserRole.
int fillIps(QTreeWidget& mainList, QTreeWidget& editorList, const std::vector<IpRecord>& records);
// Either list may be absent (the editor while it has not been built).
int fillIps(QTreeWidget* mainList, QTreeWidget* editorList, const std::vector<IpRecord>& records);

} // namespace keyrows
} // namespace nolt
