#include "keys/key_rows.h"

#include "common/codec.h"
#include "common/text.h"
#include "service/document.h"

#include <QList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <array>

namespace nolt::keyrows {

int fillKeys(QTreeWidget& keys, Document& answer)
{
    if (!answer.selectGroup(QStringLiteral("KEYS")) || !answer.startEnumeration())
        return 0;
    const QString yes = QStringLiteral("Yes");
    QList<QTreeWidgetItem*> items;
    std::array<QString, 9> v;
    while (nextRecord(answer, v)) {
        const QString expires =
            v[7] == QLatin1String("0") ? QStringLiteral("Never") : formatDateValue(leadingInteger(v[7]));
        auto* item = new QTreeWidgetItem(QStringList{v[0], v[1], v[2], v[3], v[4], v[5], expires});
        item->setData(0, Qt::UserRole, static_cast<int>(items.size()));
        if (v[4] == yes)
            item->setBackground(Banned, kBannedColour);
        if (v[6] == yes)
            item->setBackground(Key, kNotesColour);
        if (v[8] == yes)
            item->setBackground(Expires, kExpiryColour);
        items.append(item);
    }
    keys.addTopLevelItems(items);
    return static_cast<int>(items.size());
}

int fillIps(QTreeWidget& mainList, QTreeWidget& editorList, Document& answer)
{
    return fillIps(&mainList, &editorList, answer);
}

int fillIps(QTreeWidget* mainList, QTreeWidget* editorList, Document& answer)
{
    if (!answer.selectGroup(QStringLiteral("IPS")) || !answer.startEnumeration())
        return 0;
    const QString yes = QStringLiteral("Yes");
    const QString joint = QStringLiteral(" - ");
    QList<QTreeWidgetItem*> mainItems;
    QList<QTreeWidgetItem*> editorItems;
    std::array<QString, 10> v;
    while (nextRecord(answer, v)) {
        const qint64 id = leadingInteger(v[0]);
        auto* shown = new QTreeWidgetItem(QStringList{v[5], v[6], v[7] + joint + v[8] + joint + v[9]});
        auto* edited = new QTreeWidgetItem(QStringList{v[5], v[6], v[7], v[8], v[9]});
        shown->setData(0, Qt::UserRole, id);
        edited->setData(0, Qt::UserRole, id);
        if (v[9] == yes) {
            shown->setBackground(2, kOverrideColour);
            edited->setBackground(4, kOverrideColour);
        }
        mainItems.append(shown);
        editorItems.append(edited);
    }
    const auto count = static_cast<int>(mainItems.size());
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
