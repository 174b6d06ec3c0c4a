#pragma once

#include <QString>
#include <QStringList>

class QMenu;

namespace nolt {

// What replaces each placeholder for one recipient.
struct PlaceholderValues
{
    QString name;
    QString email;
    QString homePhone;
    QString cellPhone;
    QString address;
    QString city;
    QString state;
    QString zip;
    QString country;
    QString program;
    QString keyList; // key texts joined by CR
};

// The placeholders in replacement order, "%%KEYLIST%%" last.
const QStringList& placeholderNames();
// Every placeholder as a menu item (its text also its data), the program's and the key list's set apart.
void addPlaceholderItems(QMenu& menu);

// Plain, case-sensitive substitution, one placeholder after the other in table order, so a value holding a
// later placeholder is replaced in turn. The subject leaves "%%KEYLIST%%" alone.
QString fillPlaceholders(QString text, const PlaceholderValues& values, bool withKeyList);

} // namespace nolt
