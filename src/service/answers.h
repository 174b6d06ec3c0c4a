#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace nolt {

struct Answer;
struct Session;

// The answers' groups other than the user record (service/user_record.h), each read once into a plain
// struct. The reading rules live here: a key that is not there reads as its default, a number as its leading
// digits, an enumeration as its values in order whatever their key names, and a record cut short by the end
// of its group keeps what it has with empty values after.

// "[SERVER]" of "getServerDetails" and of a login's answer, "[DEVICE]" of a login's answer.
struct ServerDetails
{
    QString serverName = QStringLiteral("-Error-");
    bool registrationsAllowed = false;
    QString connectPasswordDigest;
    // 2 for a server that takes POST bodies and batches; any other value, or none, is 1 (the GET form).
    int protocol = 1;
    QStringList batchCommands;            // the commands its batches carry
    bool mailQueue = false;               // its "yes" to a mail means queued, not sent
    QStringList userFields;               // the user fields it keeps beyond the protocol's own
    std::optional<QString> serverMessage; // none: the caller's default
    std::optional<QString> version;
    QString publicKey; // empty: the server does not sign key checks
    QString keyId;
    QString deviceToken;
    QStringList programs; // "[PROGRAMS]" of a login's answer

    static ServerDetails read(const Answer& answer);
    // What the session keeps of a server's details: its name, registrations, connect password and the form
    // its requests take (for the server at serverUrl).
    void applyTo(Session& session, const QString& serverUrl) const;
};

// "getClients": the program's settings and its users with their e-mail addresses, in answer order.
struct ProgramUsers
{
    bool found = false; // the answer held a "[PROGRAM]" group
    QString ban = QStringLiteral("No");
    qint64 programId = -1;
    QStringList names;
    QStringList emails;    // beside names; empty for a last name without its address
    bool cutShort = false; // the last name came without its address

    static ProgramUsers read(const Answer& answer);
};

// "getProgramSettings": the program's own offline days (none: it goes by the server's) and the server's.
struct ProgramSettings
{
    std::optional<int> leaseDays;
    int serverLeaseDays = 0;

    static ProgramSettings read(const Answer& answer);
};

// One record of "getIPList"'s "[IPS]".
struct IpRecord
{
    qint64 id = 0;
    QString ipAddress;
    QString winUsername;
    QString bannedIp;
    QString bannedWinUsername;
    QString overrideAll;

    static std::vector<IpRecord> read(const Answer& answer);
};

// One record of "searchKeyOveruse"'s "[OVERUSE]".
struct OveruseRecord
{
    QString user;
    QString key;
    QString count;

    static std::vector<OveruseRecord> read(const Answer& answer);
};

// One entry of "getTemplates"'s "[TEMPLATES]": an identifier and a name; a last identifier without its name
// is dropped.
struct TemplateEntry
{
    qint64 id = 0;
    QString name;

    static std::vector<TemplateEntry> read(const Answer& answer);
};

// One mail of "getMailQueue"'s "[MAILQUEUE]" (six values a mail: recipient, subject, state, tries, last
// error, queued); a mail cut short is dropped.
struct QueuedMail
{
    QString recipient;
    QString subject;
    QString state; // queued, sent, failed, or what a later server says
    qint64 tries = 0;
    QString lastError;

    static QList<QueuedMail> read(const Answer& answer);
};

} // namespace nolt
