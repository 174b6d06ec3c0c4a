#include "commands/handlers.h"
#include "commands/lookups.h"
#include "storage/client_fields.h"
#include "wire/backup_file.h"
#include "wire/text.h"

#include <ctime>

namespace nolt::handlers {
namespace {

// The server URL as the console knows it, so that the console's same-account check
// recognises the backup: the console sends its server URL unchanged with
// "&backup=download..." appended, so the request target up to that point is the
// URL's path and query. A POST goes to the server URL itself.
std::string serverUrl(const Context& context)
{
    const ServerConfig& config = context.service.config();
    if (!config.publicUrl.empty())
        return config.publicUrl;
    std::string_view target = context.info.target;
    std::size_t cut = context.info.post ? target.size() : target.find("&backup=download");
    std::string path = cut == std::string_view::npos ? std::string("/NoltSystem/index.php?access=yes")
                                                     : std::string(target.substr(0, cut));
    std::string host = context.info.host.empty() ? std::string("localhost") : context.info.host;
    return "http://" + host + path;
}

// Every identifier in a restore must be a whole number in range; one past it would leave no
// room to count up from.
bool ids(Context& context, std::initializer_list<std::pair<const char*, std::int64_t*>> wanted)
{
    for (auto [name, out] : wanted) {
        auto value = context.number(name);
        if (!value || *value < 1 || *value > kMaxIdentifier)
            return false;
        *out = *value;
    }
    return true;
}

bool texts(Context& context, std::initializer_list<std::pair<const char*, const std::string**>> wanted)
{
    for (auto [name, out] : wanted)
        if (!(*out = context.param(name)))
            return false;
    return true;
}

// A text that names the state of the whole database as this transaction sees it, and that any
// commit changes, by this server or another: what a kept backup file is valid for.
std::string databaseState(Database& db)
{
    if (db.isPostgres()) {
        // Equal snapshots saw the same commits: none came between them. Read first, so the records
        // read after it are never older than it says.
        auto st = db.statement("SELECT pg_current_snapshot()::text");
        st.step();
        return std::string(st.view(0));
    }
    // The version stays as it was when this transaction began to read; the count of changes is
    // this connection's own, which the version leaves out.
    auto st = db.statement("SELECT (SELECT data_version FROM pragma_data_version()), total_changes()");
    st.step();
    return std::to_string(st.integer(0)) + " " + std::to_string(st.integer(1));
}

} // namespace

Reply backupDownload(Context& context)
{
    const std::string* version = context.param("version");
    const std::string* backupPassword = context.param("backuppassword");
    if (!version || !backupPassword || hasLineBreak(*version))
        return no();
    Database& db = context.db;
    const std::int64_t account = context.accountId;
    const std::string state = databaseState(db);

    // The head differs with each request (the date, the server's address, the password); the
    // records after it are the same until the database changes.
    BackupWriter head;
    head.group("NOLT").value("version", *version);
    head.group("BACKUP")
        .value("date", formatDate(std::time(nullptr)))
        .value("serverURL", serverUrl(context))
        .value("password", backupPassword->empty() ? std::string() : md5Hex(*backupPassword));
    head.group("USER").value("username", context.username);
    std::string headLines = head.take();

    BackupCache& kept = context.service.backups();
    if (auto records = kept.find(account, state)) {
        if (context.info.bodyInPieces)
            return Reply{{}, "application/octet-stream", {}, encodedSource(std::move(headLines), records)};
        return Reply{headLines + *records, "application/octet-stream"};
    }

    BackupWriter out;
    {
        // Typical plain sizes per record; a guess off by half costs one more growth at most.
        auto counts = db.statement("SELECT (SELECT COUNT(*) FROM templates WHERE account_id = ?1), "
                                   "(SELECT COUNT(*) FROM clients WHERE account_id = ?1), "
                                   "(SELECT COUNT(*) FROM keys WHERE account_id = ?1), "
                                   "(SELECT COUNT(*) FROM ips WHERE account_id = ?1)");
        if (counts.bind(1, account).step())
            out.reserve(static_cast<std::size_t>(4096 + counts.integer(0) * 230 + counts.integer(1) * 310 +
                                                 counts.integer(2) * 200 + counts.integer(3) * 180));
    }
    out.group("TEMPLATES");
    auto templates = db.statement("SELECT id, name, body FROM templates WHERE account_id = ?1 ORDER BY id");
    templates.bind(1, account);
    while (templates.step())
        out.value("templateID", templates.integer(0))
            .value("templateName", templates.view(1))
            .value("template", templates.view(2));

    out.group("PROGRAMS");
    auto programs = db.statement("SELECT id, name, ban FROM programs WHERE account_id = ?1 ORDER BY id");
    programs.bind(1, account);
    while (programs.step())
        out.value("programID", programs.integer(0))
            .value("program", programs.view(1))
            .value("ban", programs.view(2));

    out.group("CLIENTS");
    static const std::string clientsSql = "SELECT id, program_id, notes, " + clientColumns() +
                                          " FROM clients WHERE account_id = ?1 ORDER BY id";
    auto clients = db.statement(clientsSql.c_str());
    clients.bind(1, account);
    while (clients.step()) {
        out.value("clientID", clients.integer(0)).value("programID", clients.integer(1));
        writeClientFields(out, clients, "notes", clients.view(2));
    }

    out.group("KEYS");
    auto keys =
        db.statement("SELECT id, client_id, program_id, reg_key, used, use_amount, count_amount, banned, "
                     "first_ip, notes, expiration FROM keys WHERE account_id = ?1 ORDER BY id");
    keys.bind(1, account);
    while (keys.step())
        out.value("keyID", keys.integer(0))
            .value("clientID", keys.integer(1))
            .value("programID", keys.integer(2))
            .value("regKey", keys.view(3))
            .value("used", keys.view(4))
            .value("useAmount", keys.view(5))
            .value("countAmount", keys.integer(6))
            .value("banned", keys.view(7))
            .value("firstIP", keys.view(8))
            .value("notes", keys.view(9))
            .value("expirationDate", keys.integer(10));

    out.group("IPS");
    auto ips = db.statement("SELECT id, key_id, program_id, client_id, ip_address, win_username, banned_ip, "
                            "banned_win, override_all FROM ips WHERE account_id = ?1 ORDER BY id");
    ips.bind(1, account);
    while (ips.step())
        out.value("ipID", ips.integer(0))
            .value("keyID", ips.integer(1))
            .value("programID", ips.integer(2))
            .value("clientID", ips.integer(3))
            .value("ipAddress", ips.view(4))
            .value("winUsername", ips.view(5))
            .value("bannedIP", ips.view(6))
            .value("bannedWinUsername", ips.view(7))
            .value("overrideAll", ips.view(8));

    // Encoded while it is sent, once the database is free again, where the caller can take pieces;
    // kept once it was all sent.
    if (context.info.bodyInPieces)
        return Reply{{},
                     "application/octet-stream",
                     {},
                     out.source(std::move(headLines),
                                [&kept, account, state](std::shared_ptr<const std::string> records) {
                                    kept.keep(account, state, std::move(records));
                                })};
    auto records = std::make_shared<const std::string>(out.take());
    kept.keep(account, state, records);
    return Reply{headLines + *records, "application/octet-stream"};
}

Reply deleteAllData(Context& context)
{
    // Children first, each table in one statement: deleting programs alone would leave the
    // cascades to find every user, key and IP record one by one.
    for (const char* sql :
         {"DELETE FROM ips WHERE account_id = ?1", "DELETE FROM keys WHERE account_id = ?1",
          "DELETE FROM clients WHERE account_id = ?1", "DELETE FROM programs WHERE account_id = ?1",
          "DELETE FROM templates WHERE account_id = ?1"}) {
        auto st = context.db.statement(sql);
        st.bind(1, context.accountId);
        st.execute();
    }
    return yes();
}

Reply restoreTemplate(Context& context)
{
    std::int64_t id = 0;
    const std::string* name = nullptr;
    const std::string* body = nullptr;
    if (!ids(context, {{"templateID", &id}}) ||
        !texts(context, {{"templateName", &name}, {"template", &body}}) || !validName(*name))
        return no();
    auto st =
        context.db.statement("INSERT INTO templates (account_id, id, name, body) VALUES (?1, ?2, ?3, ?4)");
    st.bindAll(context.accountId, id, *name, normaliseLineBreaks(*body));
    return st.execute() ? yes() : exists();
}

Reply restoreProgram(Context& context)
{
    std::int64_t id = 0;
    const std::string* name = nullptr;
    const std::string* ban = nullptr;
    if (!ids(context, {{"programID", &id}}) || !texts(context, {{"program", &name}, {"ban", &ban}}) ||
        !validName(*name) || hasLineBreak(*ban))
        return no();
    auto st =
        context.db.statement("INSERT INTO programs (account_id, id, name, ban) VALUES (?1, ?2, ?3, ?4)");
    st.bindAll(context.accountId, id, *name, *ban);
    return st.execute() ? yes() : exists();
}

namespace {

// Every column, the user's notes first; a field a record leaves out is stored empty.
const char* restoreClientSql()
{
    static const std::string sql = [] {
        std::string text = "INSERT INTO clients (account_id, id, program_id, notes, " + clientColumns() +
                           ") VALUES (?1, ?2, ?3, ?4";
        for (std::size_t i = 0; i < kClientFields.size(); ++i)
            text += ", ?" + std::to_string(i + 5);
        return text + ")";
    }();
    return sql.c_str();
}

} // namespace

Reply restoreClient(Context& context)
{
    std::int64_t id = 0, programId = 0;
    const std::string* notes = nullptr;
    if (!ids(context, {{"clientID", &id}, {"programID", &programId}}) || !texts(context, {{"notes", &notes}}))
        return no();
    // A field after the protocol's own comes only where the record holds something.
    const auto values = clientFieldValues(context, &ClientField::wire);
    if (!values || !validName(*(*values)[clientFieldIndex("name")]))
        return no();
    auto parent = context.db.statement("SELECT 1 FROM programs WHERE account_id = ?1 AND id = ?2");
    parent.bindAll(context.accountId, programId);
    if (!parent.step())
        return no();
    auto st = context.db.statement(restoreClientSql());
    st.bindAll(context.accountId, id, programId, normaliseLineBreaks(*notes));
    static const std::string empty;
    for (std::size_t i = 0; i < kClientFields.size(); ++i)
        st.bind(int(i) + 5, (*values)[i] ? *(*values)[i] : empty);
    return st.execute() ? yes() : exists();
}

Reply restoreKey(Context& context)
{
    std::int64_t id = 0, clientId = 0, programId = 0;
    const std::string *regKey, *used, *useAmount, *banned, *firstIp, *notes;
    if (!ids(context, {{"keyID", &id}, {"clientID", &clientId}, {"programID", &programId}}) ||
        !texts(context, {{"regKey", &regKey},
                         {"used", &used},
                         {"useAmount", &useAmount},
                         {"banned", &banned},
                         {"firstIP", &firstIp},
                         {"notes", &notes}}) ||
        !validName(*regKey))
        return no();
    auto count = context.number("countAmount");
    auto expiration = context.number("expirationDate");
    // The use count goes up by one at each key check: it starts well inside the range.
    if (!count || *count < 0 || *count > kMaxIdentifier || !expiration || *expiration < 0)
        return no();
    for (const std::string* value : {used, useAmount, banned, firstIp})
        if (hasLineBreak(*value))
            return no();
    if (!clientExists(context, programId, clientId))
        return no();
    auto st = context.db.statement(
        "INSERT INTO keys (account_id, id, client_id, program_id, reg_key, used, use_amount, count_amount, "
        "banned, "
        "first_ip, notes, expiration) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    st.bindAll(context.accountId, id, clientId, programId, *regKey, *used, *useAmount, *count, *banned,
               *firstIp, normaliseLineBreaks(*notes), *expiration);
    return st.execute() ? yes() : exists();
}

Reply restoreIP(Context& context)
{
    std::int64_t id = 0, keyId = 0, programId = 0, clientId = 0;
    const std::string *ip, *winUsername, *bannedIp, *bannedWin, *overrideAll;
    if (!ids(context,
             {{"ipID", &id}, {"keyID", &keyId}, {"programID", &programId}, {"clientID", &clientId}}) ||
        !texts(context, {{"ipAddress", &ip},
                         {"winUsername", &winUsername},
                         {"bannedIP", &bannedIp},
                         {"bannedWinUsername", &bannedWin},
                         {"overrideAll", &overrideAll}}))
        return no();
    for (const std::string* value : {ip, winUsername, bannedIp, bannedWin, overrideAll})
        if (hasLineBreak(*value))
            return no();
    auto parent = context.db.statement(
        "SELECT 1 FROM keys WHERE account_id = ?1 AND id = ?2 AND client_id = ?3 AND program_id = ?4");
    parent.bindAll(context.accountId, keyId, clientId, programId);
    if (!parent.step())
        return no();
    auto st =
        context.db.statement("INSERT INTO ips (account_id, id, key_id, program_id, client_id, ip_address, "
                             "win_username, banned_ip, banned_win, override_all, seen) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, " NOLT_NEXT_SEEN ")");
    st.bindAll(context.accountId, id, keyId, programId, clientId, *ip, *winUsername, *bannedIp, *bannedWin,
               *overrideAll);
    return st.execute() ? yes() : exists();
}

} // namespace nolt::handlers
