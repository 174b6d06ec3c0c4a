#pragma once

#include <QString>
#include <QStringList>

namespace nolt {

inline constexpr auto kProgramTitle = "Nolt System";
// The protocol version: compared with the server's at login and written into every backup. It moves only
// when the protocol does.
inline constexpr auto kProgramVersion = "3.5";
inline constexpr int kBuildNumber = 222;
// The product's own version: the package's, shown by --version and About, sent as the User-Agent.
inline constexpr auto kProductVersion = NOLT_PACKAGE_VERSION;

inline QString programTitle()
{
    return QString::fromLatin1(kProgramTitle);
}
inline QString programVersion()
{
    return QString::fromLatin1(kProgramVersion);
}
inline QString productVersion()
{
    return QString::fromLatin1(kProductVersion);
}

// Everything a request needs to speak for the logged-in account. Filled by a successful login and kept
// until the next one replaces it; logging out does not clear it.
struct Session
{
    QString serverUrl;
    QString defaultServerUrl;
    QString websiteUrl;
    QString serverName = QStringLiteral("-Error-");
    bool registrationsAllowed = false;
    QString connectPasswordDigest;
    // "protocol" of the last server details read, and the server URL they came from: protocol 2 holds for
    // that URL only, until details are read again.
    int protocol = 1;
    QString protocolServerUrl;
    // Protocol 2: the commands a batch of that server may carry ("batchCommands"). A server that names
    // none takes the batches its protocol began with.
    QStringList batchCommands;
    // "mailQueue" of the same details: the server answers a mail once it is queued, and sends it later.
    bool mailQueue = false;
    // "userFields" of the same details: the user fields the server keeps beyond the protocol's own.
    QStringList userFields;
    QString accountName;
    QString passwordDigest;
    // Protocol 2: the server's token for this console and account, shown with the credentials so that
    // guesses from elsewhere never lock the author out. Kept in the keychain per server and account.
    QString deviceToken;
    // Kept only in memory, for Reload account to log in again.
    QString password;
};

// What the author has selected in the main window. Mirrors the lists; the lists stay the source of truth
// for what is shown, this is what the handlers send.
struct Selection
{
    QString programName;
    QString programId = QStringLiteral("-1");
    QString programBan = QStringLiteral("No");
    QString lastProgramName;
    QStringList userNames;
    qint64 loadedClientId = -1;
    qint64 loadedProgramId = -1;
    bool recordSaved = true;
};

} // namespace nolt
