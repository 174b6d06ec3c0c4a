/*
 * Handlers for an account's programs, their users and the notes on users and keys. Each handler
 * reads its parameters from the Context, scopes every statement to the caller's account_id, and
 * answers yes, no, exists or a "yes" document built with DocumentWriter. Programs are found by
 * name within the account and users by program id plus name, through the shared look-up helpers.
 * The user record's columns come from kClientFields: the protocol's own fields come first, then
 * extra fields that a request carries only when they change. The SQL for those columns is built
 * once into function-local statics.
 */
#include "commands/handlers.h"
#include "commands/lookups.h"
#include "storage/client_fields.h"
#include "wire/document.h"
#include "wire/text.h"

#include <array>

namespace nolt::handlers {
namespace {

// Sent in place of notes that are stored empty, so the console always has text to show;
// getClientNotes and getKeyNotes both do this.
constexpr const char* kNoClientNotes = "~~You can store notes for the user here~~";
constexpr const char* kNoKeyNotes = "~~You can store notes for the key here~~";

} // namespace

// ----- programs -----

Reply getClients(Context& context)
{
    const std::string* program = context.param("program");
    if (!program)
        return no();
    // A program is named within its account alone; an unknown name ends in no before any document
    // is started.
    auto st = context.db.statement("SELECT id, ban FROM programs WHERE account_id = ?1 AND name = ?2");
    st.bindAll(context.accountId, *program);
    if (!st.step())
        return no();
    std::int64_t programId = st.integer(0);
    DocumentWriter doc("yes");
    doc.group("PROGRAM").value("ban", st.text(1)).value("programID", programId);
    doc.group("CLIENTS");
    // Only name and email are listed per user, ordered by id so that repeated calls give the same
    // order.
    auto clients = context.db.statement(
        "SELECT name, email FROM clients WHERE account_id = ?1 AND program_id = ?2 ORDER BY id");
    clients.bindAll(context.accountId, programId);
    while (clients.step())
        doc.value("name", clients.text(0)).value("email", clients.text(1));
    return Reply{doc.take()};
}

// The name is checked against the account's programs before inserting; the new row takes the
// account's next program id and starts with ban 'No'.
Reply addProgram(Context& context)
{
    const std::string* program = context.param("program");
    if (!program || !validName(*program))
        return no();
    if (programIdByName(context, *program))
        return exists();
    auto st =
        context.db.statement("INSERT INTO programs (account_id, id, name, ban) VALUES (?1, ?2, ?3, 'No')");
    // A failed insert is also answered as exists, matching the earlier name check.
    st.bindAll(context.accountId, context.db.nextId("programs", context.accountId), *program);
    return st.execute() ? yes() : exists();
}

// Only the new name must be valid. The checks run in this order: an unknown old name gives no, an
// unchanged name gives yes without a write, and a new name held by another program gives exists.
Reply renameProgram(Context& context)
{
    const std::string* oldName = context.param("oldName");
    const std::string* newName = context.param("newName");
    if (!oldName || !newName || !validName(*newName))
        return no();
    auto programId = programIdByName(context, *oldName);
    if (!programId)
        return no();
    if (*oldName == *newName)
        return yes();
    if (programIdByName(context, *newName))
        return exists();
    auto st = context.db.statement("UPDATE programs SET name = ?3 WHERE account_id = ?1 AND id = ?2");
    st.bindAll(context.accountId, *programId, *newName);
    return st.execute() ? yes() : exists();
}

Reply deleteProgram(Context& context)
{
    const std::string* program = context.param("program");
    if (!program)
        return no();
    // Users, keys and IP records go with the program (foreign keys cascade).
    auto st = context.db.statement("DELETE FROM programs WHERE account_id = ?1 AND name = ?2");
    st.bindAll(context.accountId, *program);
    st.execute();
    // One changed row means the name matched a program of this account; an unknown name changes
    // none and gives no.
    return context.db.changes() == 1 ? yes() : no();
}

namespace {

// Offline days as a request gives them: empty is the server's lease-days (stored as -1), else 0 to
// kMostLeaseDays.
constexpr std::int64_t kMostLeaseDays = 3650;

// For example, "" gives -1 (the server's days), "30" gives 30, and "3651" or "-1" gives nullopt,
// which the caller refuses.
std::optional<std::int64_t> leaseDaysParam(std::string_view text)
{
    if (text.empty())
        return -1;
    auto days = parseInteger(text);
    if (!days || *days < 0 || *days > kMostLeaseDays)
        return std::nullopt;
    return days;
}

} // namespace

Reply saveProgramSettings(Context& context)
{
    const std::string* ban = context.param("ban");
    auto programId = context.number("programID");
    if (!ban || !isYesNo(*ban) || !programId)
        return no();
    // Without leaseDays (every console of protocol 1) the program keeps its offline days.
    std::optional<std::int64_t> leaseDays;
    // The offline days are checked before any write, so a bad value leaves the ban unchanged as
    // well.
    if (const std::string* days = context.param("leaseDays")) {
        leaseDays = leaseDaysParam(*days);
        if (!leaseDays)
            return no();
    }
    auto st = context.db.statement("UPDATE programs SET ban = ?3 WHERE account_id = ?1 AND id = ?2");
    st.bindAll(context.accountId, *programId, *ban);
    st.execute();
    // No changed row means programID names no program of this account, so the offline days are not
    // touched either.
    if (context.db.changes() != 1)
        return no();
    if (leaseDays) {
        auto days =
            context.db.statement("UPDATE programs SET lease_days = ?3 WHERE account_id = ?1 AND id = ?2");
        days.bindAll(context.accountId, *programId, *leaseDays);
        days.execute();
    }
    return yes();
}

Reply getProgramSettings(Context& context)
{
    // Protocol 2 only, as the parameter that saves the offline days.
    auto programId = context.number("programID");
    if (!context.info.post || !programId)
        return no();
    auto st = context.db.statement("SELECT ban, lease_days FROM programs WHERE account_id = ?1 AND id = ?2");
    if (!st.bindAll(context.accountId, *programId).step())
        return no();
    // A stored -1 is sent as an empty leaseDays. serverLeaseDays goes with it so the console can
    // show the default the program falls back to.
    const std::int64_t days = st.integer(1);
    DocumentWriter doc("yes");
    doc.group("PROGRAM")
        .value("ban", st.text(0))
        .value("leaseDays", days >= 0 ? std::to_string(days) : std::string())
        .value("serverLeaseDays", std::int64_t(context.service.config().leaseDays));
    return Reply{doc.take()};
}

// ----- users -----

Reply getClientData(Context& context)
{
    const std::string* program = context.param("program");
    const std::string* client = context.param("client");
    if (!program || !client)
        return no();
    // The names and the record in one statement: the most asked read of the console, and running a
    // statement costs more than any look-up in it.
    static const std::string sql = "SELECT program_id, id, notes, " + clientColumns() +
                                   " FROM clients WHERE account_id = ?1 AND program_id = (SELECT id FROM "
                                   "programs WHERE account_id = ?1 AND name = ?2) AND name = ?3";
    // If the program name is unknown, the inner SELECT yields NULL and program_id = NULL matches
    // no row, so step fails and the answer is no.
    auto st = context.db.statement(sql.c_str());
    if (!st.bindAll(context.accountId, *program, *client).step())
        return no();
    const std::int64_t clientId = st.integer(1);
    DocumentWriter doc("yes");
    doc.group("CLIENTINFO").value("clientID", clientId).value("programID", st.integer(0));
    // Only whether notes exist is sent here; the text itself comes from getClientNotes.
    writeClientFields(doc, st, "hasNotes", st.view(2).empty() ? "No" : "Yes");
    doc.group("KEYS");
    auto keys = context.db.statement("SELECT reg_key, used, use_amount, count_amount, banned, first_ip, notes, "
                                     "expiration FROM keys WHERE account_id = ?1 AND client_id = ?2 ORDER BY id");
    keys.bindAll(context.accountId, clientId);
    while (keys.step()) {
        // Each key reports its stored expiration and also whether hasExpired judges it past, so
        // the console need not compare dates itself.
        std::int64_t expiration = keys.integer(7);
        doc.value("regKey", keys.view(0))
            .value("used", keys.view(1))
            .value("useAmount", keys.view(2))
            .value("countAmount", keys.integer(3))
            .value("banned", keys.view(4))
            .value("firstIP", keys.view(5))
            .value("hasNotes", keys.view(6).empty() ? "No" : "Yes")
            .value("expirationDate", expiration)
            .value("expired", hasExpired(expiration) ? "Yes" : "No");
    }
    return Reply{doc.take()};
}

Reply addClient(Context& context)
{
    const std::string* program = context.param("program");
    const std::string* name = context.param("newName");
    if (!program || !name || !validName(*name))
        return no();
    auto programId = programIdByName(context, *program);
    if (!programId)
        return no();
    // User names are unique within one program only; the same name may appear under another
    // program.
    if (clientIdByName(context, *programId, *name))
        return exists();
    auto st = context.db.statement(
        "INSERT INTO clients (account_id, id, program_id, name) VALUES (?1, ?2, ?3, ?4)");
    st.bindAll(context.accountId, context.db.nextId("clients", context.accountId), *programId, *name);
    return st.execute() ? yes() : exists();
}

Reply deleteClient(Context& context)
{
    // clientByNames resolves both the program and the user from their names; either unknown gives
    // no.
    auto ref = clientByNames(context);
    if (!ref)
        return no();
    auto st = context.db.statement("DELETE FROM clients WHERE account_id = ?1 AND id = ?2");
    st.bindAll(context.accountId, ref->clientId);
    st.execute();
    return context.db.changes() == 1 ? yes() : no();
}

namespace {

// The protocol's fields, all of them at once.
const char* saveClientSql()
{
    // Built once. Field i takes parameter ?(i+3) after account ?1 and id ?2, so the first field
    // binds ?3 and the second ?4.
    static const std::string sql = [] {
        std::string text = "UPDATE clients SET ";
        for (std::size_t i = 0; i < kProtocolClientFields; ++i)
            text += (i ? ", " : "") + std::string(kClientFields[i].column) + " = ?" + std::to_string(i + 3);
        return text + " WHERE account_id = ?1 AND id = ?2";
    }();
    return sql.c_str();
}

// A field after the protocol's own, which a request carries only when it changed.
const char* saveExtraSql(std::size_t field)
{
    // Indexed by field number. The entries below kProtocolClientFields stay empty, so saveExtraSql
    // serves only the extra fields.
    static const auto sql = [] {
        std::array<std::string, kClientFields.size()> all;
        for (std::size_t i = kProtocolClientFields; i < kClientFields.size(); ++i)
            all[i] = "UPDATE clients SET " + std::string(kClientFields[i].column) +
                     " = ?3 WHERE account_id = ?1 AND id = ?2";
        return all;
    }();
    return sql[field].c_str();
}

} // namespace

Reply saveClient(Context& context)
{
    // A field after the protocol's own that the request leaves out is left as it is.
    const auto found = clientFieldValues(context, &ClientField::saveParam);
    if (!found)
        return no();
    const ClientFieldValues& values = *found;
    // The protocol's fields are dereferenced without a check, while the extra fields are tested
    // for presence below.
    const std::string& name = *values[clientFieldIndex("name")];
    const std::string* program = context.param("program");
    auto clientId = context.number("clientID");
    if (!program || !clientId || !validName(name) || !isYesNo(*values[kClientBanField]))
        return no();
    auto programId = programIdByName(context, *program);
    if (!programId || !clientExists(context, *programId, *clientId))
        return no();
    // The user may keep their own name; exists is answered only when another user of the same
    // program holds it.
    auto holder = clientIdByName(context, *programId, name);
    if (holder && *holder != *clientId)
        return exists();
    auto st = context.db.statement(saveClientSql());
    st.bindAll(context.accountId, *clientId);
    for (std::size_t i = 0; i < kProtocolClientFields; ++i)
        st.bind(int(i) + 3, *values[i]);
    // A failed update of the protocol fields is answered as exists, and no extra field is written.
    if (!st.execute())
        return exists();
    // Each extra field the request carried gets its own UPDATE; the ones it left out keep their
    // stored value.
    for (std::size_t i = kProtocolClientFields; i < kClientFields.size(); ++i) {
        if (!values[i])
            continue;
        auto extra = context.db.statement(saveExtraSql(i));
        extra.bindAll(context.accountId, *clientId, *values[i]);
        extra.execute();
    }
    return yes();
}

// ----- notes -----

Reply getClientNotes(Context& context)
{
    // clientByIds checks the ids against the account. A user without a row or with empty notes
    // gets the placeholder text rather than no.
    auto ref = clientByIds(context);
    if (!ref)
        return no();
    auto st = context.db.statement("SELECT notes FROM clients WHERE account_id = ?1 AND id = ?2");
    st.bindAll(context.accountId, ref->clientId);
    std::string notes = st.step() ? st.text(0) : std::string();
    return Reply{notes.empty() ? std::string(kNoClientNotes) : notes};
}

Reply getKeyNotes(Context& context)
{
    auto ref = clientByIds(context);
    const std::string* key = context.param("key");
    if (!ref || !key)
        return no();
    auto st = context.db.statement("SELECT notes FROM keys WHERE account_id = ?1 AND client_id = ?2 AND "
                                   "program_id = ?3 AND reg_key = ?4");
    st.bindAll(context.accountId, ref->clientId, ref->programId, *key);
    // Unlike user notes, a key that does not match this user and program is refused with no.
    if (!st.step())
        return no();
    std::string notes = st.text(0);
    return Reply{notes.empty() ? std::string(kNoKeyNotes) : notes};
}

Reply saveClientNotes(Context& context)
{
    const std::string* notes = context.param("newNotes");
    auto ref = clientByIds(context);
    if (!notes || !ref)
        return no();
    auto st = context.db.statement("UPDATE clients SET notes = ?3 WHERE account_id = ?1 AND id = ?2");
    // Line breaks are normalised before storing, as in restores, so saved notes read back in one
    // form.
    st.bindAll(context.accountId, ref->clientId, normaliseLineBreaks(*notes));
    st.execute();
    return context.db.changes() == 1 ? yes() : no();
}

Reply saveKeyNotes(Context& context)
{
    const std::string* notes = context.param("newNotes");
    const std::string* key = context.param("key");
    auto ref = clientByIds(context);
    if (!notes || !key || !ref)
        return no();
    auto st = context.db.statement("UPDATE keys SET notes = ?5 WHERE account_id = ?1 AND client_id = ?2 "
                                   "AND program_id = ?3 AND reg_key = ?4");
    st.bindAll(context.accountId, ref->clientId, ref->programId, *key, normaliseLineBreaks(*notes));
    st.execute();
    // Zero changed rows, from a key absent under this user and program, gives no.
    return context.db.changes() == 1 ? yes() : no();
}

} // namespace nolt::handlers
