#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QPalette;

namespace nolt {

class Document;

// The key checks of a range of UTC days as the chart draws them: one row of counts per result, one value
// per day, oldest day first; and the machines that were new on each day.
struct ActivityFigures
{
    qint64 firstDay = 0; // days since 1970-01-01 UTC
    int days = 0;
    QStringList
        results; // ok first, then the refusals in a fixed order, then words this console does not know
    std::vector<std::vector<qint64>> counts; // [result][day]
    std::vector<qint64> newMachines;         // [day]
    struct Key
    {
        QString name;
        QString key;
        qint64 checks = 0;
    };
    QList<Key> busiest;

    qint64 checksOn(int day) const;
    // "10/04/24: 12 checks (ok 10, expired 2), 1 new machine": what hovering over a day shows.
    QString describeDay(int day) const;
    // Day, each result and the new machines, one row per day; cells pass the CSV formula guard.
    QByteArray csv(bool byteOrderMark) const;
};

// The answer of getActivity for the days lastDay - days + 1 .. lastDay; records outside them are left out.
ActivityFigures readActivity(Document& answer, qint64 lastDay, int days);
// Today's UTC day by this computer's clock.
qint64 currentDay();
// "10/04/24" for a day.
QString dayText(qint64 day);

// A result's colour. ok takes the palette's highlight; the refusals take the Okabe-Ito colours, which
// colour-blind readers tell apart and which stay visible on a dark window; a pattern sets apart the two
// that share a hue with a usual highlight.
QColor resultColour(const QString& result, const QPalette& palette);
Qt::BrushStyle resultPattern(const QString& result);

struct ExpiringKey
{
    qint64 clientId = 0;
    QString name;
    QString key;
    qint64 expiration = 0; // seconds since 1970
};
// The answer of getExpiringKeys, in its order (soonest first).
QList<ExpiringKey> readExpiring(Document& answer);
// Whole days from now until the key ends; negative once it has ended.
qint64 daysLeft(qint64 expiration, qint64 now);

} // namespace nolt
