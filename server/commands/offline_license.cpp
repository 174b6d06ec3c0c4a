#include "commands/handlers.h"
#include "commands/lookups.h"
#include "wire/text.h"

namespace nolt::handlers {
namespace {

// The last second of the year 9999: later ends are typing mistakes, and every reader can hold it.
constexpr std::int64_t kLatestEnd = 253402300799;

// The request code is what the kit sends as "machine" in a signed check, and obeys its rules.
bool validMachine(std::string_view code)
{
    return !code.empty() && code.size() <= 128 && !hasLineBreak(code);
}

// The activation is seen where the author looks for a key's machines: an IP record with the address
// "offline" and the machine's code as its Windows user name, one per machine.
void recordActivation(Context& context, std::int64_t keyId, const ClientRef& ref, std::string_view machine)
{
    Database& db = context.db;
    auto seen = db.statement("UPDATE ips SET uses = uses + 1 WHERE account_id = ?1 AND key_id = ?2 "
                             "AND ip_address = 'offline' AND win_username = ?3");
    seen.bindAll(context.accountId, keyId, machine);
    seen.execute();
    if (db.changes() == 0) {
        auto insert = db.statement("INSERT INTO ips (account_id, id, key_id, program_id, client_id, "
                                   "ip_address, win_username, uses, seen) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, 'offline', ?6, 1, " NOLT_NEXT_SEEN ")");
        insert.bindAll(context.accountId, db.nextId("ips", context.accountId), keyId, ref.programId,
                       ref.clientId, machine);
        insert.execute();
    }
    auto firstIp = db.statement(
        "UPDATE keys SET first_ip = 'offline' WHERE account_id = ?1 AND id = ?2 AND first_ip = ''");
    firstIp.bindAll(context.accountId, keyId);
    firstIp.execute();
}

} // namespace

Reply activateOffline(Context& context)
{
    // Protocol 2 only: a license is signed for the author's console, never asked for in a URL.
    auto ref = clientByIds(context);
    const std::string* key = context.param("key");
    const std::string* machine = context.param("requestCode");
    auto until = context.number("until");
    const std::int64_t now = context.service.config().now();
    if (!context.info.post || !ref || !key || !machine || !validMachine(*machine) || !until ||
        *until <= now || *until > kLatestEnd)
        return no();
    auto found = context.db.statement(
        "SELECT k.id, k.banned, k.expiration, c.banned, p.ban, p.name FROM keys k "
        "JOIN clients c ON c.account_id = k.account_id AND c.id = k.client_id "
        "JOIN programs p ON p.account_id = k.account_id AND p.id = k.program_id "
        "WHERE k.account_id = ?1 AND k.program_id = ?2 AND k.client_id = ?3 AND k.reg_key = ?4");
    if (hasLineBreak(*key) || !found.bindAll(context.accountId, ref->programId, ref->clientId, *key).step())
        return no();
    const std::int64_t keyId = found.integer(0);
    const std::int64_t expiration = found.integer(2);
    // What a key check would refuse is never signed for a machine that cannot ask again.
    if (found.text(1) == "Yes" || found.text(3) == "Yes" || found.text(4) == "Yes" || hasExpired(expiration))
        return no();
    const std::string program = found.text(5);
    recordActivation(context, keyId, *ref, *machine);

    const LicenseFacts facts{context.username, program, *key, *machine, expiration, now, *until};
    const std::string message = canonicalLicense(facts);
    const SigningKey& signing = context.service.signingKey();
    // The answer after its first line is the license file itself, byte for byte.
    std::string body = "yes\nnolt-license-1\naccount=" + context.username + "\nprogram=" + program +
                       "\nkey=" + *key + "\nmachine=" + *machine +
                       "\nexpirationDate=" + std::to_string(expiration) + "\nissued=" + std::to_string(now) +
                       "\nuntil=" + std::to_string(*until) + "\nkeyID=" + signing.keyId() +
                       "\nsignature=" + signing.sign(message) + "\n";
    if (const SigningKey* next = context.service.nextSigningKey())
        body += "nextKeyID=" + next->keyId() + "\nnextSignature=" + next->sign(message) + "\n";
    return Reply{std::move(body)};
}

} // namespace nolt::handlers
