/*
 * Keeps each account's answers to writes in the request_answers table, keyed by account and
 * request identifier, together with the parameters' fingerprint. stored finds a row that is still
 * fresh and compares fingerprints. store drops old rows and then writes or replaces the row in one
 * statement.
 */
#include "service/request_answers.h"

#include "wire/text.h"

#include <ctime>

namespace nolt::request_answers {

std::string digestOfPairs(std::string lines)
{
    return md5Hex(lines);
}

std::optional<Reply> stored(Database& db, std::int64_t accountId, std::string_view id,
                            std::string_view fingerprint)
{
    auto st = db.statement("SELECT fingerprint, answer FROM request_answers WHERE account_id = ?1 AND "
                           "request_id = ?2 AND answered >= ?3");
    // Rows older than kKeptSeconds are ignored even while they still exist, so an expired
    // identifier reads as new.
    st.bindAll(accountId, id, std::int64_t(std::time(nullptr)) - kKeptSeconds);
    if (!st.step())
        return std::nullopt;
    Reply reply;
    // Same identifier with other parameters is refused without running the write again.
    if (st.view(0) != fingerprint) {
        reply = no();
        reply.note = "request identifier reused";
        return reply;
    }
    reply.body = st.text(1);
    reply.note = "answered before";
    return reply;
}

void store(Database& db, std::int64_t accountId, std::string_view id, std::string_view fingerprint,
           const Reply& reply, bool dropOld)
{
    // Answers with a source or another content type are not kept, so asking again runs the command
    // again.
    if (reply.source || reply.contentType != "text/plain; charset=utf-8")
        return;
    const std::int64_t now = std::time(nullptr);
    if (dropOld) {
        auto old = db.statement("DELETE FROM request_answers WHERE account_id = ?1 AND answered < ?2");
        old.bindAll(accountId, now - kKeptSeconds);
        old.execute();
    }
    // An identifier older than the keeping time may come again: its answer is replaced.
    auto st = db.statement(
        "INSERT INTO request_answers (account_id, request_id, fingerprint, answer, answered) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (account_id, request_id) DO UPDATE SET "
        "fingerprint = excluded.fingerprint, answer = excluded.answer, answered = excluded.answered");
    st.bindAll(accountId, id, fingerprint, reply.body, now);
    st.execute();
}

} // namespace nolt::request_answers
