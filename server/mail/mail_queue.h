#pragma once

#include "mail/mailer.h"
#include "storage/database.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nolt {

// The mails that sendMail accepted, in the database: a mail is queued in the transaction that answers
// its request, so the answer, the quota count and the mail commit together or not at all. Senders (one
// per server; several servers may share a PostgreSQL database) take due mails by claiming them, relay
// them in order, and record each outcome as it comes.
namespace mail_queue {

// A claim lapses after this, so that the mails of a sender that stopped midway go out after all.
constexpr std::int64_t kClaimSeconds = 30 * 60;
// Sent and failed mails stay listed for the author this long.
constexpr std::int64_t kKeptSeconds = 30 * 24 * 3600;

struct Queued
{
    std::int64_t id = 0;
    Mail mail;
};

// Within the caller's transaction. sent: the mail already went (to the outbox) and is kept for the list.
void add(Database& db, std::int64_t accountId, const Mail& mail, std::int64_t now, bool sent);

// Claims up to limit due mails under claim, oldest first, and answers them in order. Its own transaction;
// the caller holds the database lock.
std::vector<Queued> claim(Database& db, std::string_view claim, std::int64_t now, int limit);
// The relay took the mail: it is sent, in the one statement that records it. Its own transaction.
void markSent(Database& db, std::int64_t id, std::string_view claim, std::int64_t now);
// The relay refused the mail: a try counted, the next one scheduled, or the mail given up.
void markFailed(Database& db, std::int64_t id, std::string_view claim, std::int64_t now,
                std::string_view error);
// The relay could not be reached: every due mail that no other sender holds counts a failed try, as
// it would have failed the same way.
void markAllDueFailed(Database& db, std::string_view claim, std::int64_t now, std::string_view error);
// The sender stops: the mails it claimed and did not relay are free for the next sender at once.
void release(Database& db, std::string_view claim);
// When the next mail falls due (a lapsing claim included); none when nothing waits.
std::optional<std::int64_t> nextDue(Database& db);
// Forgets sent and failed mails past kKeptSeconds.
void prune(Database& db, std::int64_t now);

// What the author sees of a mail.
struct Listed
{
    std::string recipient;
    std::string subject;
    std::string state; // queued, sent, failed
    std::int64_t tries = 0;
    std::string lastError;
    std::int64_t queued = 0;
};
std::vector<Listed> list(Database& db, std::int64_t accountId, std::int64_t since);

} // namespace mail_queue

} // namespace nolt
