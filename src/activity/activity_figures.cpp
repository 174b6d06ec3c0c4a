/*
 * Turns the getActivity and getExpiringKeys answers into plain figures and keys, and gives each
 * key-check result its chart colour and pattern. readActivity fixes the day range first, reads the
 * ACTIVITY records into a temporary list, orders the result names, and only then fills the count
 * table, because a row's index is known only after that ordering; MACHINES and BUSIEST are read
 * after it. Days are whole UTC days since 1970, shared by currentDay, dayText and the CSV. Each
 * group of the answer is optional: a missing one leaves its part zero or empty.
 */
#include "activity/activity_figures.h"

#include "common/csv.h"
#include "service/document.h"

#include <QDateTime>
#include <QPalette>

#include <array>

namespace nolt {
namespace {

// Seconds in a UTC day; days since 1970 are seconds divided by it.
constexpr qint64 kDay = 86400;

// The results a key check gives, in the order the chart stacks and the CSV lists them.
constexpr std::array<const char*, 10> kKnown = {
    "ok",       "expired",       "keyBanned", "userBanned", "programBanned",
    "ipBanned", "winUserBanned", "useAmount", "unknownKey", "busy"};

// Unknown words rank as 10, past every known result, so they sort after all of them; resultPattern
// uses the same rank to find them.
int knownRank(const QString& result)
{
    for (std::size_t i = 0; i < kKnown.size(); ++i)
        if (result == QLatin1String(kKnown[i]))
            return static_cast<int>(i);
    return static_cast<int>(kKnown.size());
}

// The next record of n values of the enumerated group; false at its end or at a record cut short.
template <std::size_t N> bool nextRecord(Document& doc, std::array<QString, N>& values)
{
    // A record cut short ends the enumeration; its partial values are dropped with it.
    for (QString& value : values) {
        if (!doc.next())
            return false;
        value = doc.currentValue();
    }
    return true;
}

} // namespace

qint64 currentDay()
{
    // For times after 1970 the division floors: 19000 * 86400 + 5 seconds gives day 19000.
    return QDateTime::currentSecsSinceEpoch() / kDay;
}

QString dayText(qint64 day)
{
    return QDateTime::fromSecsSinceEpoch(day * kDay, Qt::UTC).toString(QStringLiteral("MM/dd/yy"));
}

qint64 ActivityFigures::checksOn(int day) const
{
    qint64 sum = 0;
    // The day must lie in 0 .. days - 1; it indexes every row unchecked.
    for (const auto& row : counts)
        sum += row[static_cast<std::size_t>(day)];
    return sum;
}

QString ActivityFigures::describeDay(int day) const
{
    const auto at = static_cast<std::size_t>(day);
    QStringList parts;
    // Results with no checks that day are left out, so a day of nothing reads "0 checks, 0 new
    // machines" with no parentheses.
    for (qsizetype r = 0; r < results.size(); ++r)
        if (qint64 n = counts[static_cast<std::size_t>(r)][at])
            parts << results[r] + QLatin1Char(' ') + QString::number(n);
    const qint64 total = checksOn(day);
    QString text = dayText(firstDay + day) + QStringLiteral(": ") + QString::number(total) +
                   (total == 1 ? QStringLiteral(" check") : QStringLiteral(" checks"));
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    const qint64 machines = newMachines[at];
    text += QStringLiteral(", ") + QString::number(machines) +
            (machines == 1 ? QStringLiteral(" new machine") : QStringLiteral(" new machines"));
    return text;
}

QByteArray ActivityFigures::csv(bool byteOrderMark) const
{
    csv::Writer writer(byteOrderMark);
    // The results are the server's words: they pass the formula guard as values do.
    QStringList header{QStringLiteral("Day")};
    for (const QString& result : results)
        header << csv::protect(result);
    header << QStringLiteral("New machines");
    writer.header(header);
    for (int d = 0; d < days; ++d) {
        QStringList row;
        // ISO dates in the file, unlike the MM/dd/yy the chart shows, so spreadsheets sort them by
        // text.
        row << QDateTime::fromSecsSinceEpoch((firstDay + d) * kDay, Qt::UTC)
                   .toString(QStringLiteral("yyyy-MM-dd"));
        for (const auto& counted : counts)
            row << QString::number(counted[static_cast<std::size_t>(d)]);
        row << QString::number(newMachines[static_cast<std::size_t>(d)]);
        writer.row(row);
    }
    return writer.take();
}

ActivityFigures readActivity(Document& answer, qint64 lastDay, int days)
{
    ActivityFigures figures;
    // With lastDay 20000 and 30 days, firstDay is 19971; dayIndex turns "19971" into 0 and "20000"
    // into 29, while "20001", "19970" or a non-number give -1 and the record is skipped.
    figures.firstDay = lastDay - days + 1;
    figures.days = days;
    figures.newMachines.assign(static_cast<std::size_t>(days), 0);
    const auto dayIndex = [&](const QString& text) -> qint64 {
        bool ok = false;
        const qint64 day = text.toLongLong(&ok);
        return ok && day >= figures.firstDay && day <= lastDay ? day - figures.firstDay : -1;
    };

    // ok always has its row, so a chart of refusals alone still shows what would be the passed checks.
    figures.results << QStringLiteral("ok");
    struct Count
    {
        qint64 day;
        QString result;
        qint64 count;
    };
    QList<Count> read;
    if (answer.selectGroup(QStringLiteral("ACTIVITY")) && answer.startEnumeration()) {
        std::array<QString, 3> v;
        while (nextRecord(answer, v)) {
            const qint64 day = dayIndex(v[0]);
            if (day < 0 || v[1].isEmpty())
                continue;
            if (!figures.results.contains(v[1]))
                figures.results << v[1];
            // Records are kept aside because the row of each result is fixed only by the sort
            // below; two records of one day and result add up.
            read.append({day, v[1], v[2].toLongLong()});
        }
    }
    // The sort is stable, so unknown words keep the order they first appeared in after all known
    // ones.
    std::stable_sort(figures.results.begin(), figures.results.end(),
                     [](const QString& a, const QString& b) { return knownRank(a) < knownRank(b); });
    figures.counts.assign(static_cast<std::size_t>(figures.results.size()),
                          std::vector<qint64>(static_cast<std::size_t>(days), 0));
    for (const Count& c : read)
        figures.counts[static_cast<std::size_t>(figures.results.indexOf(c.result))]
                      [static_cast<std::size_t>(c.day)] += c.count;

    if (answer.selectGroup(QStringLiteral("MACHINES")) && answer.startEnumeration()) {
        std::array<QString, 2> v;
        while (nextRecord(answer, v))
            if (const qint64 day = dayIndex(v[0]); day >= 0)
                figures.newMachines[static_cast<std::size_t>(day)] += v[1].toLongLong();
    }
    if (answer.selectGroup(QStringLiteral("BUSIEST")) && answer.startEnumeration()) {
        std::array<QString, 3> v;
        // Busiest keys are not filtered by day and keep the server's order.
        while (nextRecord(answer, v))
            figures.busiest.append({v[0], v[1], v[2].toLongLong()});
    }
    return figures;
}

QColor resultColour(const QString& result, const QPalette& palette)
{
    struct Entry
    {
        const char* result;
        QRgb colour;
    };
    static constexpr Entry kColours[] = {
        {"expired", 0xE69F00},       {"keyBanned", 0xD55E00},  {"userBanned", 0xCC79A7},
        {"programBanned", 0x0072B2}, {"ipBanned", 0x009E73},   {"winUserBanned", 0x56B4E9},
        {"useAmount", 0xF0E442},     {"unknownKey", 0x999999}, {"busy", 0x999999},
    };
    // ok follows the palette so the chart matches the system's highlight, also after a palette
    // change.
    if (result == QLatin1String("ok"))
        return palette.color(QPalette::Highlight);
    // unknownKey and busy share a colour; resultPattern hatches busy so the two stay apart. Any
    // word not listed takes the last grey.
    for (const Entry& entry : kColours)
        if (result == QLatin1String(entry.result))
            return QColor::fromRgb(entry.colour);
    return QColor::fromRgb(0xBBBBBB);
}

Qt::BrushStyle resultPattern(const QString& result)
{
    if (result == QLatin1String("programBanned") || result == QLatin1String("winUserBanned") ||
        result == QLatin1String("busy"))
        return Qt::BDiagPattern;
    // Words the console does not know are cross-hatched; ok and the other known results stay
    // solid.
    if (knownRank(result) == static_cast<int>(kKnown.size()))
        return Qt::CrossPattern;
    return Qt::SolidPattern;
}

QList<ExpiringKey> readExpiring(Document& answer)
{
    QList<ExpiringKey> keys;
    if (!answer.selectGroup(QStringLiteral("EXPIRING")) || !answer.startEnumeration())
        return keys;
    std::array<QString, 4> v;
    while (nextRecord(answer, v))
        keys.append({v[0].toLongLong(), v[1], v[2], v[3].toLongLong()});
    return keys;
}

qint64 daysLeft(qint64 expiration, qint64 now)
{
    const qint64 seconds = expiration - now;
    // Rounded towards the past: a key that ends in ten hours has 0 days left, one that ended an hour ago -1.
    return seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
}

} // namespace nolt
