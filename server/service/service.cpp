#include "service/service.h"

#include "accounts/tokens.h"
#include "service/request_answers.h"
#include "wire/document.h"
#include "wire/log.h"
#include "wire/text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace nolt {
namespace {

// The table's rows by the parameter that names them.
using RulesByName = std::unordered_map<std::string_view, std::vector<const CommandRule*>>;
const RulesByName& rulesByName()
{
    static const RulesByName index = [] {
        RulesByName rules;
        for (const CommandRule& rule : commandTable())
            rules[rule.name].push_back(&rule);
        return rules;
    }();
    return index;
}

// Which of the table's rows the parameters name; ambiguous when two do. A request names a few
// parameters and the table has dozens of rows, so the parameters are looked up in the table; a
// batch's thousands of items the other way round.
const CommandRule* findIn(const Params& params, Family family, bool& ambiguous)
{
    const CommandRule* found = nullptr;
    auto take = [&](const CommandRule& rule, const std::string& value) {
        if (rule.family != family || value != rule.value)
            return;
        if (found)
            ambiguous = true;
        found = &rule;
    };
    const RulesByName& rules = rulesByName();
    if (params.size() < rules.size()) {
        for (const auto& [name, value] : params)
            if (auto it = rules.find(name); it != rules.end())
                for (const CommandRule* rule : it->second)
                    take(*rule, value);
        return found;
    }
    for (const CommandRule& rule : commandTable())
        if (auto it = params.find(rule.name); it != params.end())
            take(rule, it->second);
    return found;
}

const CommandRule* findEntry(const Params& params)
{
    bool ambiguous = false;
    const CommandRule* entry = findIn(params, Family::Plain, ambiguous);
    auto backup = params.find("backup");
    if (backup != params.end()) {
        if (entry)
            return nullptr;
        if (backup->second == "upload")
            entry = findIn(params, Family::Upload, ambiguous);
        else
            for (const CommandRule& rule : commandTable())
                if (rule.family == Family::Backup && rule.value == backup->second)
                    entry = &rule;
    }
    return ambiguous ? nullptr : entry;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decodeComponent(std::string_view text)
{
    // Most names and values are sent as they are.
    if (std::none_of(text.begin(), text.end(), [](char c) { return c == '+' || c == '%'; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c); // a stray "%" stays as it came
        }
    }
    return out;
}

} // namespace

Reply refusal(const RequestInfo& info, std::string_view reason, std::string_view quota)
{
    if (!info.post)
        return no();
    DocumentWriter doc("no");
    doc.group("REFUSED").value("reason", reason);
    if (!quota.empty())
        doc.value("quota", quota);
    Reply reply{doc.take()};
    reply.note = std::string(reason);
    return reply;
}

Reply yes()
{
    return Reply{"yes"};
}
Reply no()
{
    return Reply{"no"};
}
Reply exists()
{
    return Reply{"exists"};
}

bool addQuery(std::string_view query, Params& params)
{
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos)
            end = query.size();
        std::string_view pair = query.substr(pos, end - pos);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            std::string name = decodeComponent(pair.substr(0, eq));
            std::string value =
                eq == std::string_view::npos ? std::string() : decodeComponent(pair.substr(eq + 1));
            if (!params.emplace(std::move(name), std::move(value)).second)
                return false;
        }
        pos = end + 1;
    }
    return true;
}

std::size_t countParams(std::string_view query)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos)
            end = query.size();
        if (end > pos)
            ++count;
        pos = end + 1;
    }
    return count;
}

std::optional<Params> parseQuery(std::string_view query)
{
    Params params;
    if (!addQuery(query, params))
        return std::nullopt;
    return params;
}

std::int64_t paramBytes(const Params& params)
{
    std::int64_t bytes = 0;
    for (const auto& [name, value] : params)
        bytes += static_cast<std::int64_t>(name.size() + value.size());
    return bytes;
}

