#pragma once

#include "service/user_fields.h"

#include <array>
#include <cstddef>
#include <span>

namespace nolt {

// What a command needs for any form it is sent in: its name and verb ("&name=verb"), its parameters in the
// order they go out, whether the session's credentials follow them, and whether it changes what the server
// holds. The open commands carry no credentials; "checkLogin" and "register" carry an account as their own
// parameters. A write sent to a server of protocol 2 carries a request identifier, so that it can be asked
// again when its answer is lost. Four writes are sent once and not marked: the server keeps answers per
// account, which "register" and "forgotPassword" have none of, and "changePassword" and "deleteAccount"
// change the credentials a second try would be sent with.
struct CommandView
{
    const char* name;
    const char* verb;
    std::span<const char* const> params;
    bool signedByAccount;
    bool writes;
};

template <std::size_t N> struct Command
{
    const char* name;
    const char* verb;
    std::array<const char*, N> params;
    bool signedByAccount = true;
    bool writes = true;

    constexpr operator CommandView() const { return {name, verb, params, signedByAccount, writes}; }
};

// Every command the console sends. Features name one of these and give its values in this order; nothing
// else builds a request, so the form a request takes (GET, or POST for servers of protocol 2) is decided in
// one place, the ServiceClient.
namespace cmd {

constexpr bool kOpen = false;
constexpr bool kSigned = true;
constexpr bool kReads = false;
constexpr bool kSentOnce = false;

// Account
inline constexpr Command<0> getServerDetails{"getServerDetails", "yes", {}, kOpen, kReads};
inline constexpr Command<2> checkLogin{"checkLogin", "yes", {"username", "password"}, kOpen, kReads};
// Protocol 2, from a console that logged in to this account before.
inline constexpr Command<3> checkLoginOnDevice{
    "checkLogin", "yes", {"username", "password", "deviceToken"}, kOpen, kReads};
inline constexpr Command<1> userExists{"userExists", "yes", {"username"}, kOpen, kReads};
inline constexpr Command<2> registerAccount{"register", "yes", {"username", "password"}, kOpen, kSentOnce};
inline constexpr Command<1> forgotPassword{"forgotPassword", "yes", {"email"}, kOpen, kSentOnce};
inline constexpr Command<1> changePassword{"changePassword", "yes", {"newPassword"}, kSigned, kSentOnce};
inline constexpr Command<0> deleteAccount{"deleteAccount", "yes", {}, kSigned, kSentOnce};

// Programs
inline constexpr Command<1> getClients{"getClients", "yes", {"program"}, kSigned, kReads};
inline constexpr Command<1> addProgram{"addProgram", "yes", {"program"}};
inline constexpr Command<1> deleteProgram{"deleteProgram", "yes", {"program"}};
inline constexpr Command<2> renameProgram{"renameProgram", "yes", {"oldName", "newName"}};
inline constexpr Command<2> saveProgramSettings{"saveProgramSettings", "yes", {"ban", "programID"}};
// Protocol 2: the program's offline days beside its ban state.
inline constexpr Command<1> getProgramSettings{"getProgramSettings", "yes", {"programID"}, kSigned, kReads};
inline constexpr Command<3> saveProgramLeaseDays{
    "saveProgramSettings", "yes", {"ban", "programID", "leaseDays"}};

// User records
inline constexpr Command<2> getClientData{"getClientData", "yes", {"client", "program"}, kSigned, kReads};
inline constexpr Command<2> addClient{"addClient", "yes", {"program", "newName"}};
inline constexpr Command<2> deleteClient{"deleteClient", "yes", {"client", "program"}};
// The record's fields follow the user's identifiers, in the table's order.
inline constexpr Command<kUserFields.size() + 2> saveClient{
    "saveClient", "yes", [] {
        std::array<const char*, kUserFields.size() + 2> params{"program", "clientID"};
        for (std::size_t i = 0; i < kUserFields.size(); ++i)
            params[i + 2] = kUserFields[i].saveParam;
        return params;
    }()};

// Notes
inline constexpr Command<2> getClientNotes{
    "getClientNotes", "yes", {"programID", "clientID"}, kSigned, kReads};
inline constexpr Command<3> saveClientNotes{"saveClientNotes", "yes", {"newNotes", "programID", "clientID"}};
inline constexpr Command<3> getKeyNotes{
    "getKeyNotes", "yes", {"programID", "clientID", "key"}, kSigned, kReads};
inline constexpr Command<4> saveKeyNotes{"saveKeyNotes", "yes", {"newNotes", "programID", "clientID", "key"}};

// Keys, IP records, overuse
inline constexpr Command<3> getKeyExpiration{
    "getKeyExpiration", "yes", {"key", "client", "program"}, kSigned, kReads};
inline constexpr Command<3> addKey{"addKey", "yes", {"key", "program", "client"}};
inline constexpr Command<6> saveKey{
    "saveKey", "yes", {"newExpirationDate", "newUseAmount", "newBanned", "programID", "clientID", "key"}};
inline constexpr Command<3> deleteKey{"deleteKey", "yes", {"key", "client", "program"}};
inline constexpr Command<3> getIPList{"getIPList", "yes", {"key", "client", "program"}, kSigned, kReads};
inline constexpr Command<5> addBan{
    "addBan", "yes", {"key", "newIP", "newWinUsername", "clientID", "programID"}};
inline constexpr Command<6> saveBan{
    "saveBan",
    "yes",
    {"newBannedIP", "newBannedWinUsername", "newOverrideAll", "ipID", "clientID", "programID"}};
inline constexpr Command<4> deleteBan{"deleteBan", "yes", {"key", "ipID", "clientID", "programID"}};
// Protocol 2: a license the server signs for a machine that never reaches it.
inline constexpr Command<5> activateOffline{
    "activateOffline", "yes", {"programID", "clientID", "key", "requestCode", "until"}};
inline constexpr Command<2> searchKeyOveruse{
    "searchKeyOveruse", "yes", {"program", "leastAmount"}, kSigned, kReads};

// Key-check activity and expiring keys (protocol 2 only: the GET form does not know them)
inline constexpr Command<2> getActivity{"getActivity", "yes", {"programID", "days"}, kSigned, kReads};
inline constexpr Command<3> getKeyActivity{"getActivity", "yes", {"programID", "key", "days"}, kSigned, kReads};
inline constexpr Command<2> getExpiringKeys{"getExpiringKeys", "yes", {"programID", "days"}, kSigned, kReads};

// Mail
inline constexpr Command<0> getTemplates{"getTemplates", "yes", {}, kSigned, kReads};
inline constexpr Command<1> getTemplateData{"getTemplateData", "yes", {"templateID"}, kSigned, kReads};
inline constexpr Command<2> saveTemplate{"saveTemplate", "yes", {"newTemplate", "templateID"}};
inline constexpr Command<1> addTemplate{"addTemplate", "yes", {"newTemplateName"}};
inline constexpr Command<2> renameTemplate{"renameTemplate", "yes", {"templateID", "newTemplateName"}};
inline constexpr Command<1> deleteTemplate{"deleteTemplate", "yes", {"templateID"}};
inline constexpr Command<6> sendMail{
    "sendMail", "yes", {"mailFrom", "mailTo", "mailSubject", "mailMessage", "clientID", "programID"}};
// The account's queued, sent and failed mails (protocol 2, a server that queues mail)
inline constexpr Command<1> getMailQueue{"getMailQueue", "yes", {"days"}, kSigned, kReads};

// Backup. A restore record names its kind as its first parameter (verb "yes"), then the fields of its group
// in the order the backup file holds them.
inline constexpr Command<2> backupDownload{
    "backup", "download", {"version", "backuppassword"}, kSigned, kReads};
inline constexpr Command<1> deleteAllData{"backup", "upload", {"deleteAllData"}};
inline constexpr Command<4> restoreTemplate{
    "backup", "upload", {"restoreTemplate", "templateID", "templateName", "template"}};
inline constexpr Command<4> restoreProgram{
    "backup", "upload", {"restoreProgram", "programID", "program", "ban"}};
// The user record's fields in the table's order, the user's notes before the ban.
inline constexpr Command<kUserFields.size() + 4> restoreClient{
    "backup", "upload", [] {
        std::array<const char*, kUserFields.size() + 4> params{"restoreClient", "clientID", "programID"};
        std::size_t at = 3;
        for (std::size_t i = 0; i < kUserFields.size(); ++i) {
            if (qsizetype(i) == kBanField)
                params[at++] = "notes";
            params[at++] = kUserFields[i].wire;
        }
        return params;
    }()};
inline constexpr Command<12> restoreKey{"backup",
                                        "upload",
                                        {"restoreKey", "keyID", "clientID", "programID", "regKey", "used",
                                         "useAmount", "countAmount", "banned", "firstIP", "notes",
                                         "expirationDate"}};
inline constexpr Command<10> restoreIP{"backup",
                                       "upload",
                                       {"restoreIP", "ipID", "keyID", "programID", "clientID", "ipAddress",
                                        "winUsername", "bannedIP", "bannedWinUsername", "overrideAll"}};

} // namespace cmd

} // namespace nolt
