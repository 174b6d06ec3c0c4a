/*
 * Look-up helpers that turn a request's names or numbers into stored identifiers. Every query
 * filters on context.accountId. Each look-up prepares a statement through context.db, binds values
 * in the ?1.. order of its SQL and reads at most the first row; firstInteger gives no value when
 * no row matches. The request-level helpers read their parameters from the context and answer
 * nullopt when anything is missing or invalid, so a handler refuses with one check.
 */
#include "commands/lookups.h"

#include "wire/text.h"

namespace nolt {

std::optional<std::int64_t> programIdByName(Context& context, std::string_view name)
{
    auto st = context.db.statement("SELECT id FROM programs WHERE account_id = ?1 AND name = ?2");
    return st.bindAll(context.accountId, name).firstInteger();
}

std::optional<std::int64_t> clientIdByName(Context& context, std::int64_t programId, std::string_view name)
{
    auto st = context.db.statement(
        "SELECT id FROM clients WHERE account_id = ?1 AND program_id = ?2 AND name = ?3");
    return st.bindAll(context.accountId, programId, name).firstInteger();
}

bool clientExists(Context& context, std::int64_t programId, std::int64_t clientId)
{
    auto st =
        context.db.statement("SELECT 1 FROM clients WHERE account_id = ?1 AND program_id = ?2 AND id = ?3");
    st.bindAll(context.accountId, programId, clientId);
    // True when the query yields a row, that is when the client id exists under this program and
    // account.
    return st.step();
}

std::optional<std::int64_t> keyIdOf(Context& context, std::int64_t programId, std::int64_t clientId,
                                    std::string_view key)
{
    auto st = context.db.statement("SELECT id FROM keys WHERE account_id = ?1 AND program_id = ?2 "
                                   "AND client_id = ?3 AND reg_key = ?4");
    return st.bindAll(context.accountId, programId, clientId, key).firstInteger();
}

std::optional<ClientRef> clientByNames(Context& context)
{
    const std::string* program = context.param("program");
    const std::string* client = context.param("client");
    if (!program || !client)
        return std::nullopt;
    // Both names in one statement: running a statement costs more than either look-up in it.
    auto st = context.db.statement(
        "SELECT c.program_id, c.id FROM programs p JOIN clients c ON c.account_id = p.account_id AND "
        "c.program_id = p.id WHERE p.account_id = ?1 AND p.name = ?2 AND c.name = ?3");
    // Because of the join's program condition, a client with the same name under another program
    // does not match.
    if (!st.bindAll(context.accountId, *program, *client).step())
        return std::nullopt;
    return ClientRef{st.integer(0), st.integer(1)};
}

std::optional<ClientRef> clientByIds(Context& context)
{
    auto programId = context.number("programID");
    auto clientId = context.number("clientID");
    // Both numbers must parse and must name an existing pair; clientExists also rejects a client
    // that belongs to another program.
    if (!programId || !clientId || !clientExists(context, *programId, *clientId))
        return std::nullopt;
    return ClientRef{*programId, *clientId};
}

bool isYesNo(std::string_view text)
{
    return text == "Yes" || text == "No";
}

std::optional<ClientFieldValues> clientFieldValues(Context& context, const char* ClientField::*param)
{
    ClientFieldValues values{};
    for (std::size_t i = 0; i < kClientFields.size(); ++i) {
        values[i] = context.param(kClientFields[i].*param);
        // A present value fails if it holds a line break; an absent one fails unless
        // isExtraClientField allows that field to be left out.
        if (values[i] ? hasLineBreak(*values[i]) : !isExtraClientField(i))
            return std::nullopt;
    }
    return values;
}

bool validName(std::string_view text)
{
    // At least one character other than space or tab is needed, so "  " fails even though it is
    // not empty.
    return !text.empty() && !hasLineBreak(text) && text.find_first_not_of(" \t") != std::string_view::npos;
}

bool validUseAmount(std::string_view text)
{
    if (text == "Unlimited")
        return true;
    auto amount = parseInteger(text);
    // For example "3" passes, while "0", "-2" and "+3" fail.
    return amount && *amount >= 1 && text.front() != '+';
}

} // namespace nolt
