/*
 * Turns key and IP records from a server answer into tree rows. Every item is built first, and
 * each list then gets the whole batch in one addTopLevelItems call. A key row carries its index
 * among the records as Qt::UserRole, and its Banned, Key or Expires cell is coloured when the
 * matching flag reads "Yes". Each IP record becomes two rows: one for the main list, with the
 * three ban flags joined into one column, and one for the editor, with each flag in a column of
 * its own.
 */
#include "keys/key_rows.h"

#include "common/codec.h"
#include "common/text.h"

#include <QList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace nolt::keyrows {

int fillKeys(QTreeWidget& keys, const std::vector<KeyRecord>& records)
{
    const QString yes = QStringLiteral("Yes");
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(records.size()));
    for (const KeyRecord& k : records) {
        // An expiration of exactly "0" shows as "Never"; any other text is formatted from its
        // leading integer.
        const QString expires = k.expiration == QLatin1String("0")
                                    ? QStringLiteral("Never")
                                    : formatDateValue(leadingInteger(k.expiration));
        auto* item = new QTreeWidgetItem(
            QStringList{k.key, k.used, k.useAmount, k.countAmount, k.banned, k.firstIp, expires});
        // items.size() before the append is this record's index, so the first record gets 0 and
        // the third gets 2.
        item->setData(0, Qt::UserRole, static_cast<int>(items.size()));
        // The comparisons are exact: only the text "Yes" colours a cell, so "yes" or "Y" leaves it
        // plain.
        if (k.banned == yes)
            item->setBackground(Banned, kBannedColour);
        if (k.hasNotes == yes)
            item->setBackground(Key, kNotesColour);
        if (k.expiresSoon == yes)
            item->setBackground(Expires, kExpiryColour);
        items.append(item);
    }
    keys.addTopLevelItems(items);
    return static_cast<int>(items.size());
}

int fillIps(QTreeWidget& mainList, QTreeWidget& editorList, const std::vector<IpRecord>& records)
{
    // Forwards to the pointer overload with both lists present.
    return fillIps(&mainList, &editorList, records);
}

int fillIps(QTreeWidget* mainList, QTreeWidget* editorList, const std::vector<IpRecord>& records)
{
    const QString yes = QStringLiteral("Yes");
    const QString joint = QStringLiteral(" - ");
    QList<QTreeWidgetItem*> mainItems;
    QList<QTreeWidgetItem*> editorItems;
    mainItems.reserve(qsizetype(records.size()));
    editorItems.reserve(qsizetype(records.size()));
    for (const IpRecord& r : records) {
        // The third column joins the flags in order, e.g. "Yes - No - Yes" for a banned IP, an
        // unbanned username and an override.
        auto* shown = new QTreeWidgetItem(QStringList{
            r.ipAddress, r.winUsername, r.bannedIp + joint + r.bannedWinUsername + joint + r.overrideAll});
        auto* edited = new QTreeWidgetItem(
            QStringList{r.ipAddress, r.winUsername, r.bannedIp, r.bannedWinUsername, r.overrideAll});
        shown->setData(0, Qt::UserRole, r.id);
        edited->setData(0, Qt::UserRole, r.id);
        if (r.overrideAll == yes) {
            // Column 2 of the main row holds the joined flags and column 4 of the editor row holds
            // the override flag alone, so the same fact is marked in both layouts.
            shown->setBackground(2, kOverrideColour);
            edited->setBackground(4, kOverrideColour);
        }
        mainItems.append(shown);
        editorItems.append(edited);
    }
    const auto count = static_cast<int>(mainItems.size());
    // A missing list cannot take ownership of its items, so they are deleted here; the returned
    // count still covers every record.
    if (mainList)
        mainList->addTopLevelItems(mainItems);
    else
        qDeleteAll(mainItems);
    if (editorList)
        editorList->addTopLevelItems(editorItems);
    else
        qDeleteAll(editorItems);
    return count;
}

} // namespace nolt::keyrows
