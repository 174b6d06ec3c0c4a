/*
 * Lists the keys of the chosen program that end within a chosen number of days, and names their
 * users for Write to These Users. setKeys rebuilds the list, the summary and the button state from
 * one answer; users() reads the names back from the list as shown. Dates and days left are shown
 * as text but sorted by the expiration seconds stored on each item.
 */
#include "activity/expiring_window.h"

#include "ui/widget_factory.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nolt {
namespace {

// Dates and days sort by their numbers, not by their text ("12/31/26" before "01/02/27" as text).
class KeyItem final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Columns carrying UserRole data sort by that number; the others, User and Key, compare their
    // text by locale. An item outside a tree compares its first column.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, Qt::UserRole);
        if (mine.isValid())
            return mine.toLongLong() < other.data(column, Qt::UserRole).toLongLong();
        return text(column).localeAwareCompare(other.text(column)) < 0;
    }
};

} // namespace

ExpiringWindow::ExpiringWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Expiring Keys"), QSize(520, 320), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("expiringWindow"));
    m_ui.range = new QComboBox;
    m_ui.range->setObjectName(QStringLiteral("expiringRange"));
    for (int days : kRanges)
        m_ui.range->addItem(QStringLiteral("Within %1 days").arg(days), days);
    // The second range is selected at start rather than the first.
    m_ui.range->setCurrentIndex(1);
    m_ui.summary = new QLabel;
    m_ui.summary->setObjectName(QStringLiteral("expiringSummary"));
    keepRoomFor(*m_ui.summary, QStringLiteral("12345 keys of 12345 users"));
    m_ui.keys = columnList({"User", "Key", "Expires", "Days Left"}, {130, 185, 70, 60},
                           QStringLiteral("expiringKeys"), Grid::Lines);
    m_ui.keys->setAccessibleName(QStringLiteral("Expiring keys"));
    m_ui.keys->setSortingEnabled(true);
    // Sorting by expiration, ascending, puts the soonest-ending key at the top.
    m_ui.keys->sortByColumn(Expires, Qt::AscendingOrder);
    m_ui.write = button(QStringLiteral("&Write to These Users"), QStringLiteral("expiringWrite"));
    m_ui.close = button(QStringLiteral("&Close"), QStringLiteral("expiringClose"));
    setCancelButton(*m_ui.close);

    auto* top = new QHBoxLayout;
    auto* rangeLabel = new QLabel(QStringLiteral("&Keys that end:"));
    rangeLabel->setBuddy(m_ui.range);
    top->addWidget(rangeLabel);
    top->addWidget(m_ui.range);
    top->addStretch();
    top->addWidget(m_ui.summary);

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 3);
    layout->addLayout(top);
    layout->addWidget(m_ui.keys, 1);
    layout->addLayout(row({m_ui.write, m_ui.close}, true));
    // Starts empty, with a "0 keys of 0 users" summary and Write disabled until an answer arrives.
    setKeys({}, 0);
    fitToLayout();
}

int ExpiringWindow::rangeDays() const
{
    return m_ui.range->currentData().toInt();
}

void ExpiringWindow::setKeys(const QList<ExpiringKey>& keys, qint64 now)
{
    m_ui.keys->clear();
    QList<QTreeWidgetItem*> items;
    for (const ExpiringKey& key : keys) {
        const qint64 left = daysLeft(key.expiration, now);
        auto* item = new KeyItem(QStringList{
            key.name, key.key,
            QDateTime::fromSecsSinceEpoch(key.expiration, Qt::UTC).toString(QStringLiteral("MM/dd/yy")),
            left < 0 ? QStringLiteral("ended") : QString::number(left)});
        item->setData(Expires, Qt::UserRole, key.expiration);
        // Days Left sorts by the expiration seconds too, so ended keys come first and two keys
        // with the same day count keep the order of their exact times.
        item->setData(DaysLeft, Qt::UserRole, key.expiration);
        items.append(item);
    }
    m_ui.keys->addTopLevelItems(items);
    // Users are counted without repeats: three keys, two of them one user's, read "3 keys of 2
    // users".
    const qsizetype users = this->users().size();
    m_ui.summary->setText(QStringLiteral("%1 %2 of %3 %4")
                              .arg(keys.size())
                              .arg(keys.size() == 1 ? QStringLiteral("key") : QStringLiteral("keys"))
                              .arg(users)
                              .arg(users == 1 ? QStringLiteral("user") : QStringLiteral("users")));
    m_ui.write->setEnabled(!keys.isEmpty());
}

QStringList ExpiringWindow::users() const
{
    QStringList names;
    for (int i = 0, n = m_ui.keys->topLevelItemCount(); i < n; ++i) {
        const QString name = m_ui.keys->topLevelItem(i)->text(User);
        // The first appearance in the list's current sort order fixes where each name stands.
        if (!names.contains(name))
            names << name;
    }
    return names;
}

} // namespace nolt
