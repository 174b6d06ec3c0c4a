/*
 * Handlers for a program's keys and for the IP records kept under each key. Each handler reads its
 * parameters, resolves the user and program through clientByNames or clientByIds, and answers no()
 * when anything is missing or invalid. Every query is scoped to context.accountId. A key is found
 * by its text within a user and program, and an IP record is reached through its key via keyIdOf.
 * These are the same rows that checkKey records and judges, so the bans, overrides and use amounts
 * set here decide its verdicts.
 */
#include "commands/handlers.h"
#include "commands/lookups.h"
#include "wire/document.h"
#include "wire/text.h"

namespace nolt::handlers {

// ----- keys -----

Reply addKey(Context& context)
{
    const std::string* key = context.param("key");
    // The key text must pass validName before any lookup, so a missing or invalid key never
    // reaches the database.
    if (!key || !validName(*key))
        return no();
    auto ref = clientByNames(context);
    if (!ref)
        return no();
    // A key text is unique within its program, so the key check finds exactly one key.
    auto taken =
        context.db.statement("SELECT 1 FROM keys WHERE account_id = ?1 AND program_id = ?2 AND reg_key = ?3");
    taken.bindAll(context.accountId, ref->programId, *key);
    if (taken.step())
        return exists();
    auto st = context.db.statement(
        "INSERT INTO keys (account_id, id, client_id, program_id, reg_key) VALUES (?1, ?2, ?3, ?4, ?5)");
    // Identifiers come from nextId per account. A failed insert gives the same exists() answer as
    // the duplicate found above.
    st.bindAll(context.accountId, context.db.nextId("keys", context.accountId), ref->clientId, ref->programId,
               *key);
    return st.execute() ? yes() : exists();
}

Reply getKeyExpiration(Context& context)
{
    const std::string* key = context.param("key");
    auto ref = clientByNames(context);
    // Both the key text and the user/program lookup are required; either missing answers no().
    if (!key || !ref)
        return no();
    auto st = context.db.statement("SELECT expiration FROM keys WHERE account_id = ?1 AND client_id = ?2 "
                                   "AND program_id = ?3 AND reg_key = ?4");
    st.bindAll(context.accountId, ref->clientId, ref->programId, *key);
    if (!st.step())
        return no();
    // The answer is the bare number, not a document.
    return Reply{std::to_string(st.integer(0))};
}

Reply saveKey(Context& context)
{
    auto expiration = context.number("newExpirationDate");
    const std::string* useAmount = context.param("newUseAmount");
    const std::string* banned = context.param("newBanned");
    const std::string* key = context.param("key");
    auto ref = clientByIds(context);
    // The expiration must be zero or more, the use amount must pass validUseAmount, and the banned
    // flag must be Yes or No.
    if (!expiration || *expiration < 0 || !useAmount || !validUseAmount(*useAmount) || !banned ||
        !isYesNo(*banned) || !key || !ref)
        return no();
    auto st =
        context.db.statement("UPDATE keys SET expiration = ?5, use_amount = ?6, banned = ?7 "
                             "WHERE account_id = ?1 AND client_id = ?2 AND program_id = ?3 AND reg_key = ?4");
    st.bindAll(context.accountId, ref->clientId, ref->programId, *key, *expiration, *useAmount, *banned);
    st.execute();
    // No matching key, for example a wrong key text for this user and program, leaves no row
    // changed and answers no().
    return context.db.changes() == 1 ? yes() : no();
}

Reply deleteKey(Context& context)
{
    const std::string* key = context.param("key");
    auto ref = clientByNames(context);
    if (!key || !ref)
        return no();
    auto st = context.db.statement(
        "DELETE FROM keys WHERE account_id = ?1 AND client_id = ?2 AND program_id = ?3 AND reg_key = ?4");
    st.bindAll(context.accountId, ref->clientId, ref->programId, *key);
    st.execute();
    return context.db.changes() == 1 ? yes() : no();
}

// ----- IP records -----

Reply getIPList(Context& context)
{
    const std::string* key = context.param("key");
    auto ref = clientByNames(context);
    if (!key || !ref)
        return no();
    // A key unknown to this user and program answers no() rather than an empty list.
    auto keyId = keyIdOf(context, ref->programId, ref->clientId, *key);
    if (!keyId)
        return no();
    DocumentWriter doc("yes");
    doc.group("IPS");
    // The list follows identifiers, which the key check notes need not match the order of
    // recording once a restore has run.
    auto st =
        context.db.statement("SELECT id, uses, ip_address, win_username, banned_ip, banned_win, override_all "
                             "FROM ips WHERE account_id = ?1 AND key_id = ?2 ORDER BY id");
    st.bindAll(context.accountId, *keyId);
    while (st.step()) {
        // Each record repeats the key, program and user identifiers, so every entry stands on its
        // own.
        doc.value("ipID", st.integer(0))
            .value("keyID", *keyId)
            .value("uses", st.integer(1))
            .value("programID", ref->programId)
            .value("clientID", ref->clientId)
            .value("ipAddress", st.text(2))
            .value("winUsername", st.text(3))
            .value("bannedIP", st.text(4))
            .value("bannedWinUsername", st.text(5))
            .value("overrideAll", st.text(6));
    }
    return Reply{doc.take()};
}

Reply addBan(Context& context)
{
    const std::string* key = context.param("key");
    const std::string* ip = context.param("newIP");
    const std::string* winUsername = context.param("newWinUsername");
    auto ref = clientByIds(context);
    // At least one of the address and Windows user name must be given. Line breaks are refused in
    // both, as the key check refuses them.
    if (!key || !ip || !winUsername || !ref || (ip->empty() && winUsername->empty()) || hasLineBreak(*ip) ||
        hasLineBreak(*winUsername))
        return no();
    auto keyId = keyIdOf(context, ref->programId, ref->clientId, *key);
    if (!keyId)
        return no();
    auto taken = context.db.statement(
        "SELECT 1 FROM ips WHERE account_id = ?1 AND key_id = ?2 AND ip_address = ?3 AND win_username = ?4");
    taken.bindAll(context.accountId, *keyId, *ip, *winUsername);
    // The same address and Windows user name pair already under this key answers exists(), whether
    // or not it is banned.
    if (taken.step())
        return exists();
    // A record added by hand is a ban: each part that was given starts banned.
    auto st = context.db.statement("INSERT INTO ips (account_id, id, key_id, program_id, client_id, "
                                   "ip_address, win_username, banned_ip, banned_win, seen) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, " NOLT_NEXT_SEEN ")");
    st.bindAll(context.accountId, context.db.nextId("ips", context.accountId), *keyId, ref->programId,
               ref->clientId, *ip, *winUsername, ip->empty() ? "No" : "Yes",
               winUsername->empty() ? "No" : "Yes");
    return st.execute() ? yes() : exists();
}

Reply saveBan(Context& context)
{
    const std::string* bannedIp = context.param("newBannedIP");
    const std::string* bannedWin = context.param("newBannedWinUsername");
    const std::string* overrideAll = context.param("newOverrideAll");
    auto ipId = context.number("ipID");
    auto ref = clientByIds(context);
    if (!bannedIp || !bannedWin || !overrideAll || !isYesNo(*bannedIp) || !isYesNo(*bannedWin) ||
        !isYesNo(*overrideAll) || !ipId || !ref)
        return no();
    // The record is matched by its identifier together with the user and program, not by key.
    auto st =
        context.db.statement("UPDATE ips SET banned_ip = ?5, banned_win = ?6, override_all = ?7 "
                             "WHERE account_id = ?1 AND id = ?2 AND client_id = ?3 AND program_id = ?4");
    st.bindAll(context.accountId, *ipId, ref->clientId, ref->programId, *bannedIp, *bannedWin, *overrideAll);
    st.execute();
    return context.db.changes() == 1 ? yes() : no();
}

Reply deleteBan(Context& context)
{
    const std::string* key = context.param("key");
    auto ipId = context.number("ipID");
    auto ref = clientByIds(context);
    if (!key || !ipId || !ref)
        return no();
    auto keyId = keyIdOf(context, ref->programId, ref->clientId, *key);
    if (!keyId)
        return no();
    // The key's identifier in the condition keeps an ipID that belongs to another key from being
    // deleted.
    auto st = context.db.statement("DELETE FROM ips WHERE account_id = ?1 AND id = ?2 AND key_id = ?3");
    st.bindAll(context.accountId, *ipId, *keyId);
    st.execute();
    return context.db.changes() == 1 ? yes() : no();
}

Reply searchKeyOveruse(Context& context)
{
    const std::string* program = context.param("program");
    auto least = context.number("leastAmount");
    if (!program || !least)
        return no();
    auto programId = programIdByName(context, *program);
    if (!programId)
        return no();
    DocumentWriter doc("yes");
    doc.group("OVERUSE");
    // The LEFT JOIN keeps keys that have no IP records, with a count of 0, so leastAmount 0 lists
    // every key of the program. Hand-added bans and each distinct Windows user name at one address
    // count as separate records.
    auto st = context.db.statement("SELECT c.name, k.reg_key, COUNT(i.id) AS n FROM keys k "
                                   "JOIN clients c ON c.account_id = k.account_id AND c.id = k.client_id "
                                   "LEFT JOIN ips i ON i.account_id = k.account_id AND i.key_id = k.id "
                                   "WHERE k.account_id = ?1 AND k.program_id = ?2 "
                                   "GROUP BY k.id, c.name, k.reg_key HAVING COUNT(i.id) >= ?3 "
                                   "ORDER BY n DESC, c.name, k.reg_key");
    st.bindAll(context.accountId, *programId, *least);
    while (st.step())
        doc.value("name", st.text(0)).value("key", st.text(1)).value("ips", st.integer(2));
    return Reply{doc.take()};
}

} // namespace nolt::handlers
