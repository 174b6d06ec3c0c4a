#pragma once

#include "accounts/accounts.h"
#include "mail/mailer.h"
#include "service/rate_limiter.h"
#include "service/write_group.h"
#include "storage/database.h"
#include "wire/config.h"
#include "wire/reply.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// Splits a query ("a=1&b=x%20y") into decoded values. A name given twice makes the
// whole query unusable: the console never repeats a parameter, so a repeat can only be
// an attempt to make one value say two things.
std::optional<Params> parseQuery(std::string_view query);
// The same for a second part of one request (a POST's form body after its URL's query):
// false when a name repeats, within the part or across both.
bool addQuery(std::string_view query, Params& params);

struct RequestInfo
{
    std::string peer;   // the caller's address as the socket saw it
    std::string host;   // the Host header
    std::string target; // the raw request target, query included
    std::string forwardedFor;
    bool post = false;
    std::string_view form = {}; // a POST's form body, read with the target's query
    // The caller sends a Reply's source piece by piece; others get every body whole.
    bool bodyInPieces = false;
};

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

// The command that parameters name: none when they name no command, an unknown one or two.
struct Command
{
    std::string_view name;
    Handler handler;
    Access access;
};
std::optional<Command> findCommand(const Params& params);

// Refuses parameters that are not clean UTF-8, and strips the outer blanks of names and one-line
// fields (every value but texts and secrets).
bool cleanParams(Params& params);

// The batch command's limit on items; the console sends far fewer per batch.
constexpr std::int64_t kBatchItemLimit = 10000;

// The server without its HTTP front: takes decoded parameters, answers a body. Tests
// drive it directly as well as over loopback.
class Service final
{
public:
    explicit Service(ServerConfig config, std::unique_ptr<Mailer> mailer = nullptr);

    // Decodes the query of info.target, the same target that the handlers see, and writes the
    // request's log line.
    Reply handleTarget(const RequestInfo& info);

    // The caller's address: the socket's peer, or behind a trusted reverse proxy the last
    // X-Forwarded-For hop.
    std::string clientAddress(const RequestInfo& info) const;

    const ServerConfig& config() const { return m_config; }
    Database& database() { return m_db; }
    Accounts& accounts() { return m_accounts; }
    Mailer& mailer() { return *m_mailer; }
    WriteGroup& writes() { return m_writes; }
    // The last UTC day whose key checks pruned the activity kept: one prune a day, whoever counts first.
    std::atomic<std::int64_t>& activityPruned() { return m_activityPruned; }

private:
    Reply handle(const Params& params, const RequestInfo& info, std::string_view& command);

    ServerConfig m_config;
    Database m_db;
    Accounts m_accounts;
    std::unique_ptr<Mailer> m_mailer;
    WriteGroup m_writes{m_db};
    RateLimiter m_loginFailures{m_config.loginFailures};
    RateLimiter m_accountFailures{m_config.accountFailures};
    RateLimiter m_openRequests{m_config.openRequests};
    RateLimiter m_keyChecks{m_config.keyChecks};
    std::atomic<std::int64_t> m_activityPruned{-1};
};

} // namespace nolt
