#pragma once

// One handler per command. The dispatch table in commands.cpp names them.

#include "service/service.h"

namespace nolt::handlers {

// The server's own address: the envelope sender, and the sender of its own mail.
std::string systemSender(const ServerConfig& config);

// accounts and server details
Reply getServerDetails(Context&);
Reply userExists(Context&);
Reply registerAccount(Context&);
Reply forgotPassword(Context&);
Reply confirmAccount(Context&);
Reply checkLogin(Context&);
Reply changePassword(Context&);
Reply deleteAccount(Context&);

// programs, users, notes
Reply getClients(Context&);
Reply addProgram(Context&);
Reply renameProgram(Context&);
Reply deleteProgram(Context&);
Reply saveProgramSettings(Context&);
Reply getProgramSettings(Context&);
Reply getClientData(Context&);
Reply addClient(Context&);
Reply deleteClient(Context&);
Reply saveClient(Context&);
Reply getClientNotes(Context&);
Reply getKeyNotes(Context&);
Reply saveClientNotes(Context&);
Reply saveKeyNotes(Context&);

// keys, IP records, overuse, the key check
Reply addKey(Context&);
Reply getKeyExpiration(Context&);
Reply saveKey(Context&);
Reply deleteKey(Context&);
Reply getIPList(Context&);
Reply addBan(Context&);
Reply saveBan(Context&);
Reply deleteBan(Context&);
Reply searchKeyOveruse(Context&);
Reply checkKey(Context&);
Reply activateOffline(Context&);

// templates and mail
Reply getTemplates(Context&);
Reply getTemplateData(Context&);
Reply saveTemplate(Context&);
Reply addTemplate(Context&);
Reply renameTemplate(Context&);
Reply deleteTemplate(Context&);
Reply sendMail(Context&);
// The longest answer sendMail gives: a batch makes room for it before the outbox takes a mail, which
// cannot be taken back.
std::size_t longestSendMailAnswer(const RequestInfo& info);
Reply getMailQueue(Context&);

// backups
Reply backupDownload(Context&);
Reply deleteAllData(Context&);
Reply restoreTemplate(Context&);
Reply restoreProgram(Context&);
Reply restoreClient(Context&);
Reply restoreKey(Context&);
Reply restoreIP(Context&);

// activity and expiring keys (protocol 2)
Reply getActivity(Context&);
Reply getExpiringKeys(Context&);

// protocol 2: several commands in one request and one transaction
Reply batch(Context&);

} // namespace nolt::handlers