const std::string* Context::param(std::string_view name) const
{
    auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> Context::number(std::string_view name) const
{
    const std::string* text = param(name);
    return text ? parseInteger(*text) : std::nullopt;
}

std::optional<const std::string*> requestIdOf(const Params& params)
{
    auto it = params.find("requestID");
    if (it == params.end())
        return nullptr;
    if (it->second.empty() || it->second.size() > request_answers::kMaxIdLength)
        return std::nullopt;
    return &it->second;
}

Service::Service(ServerConfig config, std::unique_ptr<Mailer> mailer)
    : m_config(std::move(config)), m_db(m_config.databasePath), m_accounts(m_db, m_config),
      m_mailer(mailer ? std::move(mailer) : makeMailer(m_config)),
      m_signingKey(SigningKey::loadOrCreate(m_config.signingKeyFile.empty() ? defaultSigningKeyPath(m_config)
                                                                            : m_config.signingKeyFile))
{
    // Servers that share a PostgreSQL database must see the same failures, or each would allow
    // its own share of guesses. A single SQLite server keeps them in memory.
    if (m_db.isPostgres()) {
        auto seconds = [this] { return m_config.now(); };
        m_loginFailures.shareThrough(m_db, "address ", seconds);
        m_accountFailures.shareThrough(m_db, "account ", seconds);
    }
    if (!m_config.signingNextKeyFile.empty())
        m_nextSigningKey.emplace(SigningKey::load(m_config.signingNextKeyFile));
    if (m_config.relayInBackground)
        m_mailSender.start();
}

namespace {

bool isBatchItem(std::string_view name)
{
    return name.starts_with("item") && name != "items";
}

// Texts kept as sent: multi-line texts, and secrets, whose every byte counts.
bool keptAsSent(std::string_view name)
{
    static constexpr std::string_view kept[] = {"newNotes",    "notes",          "newTemplate",
                                                "template",    "mailMessage",    "password",
                                                "newPassword", "backuppassword", "mailSubject"};
    // A batch's items are form strings of their own, cleaned when they are read as such.
    if (name.starts_with("item"))
        return true;
    return std::find(std::begin(kept), std::end(kept), name) != std::end(kept);
}

Reply identifierRefused()
{
    Reply refused = no();
    refused.note = "bad request identifier";
    return refused;
}

// A records command, with the database lock held and its transaction open. A write asked again with its
// identifier gets the answer it had, in the same hold of the database as it would have run: it never
// runs twice, whoever asks on whichever server.
Reply runRecords(const CommandRule& entry, Context& context, Database::Transaction& transaction)
{
    context.db.lockAccount(context.accountId); // several servers may share the database
    const auto id = requestIdOf(context.params);
    if (!id)
        return identifierRefused();
    const bool kept = *id && entry.access == Access::Records;
    std::string fingerprint;
    if (kept) {
        fingerprint = request_answers::fingerprintOf(context.params);
        if (auto answer = request_answers::stored(context.db, context.accountId, **id, fingerprint)) {
            transaction.commit();
            return std::move(*answer);
        }
    }
    StorageQuota& storage = context.service.storage();
    const auto before = entry.access == Access::Records && entry.quota
                            ? storage.before(context.db, context.accountId, paramBytes(context.params))
                            : std::nullopt;
    Reply reply = entry.handler(context);
    // Past the quota the write is taken back with its transaction, and nothing is kept for its
    // identifier: asked again once there is room, it runs.
    if (before && !storage.allowed(context.db, context.accountId, *before))
        return refusal(context.info, "quota", "storage");
    if (kept)
        request_answers::store(context.db, context.accountId, **id, fingerprint, reply);
    transaction.commit();
    if (context.mailQueued)
        context.service.mailSender().wake();
    return reply;
}

// A command that takes the database lock itself (a batch): its answer is looked up before and kept after,
// each in a hold of its own. The same identifier asked while the first is still running, or after a crash
// between the two, runs it again; its items' own identifiers keep each item from running twice.
Reply runKept(const CommandRule& entry, Context& context)
{
    const auto id = requestIdOf(context.params);
    if (!id)
        return identifierRefused();
    if (!*id || entry.access != Access::Account)
        return entry.handler(context);
    const std::string fingerprint = request_answers::fingerprintOf(context.params);
    {
        std::lock_guard lock(context.db.mutex());
        Database::Transaction transaction(context.db);
        context.db.lockAccount(context.accountId);
        auto answer = request_answers::stored(context.db, context.accountId, **id, fingerprint);
        transaction.commit();
        if (answer)
            return std::move(*answer);
    }
    Reply reply = entry.handler(context);
    std::lock_guard lock(context.db.mutex());
    Database::Transaction transaction(context.db);
    context.db.lockAccount(context.accountId);
    request_answers::store(context.db, context.accountId, **id, fingerprint, reply);
    transaction.commit();
    return reply;
}

// The answer's first word, never its text: notes, templates and backups stay out of the log.
std::string_view outcomeOf(const Reply& reply)
{
    if (reply.contentType != "text/plain; charset=utf-8")
        return "file";
    std::string_view body = reply.body;
    std::string_view first = body.substr(0, body.find('\n'));
    if (first == "yes" || first == "no" || first == "exists")
        return first;
    return "text";
}

} // namespace

// Names and one-line fields lose their outer blanks: the console trims every value it reads,
// so a name stored as " Bob" could be listed but never reached again.
bool cleanParams(Params& params)
{
    for (auto& [name, value] : params) {
        if (!isCleanUtf8(name))
            return false;
        // A batch item is a form of its own, checked when it is read as one: what is wrong in it
        // refuses that item only.
        if (isBatchItem(name))
            continue;
        if (!isCleanUtf8(value))
            return false;
        if (!keptAsSent(name))
            if (std::string_view stripped = stripBlanks(value); stripped.size() != value.size())
                value = std::string(stripped);
    }
    return true;
}

const CommandRule* findCommand(const Params& params)
{
    return findEntry(params);
}

std::string Service::clientAddress(const RequestInfo& info) const
{
    if (m_config.trustForwardedFor && !info.forwardedFor.empty()) {
        std::string_view list = info.forwardedFor;
        std::size_t comma = list.rfind(',');
        std::string_view last = comma == std::string_view::npos ? list : list.substr(comma + 1);
        std::size_t first = last.find_first_not_of(" \t");
        std::size_t end = last.find_last_not_of(" \t");
        if (first != std::string_view::npos)
            return std::string(last.substr(first, end - first + 1));
    }
    return info.peer;
}

Reply Service::readParams(const RequestInfo& info, std::optional<Params>& params)
{
    std::string_view target = info.target;
    std::size_t question = target.find('?');
    // A POST may carry every parameter in its body and none in its URL.
    if (question == std::string_view::npos && !info.post)
        return no();
    std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    // Millions of short pairs would cost far more memory than the bytes that carry them.
    const std::size_t pairs = countParams(query) + (info.post ? countParams(info.form) : 0);
    if (pairs > kBatchParamLimit) {
        Reply refused = no();
        refused.note = "too many parameters";
        return refused;
    }
    params.emplace();
    // Room for every pair from the start: growing rehashes the parameters already read.
    params->reserve(std::min(pairs, kParamLimit));
    if (!addQuery(query, *params) || (info.post && !addQuery(info.form, *params)))
        params.reset();
    if (!params) {
        Reply refused = no();
        refused.note = "repeated parameter";
        return refused;
    }
    if (pairs > kParamLimit && !params->contains("batch")) {
        params.reset();
        Reply refused = no();
        refused.note = "too many parameters";
        return refused;
    }
    if (!cleanParams(*params)) {
        params.reset();
        Reply refused = no();
        refused.note = "not UTF-8";
        return refused;
    }
    return {};
}

Reply Service::handleTarget(const RequestInfo& info)
{
    auto start = std::chrono::steady_clock::now();
    std::string_view command = "-";
    std::optional<Params> params;
    Reply reply = readParams(info, params);
    if (params)
        reply = handle(*params, info, command);
    conclude(info, command, reply, start);
    return reply;
}

std::optional<Reply> Service::answerAtOnce(const RequestInfo& info)
{
    if (m_db.isPostgres())
        return std::nullopt;
    auto start = std::chrono::steady_clock::now();
    std::string_view command = "-";
    std::optional<Params> params;
    Reply reply = readParams(info, params);
    if (params) {
        auto quick = handleAtOnce(*params, info, command);
        if (!quick)
            return std::nullopt;
        reply = std::move(*quick);
    }
    conclude(info, command, reply, start);
    return reply;
}

void Service::conclude(const RequestInfo& info, std::string_view command, Reply& reply,
                       std::chrono::steady_clock::time_point start)
{
    if (!reply.source && reply.body.size() > m_config.answerLimit) {
        reply = no();
        reply.note = "answer too large";
    }
    if (log::enabled(LogLevel::Info)) {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::string line = clientAddress(info);
        line += ' ';
        line += command;
        line += ' ';
        line += outcomeOf(reply);
        if (!reply.note.empty()) {
            line += " (";
            line += reply.note;
            line += ')';
        }
        line += ' ' + std::to_string(ms.count()) + "ms";
        log::info(line);
    }
}

namespace {

// A key check past its address's limit. Old programs read any refusal as "no" and always got one; a
// program that signs its checks knows "busy" and falls back on its lease instead of telling its user the
// key is wrong. "busy" is not signed: it grants nothing.
Reply keyCheckHeldBack(const Params& params)
{
    if (params.find("nonce") == params.end()) {
        Reply refused = no();
        refused.note = "rate limited";
        return refused;
    }
    DocumentWriter doc("no");
    doc.group("CHECK").value("result", "busy");
    Reply busy{doc.take(), "text/plain; charset=utf-8", "rate limited"};
    busy.status = 429;
    busy.retryAfter = 60;
    return busy;
}

// A failed statement rolls back with the transaction; the console sees "no".
Reply commandFailed(std::string_view command, const std::exception& error)
{
    log::error(std::string(command) + " failed: " + error.what());
    Reply failed = no();
    failed.note = "failed";
    return failed;
}

} // namespace

Reply Service::handle(const Params& params, const RequestInfo& info, std::string_view& command)
{
    const CommandRule* entry = findEntry(params);
    if (!entry)
        return no();
    command = entry->name;
    Context context{params, info, *this, m_db, 0, {}};
    const std::string address = clientAddress(info);
    auto limited = [&info](std::string_view reason) {
        Reply refused = refusal(info, reason);
        refused.note = "rate limited";
        return refused;
    };
    // Floods of the open commands are limited per address before they cost anything.
    RateLimiter* perAddress = entry->limit == RateLimit::KeyChecks      ? &m_keyChecks
                              : entry->limit == RateLimit::OpenRequests ? &m_openRequests
                                                                        : nullptr;
    if (perAddress && perAddress->count(address))
        return entry->limit == RateLimit::KeyChecks ? keyCheckHeldBack(params) : limited("rate");
    const bool readOnly = entry->access == Access::Reads;
    const bool records = readOnly || entry->access == Access::Records;
    try {
        if (entry->access != Access::Open) {
            const std::string* username = context.param("username");
            const std::string* digest = context.param("password");
            if (!username || !digest)
                return no();
            // Guessing is stopped per address first; an account refuses fresh logins only after
            // far more failures from everywhere, and never a session that proved itself a moment ago.
            // A console with a device token of the account is judged by its own failures alone, so
            // guesses from elsewhere never lock out the author.
            const std::string* device = context.param("deviceToken");
            std::optional<bool> known;
            auto knownDevice = [&] {
                if (!known)
                    known = device && m_accounts.deviceKnown(*username, *device);
                return *known;
            };
            const std::string deviceKey = device ? "device " + tokenHash(*device) : std::string();
            if ((m_loginFailures.refused(address) || m_accountFailures.refused(*username)) && knownDevice()) {
                if (m_accountFailures.refused(deviceKey))
                    return limited("limit");
            } else if (m_loginFailures.refused(address)) {
                return limited("rate");
            } else if (m_accountFailures.refused(*username) &&
                       !m_accounts.recentlyVerified(*username, *digest)) {
                return limited("limit");
            }
            // A session that proved itself a moment ago needs no hash: its check and its command
            // then share one hold of the database.
            if (records) {
                std::lock_guard lock(m_db.mutex());
                Database::Transaction transaction(m_db, readOnly);
                if (std::int64_t id = m_accounts.verifiedAMomentAgo(*username, *digest)) {
                    context.accountId = id;
                    context.username = *username;
                    return runRecords(*entry, context, transaction);
                }
            }
            context.accountId = m_accounts.verify(*username, *digest);
            if (context.accountId == 0) {
                if (knownDevice()) {
                    m_accountFailures.count(deviceKey);
                } else {
                    m_loginFailures.count(address);
                    m_accountFailures.count(*username);
                }
                log::warning(address + " " + std::string(command) + ": refused credentials for " + *username);
                Reply refused = no();
                refused.note = "refused credentials";
                return refused;
            }
            context.username = *username;
        }
        if (!records)
            return runKept(*entry, context);
        std::lock_guard lock(m_db.mutex());
        Database::Transaction transaction(m_db, readOnly);
        return runRecords(*entry, context, transaction);
    } catch (const HashesBusy&) {
        log::warning(address + " " + std::string(command) + ": password hashes busy");
        Reply busy = no();
        busy.note = "busy";
        return busy;
    } catch (const std::exception& error) {
        return commandFailed(command, error);
    }
}

std::optional<Reply> Service::handleAtOnce(const Params& params, const RequestInfo& info,
                                           std::string_view& command)
{
    const CommandRule* entry = findEntry(params);
    if (!entry || !entry->quick)
        return std::nullopt;
    if (entry->access == Access::Open) {
        // A quick open command reads only the server's settings.
        if (entry->limit != RateLimit::None)
            return std::nullopt;
        return handle(params, info, command);
    }
    if (entry->access != Access::Reads)
        return std::nullopt;
    Context context{params, info, *this, m_db, 0, {}};
    const std::string* username = context.param("username");
    const std::string* digest = context.param("password");
    if (!username || !digest)
        return std::nullopt;
    // An address or account held back for its failures takes the whole way, with its device token.
    if (m_loginFailures.refused(clientAddress(info)) || m_accountFailures.refused(*username))
        return std::nullopt;
    // A connection of this thread's own, which waits for no writer: a batch slice, a backup or a key
    // check's commit holding the database lock holds up no quick read.
    Database::Reading reading(m_db);
    if (!reading)
        return std::nullopt;
    try {
        Database::Transaction transaction(m_db, true);
        context.accountId = m_accounts.verifiedAMomentAgo(*username, *digest);
        if (context.accountId == 0)
            return std::nullopt;
        command = entry->name;
        context.username = *username;
        return runRecords(*entry, context, transaction);
    } catch (const DatabaseError& error) {
        // Busy for a moment (the file's log being recovered): a worker waits for it instead.
        if (error.retryable())
            return std::nullopt;
        command = entry->name;
        return commandFailed(command, error);
    } catch (const std::exception& error) {
        command = entry->name;
        return commandFailed(command, error);
    }
}

} // namespace nolt
