/*
 * Keeps the queued mails in the mail_queue table, where a row's state, claim and claimed_until
 * columns carry it from being queued through being claimed by one sender to being sent or failed.
 * A sender first calls claim with a fresh token, and then for each returned mail calls markSent,
 * markFailed or markAllDueFailed with that same token, since those updates match only rows still
 * holding it. release, nextDue and prune serve the sender's loop, and list serves the author's
 * view.
 */
#include "mail/mail_queue.h"

namespace nolt::mail_queue {
namespace {

// The retry schedule, read before the statement counts the try: after the 1st to 4th failed try the mail
// waits 1 minute, 5 minutes, 30 minutes, 2 hours; a mail that failed its 5th try is given up, and its text
// is no longer kept.
#define NOLT_FAILED_TRY                                                                                      \
    "tries = tries + 1, last_error = ?1, claim = '', claimed_until = 0, "                                    \
    "next_try = ?2 + CASE tries WHEN 0 THEN 60 WHEN 1 THEN 300 WHEN 2 THEN 1800 ELSE 7200 END, "             \
    "state = CASE WHEN tries >= 4 THEN 'failed' ELSE 'queued' END, "                                         \
    "finished = CASE WHEN tries >= 4 THEN ?2 ELSE 0 END, "                                                   \
    "body = CASE WHEN tries >= 4 THEN '' ELSE body END "

} // namespace

void add(Database& db, std::int64_t accountId, const Mail& mail, std::int64_t now, bool sent)
{
    // next_try takes ?2, the queue time, so a queued mail is due at once, while a mail that
    // already went starts with one try and finished set to now.
    auto st = db.statement(
        "INSERT INTO mail_queue (account_id, queued, mail_from, reply_to, recipient, subject, body, state, "
        "tries, next_try, finished) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?2, ?10)");
    // A mail that went at once keeps no text: only what the author's list shows.
    st.bindAll(accountId, now, mail.from, mail.replyTo, mail.to, mail.subject,
               sent ? std::string() : mail.body, sent ? "sent" : "queued", sent ? 1 : 0, sent ? now : 0);
    st.execute();
}

std::vector<Queued> claim(Database& db, std::string_view claim, std::int64_t now, int limit)
{
    std::vector<Queued> out;
    // The claiming UPDATE and the reading SELECT share one transaction, so the rows read are
    // exactly those this call took.
    Database::Transaction transaction(db);
    // Rows another server is claiming are passed over, not waited for: each takes its own. SQLite lets one
    // writer in at a time and has no such clause.
    const std::string sql =
        std::string(
            "UPDATE mail_queue SET claim = ?1, claimed_until = ?2 WHERE id IN (SELECT id FROM mail_queue "
            "WHERE state = 'queued' AND next_try <= ?3 AND claimed_until <= ?3 ORDER BY id LIMIT ?4") +
        (db.isPostgres() ? " FOR UPDATE SKIP LOCKED)" : ")");
    // claimed_until <= now picks both unclaimed rows, whose value is 0, and lapsed claims. With
    // now 1000 the taken rows hold the claim until 2800.
    auto take = db.statement(sql.c_str());
    take.bindAll(claim, now + kClaimSeconds, now, std::int64_t(limit)).execute();
    // state = 'queued' leaves out rows that already went, which can still carry an old claim.
    auto read = db.statement("SELECT id, mail_from, reply_to, recipient, subject, body FROM mail_queue "
                             "WHERE claim = ?1 AND state = 'queued' ORDER BY id");
    read.bind(1, claim);
    while (read.step()) {
        Queued queued;
        queued.id = read.integer(0);
        queued.mail.from = read.text(1);
        queued.mail.replyTo = read.text(2);
        queued.mail.to = read.text(3);
        queued.mail.subject = read.text(4);
        queued.mail.body = read.text(5);
        out.push_back(std::move(queued));
    }
    transaction.commit();
    return out;
}

void markSent(Database& db, std::int64_t id, std::string_view claim, std::int64_t now)
{
    Database::Transaction transaction(db);
    // Matching on the claim as well as the id means a row whose claim lapsed and was taken by
    // another sender stays untouched.
    auto st =
        db.statement("UPDATE mail_queue SET state = 'sent', tries = tries + 1, last_error = '', "
                     "finished = ?3, body = '', claim = '', claimed_until = 0 WHERE id = ?1 AND claim = ?2");
    st.bindAll(id, claim, now).execute();
    transaction.commit();
}

void markFailed(Database& db, std::int64_t id, std::string_view claim, std::int64_t now,
                std::string_view error)
{
    Database::Transaction transaction(db);
    // The macro binds ?1 as the error and ?2 as now, so the row's id and claim take ?3 and ?4.
    auto st = db.statement("UPDATE mail_queue SET " NOLT_FAILED_TRY "WHERE id = ?3 AND claim = ?4");
    st.bindAll(error, now, id, claim).execute();
    transaction.commit();
}

void markAllDueFailed(Database& db, std::string_view claim, std::int64_t now, std::string_view error)
{
    Database::Transaction transaction(db);
    // Rows held by this claim count a failure, as do due rows that are unclaimed or whose claim
    // lapsed. Rows another sender holds under a live claim are spared.
    auto st =
        db.statement("UPDATE mail_queue SET " NOLT_FAILED_TRY
                     "WHERE state = 'queued' AND (claim = ?3 OR (next_try <= ?2 AND claimed_until <= ?2))");
    st.bindAll(error, now, claim).execute();
    transaction.commit();
}

void release(Database& db, std::string_view claim)
{
    Database::Transaction transaction(db);
    // next_try is left as it was, so rows that were already due can be claimed again at once.
    auto st = db.statement("UPDATE mail_queue SET claim = '', claimed_until = 0 WHERE claim = ?1");
    st.bind(1, claim).execute();
    transaction.commit();
}

std::optional<std::int64_t> nextDue(Database& db)
{
    Database::Transaction transaction(db, true);
    // A claimed row cannot be taken before its claim lapses, so each row counts the later of the
    // two times. With no queued row, MIN is NULL and the answer is empty.
    auto st =
        db.statement("SELECT MIN(CASE WHEN claimed_until > next_try THEN claimed_until ELSE next_try END) "
                     "FROM mail_queue WHERE state = 'queued'");
    std::optional<std::int64_t> due;
    if (st.step() && !st.isNull(0))
        due = st.integer(0);
    transaction.commit();
    return due;
}

void prune(Database& db, std::int64_t now)
{
    Database::Transaction transaction(db);
    // Queued rows are never deleted, however old, and only finished rows older than kKeptSeconds
    // go.
    auto st = db.statement("DELETE FROM mail_queue WHERE state <> 'queued' AND finished < ?1");
    st.bind(1, now - kKeptSeconds).execute();
    transaction.commit();
}

std::vector<Listed> list(Database& db, std::int64_t accountId, std::int64_t since)
{
    std::vector<Listed> out;
    // A row is listed if it was queued since the given time, and every mail still waiting is
    // listed whatever its age.
    auto st = db.statement("SELECT recipient, subject, state, tries, last_error, queued FROM mail_queue "
                           "WHERE account_id = ?1 AND (queued >= ?2 OR state = 'queued') ORDER BY id");
    st.bindAll(accountId, since);
    while (st.step())
        out.push_back(Listed{st.text(0), st.text(1), st.text(2), st.integer(3), st.text(4), st.integer(5)});
    return out;
}

} // namespace nolt::mail_queue
