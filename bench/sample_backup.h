/*
 * Builds, in memory, the backup that the benchmarks restore. plainBackup gives the plain lines:
 * section headers in brackets, each followed by key=value lines, one record after another. stored
 * turns those lines into the bytes of the file, so it is called on what plainBackup returns. The
 * requested record count is split across programs, users, the one template, keys and IP records so
 * that together they add up to it.
 */
#pragma once

// The backup the benchmarks read and restore: a realistic mix of records, as an account's backup holds them.

#include <QByteArrayList>
#include <QString>

#include <algorithm>

namespace nolt::bench {

// Joins a prefix and a decimal index: field("keyID=", 7) gives "keyID=7".
inline QByteArray field(const char* prefix, int i)
{
    return QByteArray(prefix) + QByteArray::number(i);
}

// A plain backup of a realistic mix: 10% users, 45% keys, 45% IP records, plus a few programs and templates.
inline QByteArrayList plainBackup(int records, const QString& serverUrl)
{
    QByteArrayList lines{"[NOLT]",
                         "version=3.5",
                         "[BACKUP]",
                         "date=12/01/26",
                         "serverURL=" + serverUrl.toUtf8(),
                         "password=",
                         "[USER]",
                         "username=author@example.com",
                         "[PROGRAMS]"};
    // One program per thousand records, with at least one even for small counts.
    const int programs = std::max(1, records / 1000);
    for (int i = 0; i < programs; ++i)
        lines << field("programID=", i) << field("program=Program ", i) << "ban=No";
    lines << "[TEMPLATES]"
          << "templateID=1"
          << "templateName=Welcome"
          << "template=Dear %%NAME%%~|~Thanks";
    // A tenth of the records, rounded down: fewer than ten records give no users at all.
    const int users = records / 10;
    lines << "[CLIENTS]";
    for (int i = 0; i < users; ++i)
        lines << field("clientID=", i) << "programID=1" << field("name=Customer ", i)
              << field("email=customer", i) + "@example.com"
              << "homephone=555-0100"
              << "cellphone=555-0199"
              << "address=1 Example Road"
              << "city=Sample Town"
              << "state=ST"
              << "zip=12345"
              << "country=NL"
              << "notes=Paid by card~|~Renewed"
              << "banned=No";
    // Half of what is left after users, programs and the single template. ips then takes the rest,
    // so an odd remainder goes to the IP records. For 1000 records: 1 program, 100 users, 449 keys
    // and 449 IP records, which with the template make 1000.
    const int keys = (records - users - programs - 1) / 2;
    lines << "[KEYS]";
    // std::max(users, 1) keeps the modulo from dividing by zero when there are no users; every key
    // then points at client 0.
    for (int i = 0; i < keys; ++i)
        lines << field("keyID=", i) << field("clientID=", i % std::max(users, 1)) << "programID=1"
              << field("regKey=ABCD-EFGH-IJKL-", i) << "used=1"
              << "useAmount=5"
              << "countAmount=1"
              << "banned=No"
              << "firstIP=192.0.2.10"
              << "notes="
              << "expirationDate=1767225600";
    const int ips = records - users - programs - 1 - keys;
    lines << "[IPS]";
    for (int i = 0; i < ips; ++i)
        lines << field("ipID=", i) << field("keyID=", i) << "programID=1"
              << field("clientID=", i % std::max(users, 1)) << "ipAddress=192.0.2.10"
              << "winUsername=user"
              << "bannedIP=No"
              << "bannedWinUsername=No"
              << "overrideAll=No";
    return lines;
}

inline QByteArray stored(const QByteArrayList& plain)
{
    QByteArray bytes;
    // Each line is Base64-encoded twice and ended with CRLF.
    for (const QByteArray& line : plain)
        bytes += line.toBase64().toBase64() + "\r\n";
    return bytes;
}

} // namespace nolt::bench
