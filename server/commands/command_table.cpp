#include "commands/handlers.h"

#include <array>

namespace nolt {
namespace {

using enum Access;
using enum Family;
constexpr RateLimit kFree = RateLimit::None;
constexpr bool kBatch = true;
constexpr bool kAlone = false;
constexpr bool kQuick = true;
constexpr bool kUncounted = false;

// One row per command: how a request names it, who may run it and how, which per-address limit
// it counts against, whether a batch may carry it, its handler, whether it is quick, and whether the
// storage quota counts its writes.
constexpr std::array kCommands = {
    // Open: server details, registration, the key check that programs send
    CommandRule{"getServerDetails", "yes", Plain, Open, kFree, kAlone, handlers::getServerDetails, kQuick},
    CommandRule{"userExists", "yes", Plain, Open, kFree, kAlone, handlers::userExists},
    CommandRule{"register", "yes", Plain, Open, RateLimit::OpenRequests, kAlone, handlers::registerAccount},
    CommandRule{"forgotPassword", "yes", Plain, Open, RateLimit::OpenRequests, kAlone,
                handlers::forgotPassword},
    CommandRule{"checkKey", "yes", Plain, Open, RateLimit::KeyChecks, kAlone, handlers::checkKey},
    // The link that a new account's confirmation mail holds, opened in a browser
    CommandRule{"confirmAccount", "yes", Plain, Open, kFree, kAlone, handlers::confirmAccount},
    // The account
    // It hands out device tokens, so it writes.
    CommandRule{"checkLogin", "yes", Plain, Records, kFree, kAlone, handlers::checkLogin, !kQuick, kUncounted},
    CommandRule{"changePassword", "yes", Plain, Account, kFree, kAlone, handlers::changePassword},
    CommandRule{"deleteAccount", "yes", Plain, Account, kFree, kAlone, handlers::deleteAccount},
    // Programs, users, notes
    CommandRule{"getClients", "yes", Plain, Reads, kFree, kAlone, handlers::getClients},
    CommandRule{"addProgram", "yes", Plain, Records, kFree, kAlone, handlers::addProgram},
    CommandRule{"renameProgram", "yes", Plain, Records, kFree, kAlone, handlers::renameProgram},
    CommandRule{"deleteProgram", "yes", Plain, Records, kFree, kAlone, handlers::deleteProgram},
    CommandRule{"saveProgramSettings", "yes", Plain, Records, kFree, kAlone, handlers::saveProgramSettings},
    CommandRule{"getProgramSettings", "yes", Plain, Reads, kFree, kAlone, handlers::getProgramSettings},
    CommandRule{"getClientData", "yes", Plain, Reads, kFree, kBatch, handlers::getClientData, kQuick},
    CommandRule{"addClient", "yes", Plain, Records, kFree, kBatch, handlers::addClient},
    CommandRule{"deleteClient", "yes", Plain, Records, kFree, kBatch, handlers::deleteClient},
    CommandRule{"saveClient", "yes", Plain, Records, kFree, kBatch, handlers::saveClient},
    CommandRule{"getClientNotes", "yes", Plain, Reads, kFree, kAlone, handlers::getClientNotes, kQuick},
    CommandRule{"getKeyNotes", "yes", Plain, Reads, kFree, kAlone, handlers::getKeyNotes, kQuick},
    CommandRule{"saveClientNotes", "yes", Plain, Records, kFree, kBatch, handlers::saveClientNotes},
    CommandRule{"saveKeyNotes", "yes", Plain, Records, kFree, kBatch, handlers::saveKeyNotes},
    // Keys, IP records, overuse
    CommandRule{"addKey", "yes", Plain, Records, kFree, kBatch, handlers::addKey},
    CommandRule{"getKeyExpiration", "yes", Plain, Reads, kFree, kAlone, handlers::getKeyExpiration, kQuick},
    CommandRule{"saveKey", "yes", Plain, Records, kFree, kBatch, handlers::saveKey},
    CommandRule{"deleteKey", "yes", Plain, Records, kFree, kAlone, handlers::deleteKey},
    CommandRule{"getIPList", "yes", Plain, Reads, kFree, kAlone, handlers::getIPList, kQuick},
    CommandRule{"addBan", "yes", Plain, Records, kFree, kAlone, handlers::addBan},
    CommandRule{"saveBan", "yes", Plain, Records, kFree, kAlone, handlers::saveBan},
    CommandRule{"deleteBan", "yes", Plain, Records, kFree, kAlone, handlers::deleteBan},
    CommandRule{"searchKeyOveruse", "yes", Plain, Reads, kFree, kAlone, handlers::searchKeyOveruse},
    // A license the server signs for a machine that never reaches it (protocol 2)
    CommandRule{"activateOffline", "yes", Plain, Records, kFree, kAlone, handlers::activateOffline},
    // Templates and mail
    CommandRule{"getTemplates", "yes", Plain, Reads, kFree, kAlone, handlers::getTemplates, kQuick},
    CommandRule{"getTemplateData", "yes", Plain, Reads, kFree, kAlone, handlers::getTemplateData, kQuick},
    CommandRule{"saveTemplate", "yes", Plain, Records, kFree, kAlone, handlers::saveTemplate},
    CommandRule{"addTemplate", "yes", Plain, Records, kFree, kAlone, handlers::addTemplate},
    CommandRule{"renameTemplate", "yes", Plain, Records, kFree, kAlone, handlers::renameTemplate},
    CommandRule{"deleteTemplate", "yes", Plain, Records, kFree, kAlone, handlers::deleteTemplate},
    // Key-check figures (protocol 2)
    CommandRule{"getActivity", "yes", Plain, Reads, kFree, kAlone, handlers::getActivity},
    CommandRule{"getExpiringKeys", "yes", Plain, Reads, kFree, kAlone, handlers::getExpiringKeys},
    // A mail is queued in the transaction that keeps its answer (protocol 2 lists the queue)
    CommandRule{"sendMail", "yes", Plain, Records, kFree, kBatch, handlers::sendMail, !kQuick, kUncounted},
    CommandRule{"getMailQueue", "yes", Plain, Reads, kFree, kAlone, handlers::getMailQueue},
    // Protocol 2: several commands in one request
    CommandRule{"batch", "yes", Plain, Account, kFree, kAlone, handlers::batch},
    // Backups: the download, and the restore steps, one record per request
    CommandRule{"backup", "download", Backup, Reads, kFree, kAlone, handlers::backupDownload},
    CommandRule{"deleteAllData", "deleteyes", Upload, Records, kFree, kAlone, handlers::deleteAllData},
    CommandRule{"restoreTemplate", "yes", Upload, Records, kFree, kBatch, handlers::restoreTemplate},
    CommandRule{"restoreProgram", "yes", Upload, Records, kFree, kBatch, handlers::restoreProgram},
    CommandRule{"restoreClient", "yes", Upload, Records, kFree, kBatch, handlers::restoreClient},
    CommandRule{"restoreKey", "yes", Upload, Records, kFree, kBatch, handlers::restoreKey},
    CommandRule{"restoreIP", "yes", Upload, Records, kFree, kBatch, handlers::restoreIP},
};

} // namespace

std::span<const CommandRule> commandTable()
{
    return kCommands;
}

} // namespace nolt
