#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace nolt {

// What a command needs for any form it is sent in: its name and verb ("&name=verb"), its parameters in the
// order they go out, and whether the session's credentials follow them. The open commands carry none;
// "checkLogin" and "register" carry an account as their own parameters.
struct CommandView
{
    const char* name;
    const char* verb;
    std::span<const char* const> params;
    bool signedByAccount;
};

template <std::size_t N> struct Command
{
    const char* name;
    const char* verb;
    std::array<const char*, N> params;
    bool signedByAccount = true;

    constexpr operator CommandView() const { return {name, verb, params, signedByAccount}; }
};

// Every command the console sends. Features name one of these and give its values in this order; nothing
// else builds a request, so the form a request takes (GET, or POST for servers of protocol 2) is decided in
// one place, the ServiceClient.
namespace cmd {

constexpr bool kOpen = false;

// Account
inline constexpr Command<0> getServerDetails{"getServerDetails", "yes", {}, kOpen};
inline constexpr Command<2> checkLogin{"checkLogin", "yes", {"username", "password"}, kOpen};
inline constexpr Command<1> userExists{"userExists", "yes", {"username"}, kOpen};
inline constexpr Command<2> registerAccount{"register", "yes", {"username", "password"}, kOpen};
inline constexpr Command<1> forgotPassword{"forgotPassword", "yes", {"email"}, kOpen};
inline constexpr Command<1> changePassword{"changePassword", "yes", {"newPassword"}};
inline constexpr Command<0> deleteAccount{"deleteAccount", "yes", {}};

// Programs
inline constexpr Command<1> getClients{"getClients", "yes", {"program"}};
inline constexpr Command<1> addProgram{"addProgram", "yes", {"program"}};
inline constexpr Command<1> deleteProgram{"deleteProgram", "yes", {"program"}};
inline constexpr Command<2> renameProgram{"renameProgram", "yes", {"oldName", "newName"}};
inline constexpr Command<2> saveProgramSettings{"saveProgramSettings", "yes", {"ban", "programID"}};

// User records
inline constexpr Command<2> getClientData{"getClientData", "yes", {"client", "program"}};
inline constexpr Command<2> addClient{"addClient", "yes", {"program", "newName"}};
inline constexpr Command<2> deleteClient{"deleteClient", "yes", {"client", "program"}};
inline constexpr Command<12> saveClient{"saveClient",
                                        "yes",
                                        {"program", "clientID", "newName", "newEmail", "newHomePhone",
                                         "newCellPhone", "newAddress", "newCity", "newState", "newZip",
                                         "newCountry", "newBanned"}};

// Notes
inline constexpr Command<2> getClientNotes{"getClientNotes", "yes", {"programID", "clientID"}};
inline constexpr Command<3> saveClientNotes{"saveClientNotes", "yes", {"newNotes", "programID", "clientID"}};
inline constexpr Command<3> getKeyNotes{"getKeyNotes", "yes", {"programID", "clientID", "key"}};
inline constexpr Command<4> saveKeyNotes{"saveKeyNotes", "yes", {"newNotes", "programID", "clientID", "key"}};

// Keys, IP records, overuse
inline constexpr Command<3> getKeyExpiration{"getKeyExpiration", "yes", {"key", "client", "program"}};
inline constexpr Command<3> addKey{"addKey", "yes", {"key", "program", "client"}};
inline constexpr Command<6> saveKey{
    "saveKey", "yes", {"newExpirationDate", "newUseAmount", "newBanned", "programID", "clientID", "key"}};
inline constexpr Command<3> deleteKey{"deleteKey", "yes", {"key", "client", "program"}};
inline constexpr Command<3> getIPList{"getIPList", "yes", {"key", "client", "program"}};
inline constexpr Command<5> addBan{
    "addBan", "yes", {"key", "newIP", "newWinUsername", "clientID", "programID"}};
inline constexpr Command<6> saveBan{
    "saveBan",
    "yes",
    {"newBannedIP", "newBannedWinUsername", "newOverrideAll", "ipID", "clientID", "programID"}};
inline constexpr Command<4> deleteBan{"deleteBan", "yes", {"key", "ipID", "clientID", "programID"}};
inline constexpr Command<2> searchKeyOveruse{"searchKeyOveruse", "yes", {"program", "leastAmount"}};

// Key-check activity and expiring keys (protocol 2 only: the GET form does not know them)
inline constexpr Command<2> getActivity{"getActivity", "yes", {"programID", "days"}};
inline constexpr Command<3> getKeyActivity{"getActivity", "yes", {"programID", "key", "days"}};
inline constexpr Command<2> getExpiringKeys{"getExpiringKeys", "yes", {"programID", "days"}};

// Mail
inline constexpr Command<0> getTemplates{"getTemplates", "yes", {}};
inline constexpr Command<1> getTemplateData{"getTemplateData", "yes", {"templateID"}};
inline constexpr Command<2> saveTemplate{"saveTemplate", "yes", {"newTemplate", "templateID"}};
inline constexpr Command<1> addTemplate{"addTemplate", "yes", {"newTemplateName"}};
inline constexpr Command<2> renameTemplate{"renameTemplate", "yes", {"templateID", "newTemplateName"}};
inline constexpr Command<1> deleteTemplate{"deleteTemplate", "yes", {"templateID"}};
inline constexpr Command<6> sendMail{
    "sendMail", "yes", {"mailFrom", "mailTo", "mailSubject", "mailMessage", "clientID", "programID"}};

// Backup. A restore record names its kind as its first parameter (verb "yes"), then the fields of its group
// in the order the backup file holds them.
inline constexpr Command<2> backupDownload{"backup", "download", {"version", "backuppassword"}};
inline constexpr Command<1> deleteAllData{"backup", "upload", {"deleteAllData"}};
inline constexpr Command<4> restoreTemplate{
    "backup", "upload", {"restoreTemplate", "templateID", "templateName", "template"}};
inline constexpr Command<4> restoreProgram{
    "backup", "upload", {"restoreProgram", "programID", "program", "ban"}};
inline constexpr Command<14> restoreClient{"backup",
                                           "upload",
                                           {"restoreClient", "clientID", "programID", "name", "email",
                                            "homephone", "cellphone", "address", "city", "state", "zip",
                                            "country", "notes", "banned"}};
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
