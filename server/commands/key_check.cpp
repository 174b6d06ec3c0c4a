#include "commands/activity.h"
#include "commands/handlers.h"
#include "wire/document.h"
#include "wire/text.h"

#include <ctime>
#include <mutex>

namespace nolt::handlers {
namespace {

// What a program sent to have its answer signed; absent, the check answers as it always did.
struct SignedAsk
{
    std::string nonce; // decoded
    std::string machine;
};

Reply answer(const char* result, std::int64_t expiration = 0)
{
    bool allowed = std::string_view(result) == "ok";
    DocumentWriter doc(allowed ? "yes" : "no");
    doc.group("CHECK").value("result", result);
    if (allowed)
        doc.value("expirationDate", expiration);
    return Reply{doc.take(), "text/plain; charset=utf-8", result};
}

// Only an "ok" carries a lease; leaseUntil 0 is none (a refusal, or a program without offline days),
// so that nothing but a current "ok" can be kept as one.
Reply signedAnswer(Context& context, const SignedAsk& ask, const char* result, std::int64_t expiration,
                   std::int64_t days)
{
    const bool allowed = std::string_view(result) == "ok";
    const std::int64_t issued = context.service.config().now();
    const std::int64_t leaseUntil = allowed && days > 0 ? issued + days * 86400 : 0;
    const CheckFacts facts{*context.param("account"),
                           *context.param("program"),
                           *context.param("key"),
                           ask.machine,
                           ask.nonce,
                           result,
                           expiration,
                           issued,
                           leaseUntil};
    const std::string message = canonicalCheck(facts);
    DocumentWriter doc(allowed ? "yes" : "no");
    doc.group("CHECK")
        .value("result", result)
        .value("expirationDate", expiration)
        .value("issued", issued)
        .value("leaseUntil", leaseUntil)
        .value("keyID", context.service.signingKey().keyId())
        .value("signature", context.service.signingKey().sign(message));
    if (const SigningKey* next = context.service.nextSigningKey())
        doc.value("nextKeyID", next->keyId()).value("nextSignature", next->sign(message));
    return Reply{doc.take(), "text/plain; charset=utf-8", result};
}

std::int64_t machines(Database& db, std::int64_t accountId, std::int64_t keyId)
{
    auto count = db.statement("SELECT COUNT(*) FROM ips WHERE account_id = ?1 AND key_id = ?2");
    return count.bindAll(accountId, keyId).step() ? count.integer(0) : 0;
}

// What a check decided, kept for its signature: signing waits until the check's transaction is on
// disk, outside the lock that every key check shares.
struct Decision
{
    const char* result = nullptr;
    std::int64_t expiration = 0;
    std::int64_t leaseDays = 0;
};

Reply record(Context& context, const std::string& ip, const std::string& winUsername, Decision& decision)
{
    std::int64_t leaseDays = 0;
    const auto reply = [&](const char* result, std::int64_t expiration = 0) {
        decision = Decision{result, expiration, leaseDays};
        return answer(result, expiration);
    };
    const std::string* account = context.param("account");
    const std::string* program = context.param("program");
    const std::string* key = context.param("key");
    Database& db = context.db;

    auto found = db.statement(
        "SELECT a.id, p.id, p.ban, k.id, k.client_id, k.banned, k.use_amount, k.expiration, c.banned, "
        "k.first_ip, p.lease_days "
        "FROM accounts a JOIN programs p ON p.account_id = a.id "
        "JOIN keys k ON k.account_id = a.id AND k.program_id = p.id "
        "JOIN clients c ON c.account_id = a.id AND c.id = k.client_id "
        "WHERE a.username = ?1 AND p.name = ?2 AND k.reg_key = ?3");
    found.bindAll(*account, *program, *key);
    if (!found.step()) {
        // No machine to record against; the program, if there is one, counts the attempt.
        auto inProgram =
            db.statement("SELECT a.id, p.id FROM accounts a JOIN programs p ON p.account_id = a.id "
                         "WHERE a.username = ?1 AND p.name = ?2");
        if (inProgram.bindAll(*account, *program).step())
            countKeyCheck(context, inProgram.integer(0), inProgram.integer(1), 0, "unknownKey", false);
        return reply("unknown");
    }
    const std::int64_t accountId = found.integer(0);
    const std::int64_t programId = found.integer(1);
    const bool programBanned = found.text(2) == "Yes";
    const std::int64_t keyId = found.integer(3);
    const std::int64_t clientId = found.integer(4);
    const bool keyBanned = found.text(5) == "Yes";
    const std::string useAmount = found.text(6);
    const std::int64_t expiration = found.integer(7);
    const bool clientBanned = found.text(8) == "Yes";
    const bool firstCheck = found.view(9).empty();
    // A program without offline days of its own takes the server's.
    const std::int64_t ownDays = found.integer(10);
    leaseDays = ownDays >= 0 ? ownDays : context.service.config().leaseDays;
    // Counting machines and places must not interleave with another server's check of this account.
    db.lockAccount(accountId);

    // Every check is recorded, refused or not: the author needs to see who tried. Up to a
    // number of machines per key: past it, a flood of invented machines would only fill the
    // database.
    std::int64_t ipId = 0;
    bool newMachine = false;
    std::string overrideAll;
    {
        // A machine seen before has its use counted as it is found.
        auto seen = db.statement("UPDATE ips SET uses = uses + 1 WHERE account_id = ?1 AND key_id = ?2 "
                                 "AND ip_address = ?3 AND win_username = ?4 RETURNING id, override_all");
        seen.bindAll(accountId, keyId, ip, winUsername);
        if (seen.step()) {
            ipId = seen.integer(0);
            overrideAll = seen.text(1);
        }
    }
    if (ipId == 0 && machines(db, accountId, keyId) < context.service.config().keyMachines) {
        ipId = db.nextId("ips", accountId);
        auto insert = db.statement("INSERT INTO ips (account_id, id, key_id, program_id, client_id, "
                                   "ip_address, win_username, uses, seen) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, " NOLT_NEXT_SEEN ")");
        insert.bindAll(accountId, ipId, keyId, programId, clientId, ip, winUsername);
        insert.execute();
        newMachine = true;
    }
    if (firstCheck) {
        auto firstIp =
            db.statement("UPDATE keys SET first_ip = ?3 WHERE account_id = ?1 AND id = ?2 AND first_ip = ''");
        firstIp.bindAll(accountId, keyId, ip);
        firstIp.execute();
    }

    // The first reason to refuse wins, in this order; an override lifts the bans on addresses and Windows
    // user names and the use amount, not the program's, key's or user's own state.
    const auto verdict = [&]() -> const char* {
        if (programBanned)
            return "programBanned";
        if (keyBanned)
            return "keyBanned";
        if (clientBanned)
            return "userBanned";
        if (hasExpired(expiration))
            return "expired";
        if (overrideAll == "Yes")
            return "ok";
        // Bans hold for the whole program: a banned address or Windows user name is
        // refused whichever key it brings.
        auto ipBan = db.statement("SELECT 1 FROM ips WHERE account_id = ?1 AND program_id = ?2 "
                                  "AND ip_address = ?3 AND banned_ip = 'Yes' LIMIT 1");
        if (ipBan.bindAll(accountId, programId, ip).step())
            return "ipBanned";
        if (!winUsername.empty()) {
            auto winBan = db.statement("SELECT 1 FROM ips WHERE account_id = ?1 AND program_id = ?2 "
                                       "AND win_username = ?3 AND banned_win = 'Yes' LIMIT 1");
            if (winBan.bindAll(accountId, programId, winUsername).step())
                return "winUserBanned";
        }
        // "Unlimited" reads as no number.
        if (auto amount = parseInteger(useAmount)) {
            // The first machines recorded for a key keep their places; a later one is
            // refused once the use amount is taken. Places follow the order of recording, which
            // identifiers alone do not keep once a restore has taken the last of them.
            auto rank =
                db.statement("SELECT COUNT(*) FROM ips o, ips m WHERE m.account_id = ?1 AND m.id = ?3 "
                             "AND o.account_id = ?1 AND o.key_id = ?2 "
                             "AND (o.seen < m.seen OR (o.seen = m.seen AND o.id <= m.id))");
            // A machine past the recording cap comes after every recorded one.
            std::int64_t place = ipId == 0 ? machines(db, accountId, keyId) + 1
                                 : rank.bindAll(accountId, keyId, ipId).step() ? rank.integer(0)
                                                                               : 0;
            if (place > *amount)
                return "useAmount";
        }
        return "ok";
    };
    const char* result = verdict();
    if (std::string_view(result) == "ok") {
        auto count = db.statement("UPDATE keys SET count_amount = count_amount + 1, used = 'Yes' WHERE "
                                  "account_id = ?1 AND id = ?2");
        count.bindAll(accountId, keyId);
        count.execute();
    }
    countKeyCheck(context, accountId, programId, keyId, result, newMachine);
    return reply(result, expiration);
}

} // namespace

Reply checkKey(Context& context)
{
    const std::string* account = context.param("account");
    const std::string* program = context.param("program");
    const std::string* key = context.param("key");
    const std::string* winParam = context.param("winUsername");
    std::string winUsername = winParam ? *winParam : std::string();
    // Recorded fields stay small: a Windows user name has at most 256 characters, an address
    // (even a forwarded one) fits in 64 bytes.
    if (!account || !program || !key || key->empty() || hasLineBreak(winUsername) || winUsername.size() > 256)
        return no();
    std::string ip = context.service.clientAddress(context.info);
    if (ip.empty() || hasLineBreak(ip) || ip.size() > 64)
        return no();

    // A program that sends a nonce wants its answer signed, bound to its machine and to this
    // one request; a malformed one is refused rather than answered unsigned.
    std::optional<SignedAsk> ask;
    if (const std::string* nonce = context.param("nonce")) {
        const std::string* machine = context.param("machine");
        auto bytes = decodeNonce(*nonce);
        if (!bytes || !machine || machine->empty() || machine->size() > 128 || hasLineBreak(*machine))
            return no();
        ask = SignedAsk{std::move(*bytes), *machine};
    }

    // Runs inside a transaction shared with other key checks; the answer leaves once it is on disk.
    Decision decision;
    Reply reply = context.service.writes().run([&] { return record(context, ip, winUsername, decision); });
    // A check whose transaction failed answers as it would unsigned; its note is never a result.
    if (ask && decision.result && reply.note == decision.result)
        return signedAnswer(context, *ask, decision.result, decision.expiration, decision.leaseDays);
    return reply;
}

} // namespace nolt::handlers
