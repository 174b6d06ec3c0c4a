#pragma once

#include "accounts/accounts.h"
#include "accounts/stored_bytes.h"
#include "mail/mail_sender.h"
#include "mail/mailer.h"
#include "service/rate_limiter.h"
#include "service/signing.h"
#include "service/write_group.h"
#include "storage/database.h"
#include "wire/backup_file.h"
#include "wire/config.h"
#include "wire/reply.h"
#include "wire/request.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nolt {

// Looked up by std::string_view as well, so that finding a parameter builds no string.
struct ParamHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept
    {
        return std::hash<std::string_view>{}(text);
    }
};
using Params = std::unordered_map<std::string, std::string, ParamHash, std::equal_to<>>;
// What a request's parameters carry, names and values: the most a write of them can add.
std::int64_t paramBytes(const Params& params);

// Splits a query ("a=1&b=x%20y") into decoded values. A name given twice makes the
// whole query unusable: the console never repeats a parameter, so a repeat can only be
// an attempt to make one value say two things.
std::optional<Params> parseQuery(std::string_view query);
// The same for a second part of one request (a POST's form body after its URL's query):
// false when a name repeats, within the part or across both.
bool addQuery(std::string_view query, Params& params);

// A write's request identifier: none (null) for reads and for consoles that send none; nullopt for an
// identifier that no console makes (empty, or longer than any), which is refused.
std::optional<const std::string*> requestIdOf(const Params& params);

class Service;

// What one command handler sees: its parameters and, once the credentials passed, the
// account it acts for. Handlers read parameters by name; the order is the console's.
struct Context
{
    const Params& params;
    const RequestInfo& info;
    Service& service;
    Database& db;
    std::int64_t accountId = 0;
    std::string username;
    // A mail was queued: the sender is woken once the transaction has committed.
    bool mailQueued = false;

    const std::string* param(std::string_view name) const;
    // Present and a whole decimal number.
    std::optional<std::int64_t> number(std::string_view name) const;
};

using Handler = Reply (*)(Context&);

enum class Access
{
    Open,    // no credentials (server details, registration, the key check)
    Account, // credentials; the handler takes the database lock itself
    Records, // credentials; runs with the database lock held, inside a transaction
    Reads,   // the same, for a command that only reads: the transaction takes no write lock
};

// Which per-address limit a command counts against before it costs anything.
enum class RateLimit
{
    None,
    KeyChecks,    // limit-key-checks
    OpenRequests, // limit-open-requests: registrations and password resets together
};

// How a request names the command: "&name=value", "backup=upload&name=value" (a restore step),
// or "backup=value" alone (the download).
enum class Family
{
    Plain,
    Upload,
    Backup,
};

// Everything the service knows of one command, in one row of the command table.
struct CommandRule
{
    std::string_view name;
    std::string_view value; // the value that marks the command, e.g. "yes"
    Family family;
    Access access;
    RateLimit limit;
    bool batchable; // may be an item of a batch
    Handler handler;
    // Short whatever the account holds (one record, or a list that a few records make) and writes
    // nothing: answered on the thread that read the request when nothing would make it wait.
    bool quick = false;
    // A records command whose writes the storage quota counts; a login (its device token) and a mail (its
    // queue row) write nothing the account stores.
    bool quota = true;
};

// Every command the server answers. The commands room holds the rows; the service reads them.
std::span<const CommandRule> commandTable();

// The command that parameters name: none when they name no command, an unknown one or two.
const CommandRule* findCommand(const Params& params);

// Refuses parameters that are not clean UTF-8, and strips the outer blanks of names and one-line
// fields (every value but texts and secrets).
bool cleanParams(Params& params);

// The batch command's limit on items; the console sends far fewer per batch.
constexpr std::int64_t kBatchItemLimit = 10000;
// Parameters one form may hold: every command has far fewer. A batch holds its items and a few of
// its own; each item's own form is held to the same limit as any.
constexpr std::size_t kParamLimit = 1000;
constexpr std::size_t kBatchParamLimit = kBatchItemLimit + 16;
// The pairs that a query or form names, counted before any is decoded.
std::size_t countParams(std::string_view query);

// The server without its HTTP front: takes decoded parameters, answers a body. Tests
// drive it directly as well as over loopback.
// A refusal with its reason: "no", then for a console that speaks protocol 2 (it sends POST)
// "[REFUSED]" "reason=" (quota, rate, unconfirmed, sender, limit) and, for a quota, "quota=" (mail,
// storage). Consoles of protocol 1 read only the first line's "no" and get exactly that.
Reply refusal(const RequestInfo& info, std::string_view reason, std::string_view quota = {});

class Service final
{
public:
    explicit Service(ServerConfig config, std::unique_ptr<Mailer> mailer = nullptr);

    // Decodes the query of info.target, the same target that the handlers see, and writes the
    // request's log line.
    Reply handleTarget(const RequestInfo& info);
    // The same answer, given only where it comes at once: a quick command whose credentials were
    // proved a moment ago, with the database free. Anything else is declined (nullopt) untouched,
    // for handleTarget on a worker. On PostgreSQL every request declines: each read there is a
    // round trip to another server, and the rate limits are counted there as well.
    std::optional<Reply> answerAtOnce(const RequestInfo& info);

    // The caller's address: the socket's peer, or behind a trusted reverse proxy the last
    // X-Forwarded-For hop.
    std::string clientAddress(const RequestInfo& info) const;

    const ServerConfig& config() const { return m_config; }
    Database& database() { return m_db; }
    Accounts& accounts() { return m_accounts; }
    StorageQuota& storage() { return m_storage; }
    Mailer& mailer() { return *m_mailer; }
    MailSender& mailSender() { return m_mailSender; }
    WriteGroup& writes() { return m_writes; }
    // The record lines of recent backup files, kept until the database changes.
    BackupCache& backups() { return m_backups; }
    // The last UTC day whose key checks pruned the activity kept: one prune a day, whoever counts first.
    std::atomic<std::int64_t>& activityPruned() { return m_activityPruned; }
    const SigningKey& signingKey() const { return m_signingKey; }
    // Set only during a key change-over.
    const SigningKey* nextSigningKey() const { return m_nextSigningKey ? &*m_nextSigningKey : nullptr; }

private:
    // The request's parameters, or the refusal that ends it before any command.
    Reply readParams(const RequestInfo& info, std::optional<Params>& params);
    Reply handle(const Params& params, const RequestInfo& info, std::string_view& command);
    std::optional<Reply> handleAtOnce(const Params& params, const RequestInfo& info,
                                      std::string_view& command);
    // Caps the answer and writes the request's log line.
    void conclude(const RequestInfo& info, std::string_view command, Reply& reply,
                  std::chrono::steady_clock::time_point start);

    ServerConfig m_config;
    Database m_db;
    Accounts m_accounts;
    std::unique_ptr<Mailer> m_mailer;
    WriteGroup m_writes{m_db};
    StorageQuota m_storage{m_config.storedBytes};
    BackupCache m_backups{m_config.answerLimit};
    SigningKey m_signingKey;
    std::optional<SigningKey> m_nextSigningKey;
    RateLimiter m_loginFailures{m_config.loginFailures};
    RateLimiter m_accountFailures{m_config.accountFailures};
    RateLimiter m_openRequests{m_config.openRequests};
    RateLimiter m_keyChecks{m_config.keyChecks};
    std::atomic<std::int64_t> m_activityPruned{-1};
    // Last: it stops before the database and the mailer it uses go.
    MailSender m_mailSender{m_db, *m_mailer, m_config};
};

} // namespace nolt
