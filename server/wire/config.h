#pragma once

#include "wire/log.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace nolt {

// How much work Argon2id does per password. "Minimum" exists for the test suites only,
// which register many accounts; it is not reachable from the command line.
enum class HashCost
{
    Minimum,
    Interactive,
    Moderate
};

// Whose address a mail may name as its sender.
enum class MailFromPolicy
{
    Account, // the account's own address only; another is refused
    ReplyTo, // another goes out From the server's address with the author's name, Reply-To the one named
    Any      // whatever the author names: for a server that serves only its operator
};

struct ServerConfig
{
    std::string address = "127.0.0.1";
    int port = 8750;
    std::string databasePath;
    // Open registrations let strangers make accounts; their addresses must be confirmed before they mail.
    bool registrationsOpen = false;
    std::string connectPassword; // plain; the server publishes only its MD5 digest
    std::string serverName = "Nolt Server";
    std::string serverMessage = "Welcome to the Nolt server.";
    std::string version = "3.5"; // what "checkLogin" reports; the console compares it with its own
    std::string outboxPath;      // mbox file that takes mail when no SMTP relay is set
    std::string smtpUrl;         // e.g. smtp://relay.example:587; empty: use the outbox
    std::string smtpUser;
    std::string smtpPassword;
    std::string smtpCaFile; // the relay's own CA, when the system's do not vouch for it
    std::string mailSender; // envelope sender for the relay; empty: the mail's From
    std::string publicUrl;  // the server URL written into backups and confirmation links; empty: derived from
                            // the request
    MailFromPolicy mailFromPolicy = MailFromPolicy::Account;
    bool trustForwardedFor = false;
    HashCost hashCost = HashCost::Interactive;
    std::chrono::seconds credentialTtl{60};
    LogLevel logLevel = LogLevel::Info;

    // Holding under attack. Connections wait on a few I/O threads and reach the workers only
    // whole, so slow or idle connections cost a socket each; a request's head must arrive within
    // requestTimeout, and its body gets a second more per 64 KiB that arrived.
    int threads = 32;
    int connectionsPerAddress = 8;
    int connectionLimit = 10000;
    std::chrono::seconds requestTimeout{10};
    // The largest request body (a form POST) in bytes; a larger one is answered HTTP 413.
    std::size_t bodyLimit = 32 * 1024 * 1024;
    // The largest answer made in memory (a streamed backup is never whole); a batch whose answers
    // would pass it stops before the item that would.
    std::size_t answerLimit = 64 * 1024 * 1024;
    // Bytes that requests in flight hold together (bodies as declared, answers as made); past it
    // a new body is answered HTTP 503 with Retry-After before it is read.
    std::size_t memoryLimit = 512 * 1024 * 1024;
    // Argon2id runs at once (each takes its memory cost, 64 MiB when interactive).
    int hashSlots = 2;
    // Per source address and minute (0: no limit): failed credentials, registrations and
    // password resets together, key checks. An account whose failures from all addresses
    // pass accountFailures answers "no" without checking for a pause that grows.
    int loginFailures = 10;
    int openRequests = 10;
    int keyChecks = 120;
    int accountFailures = 100;
    // Machines (address and Windows user name pairs) recorded per key.
    int keyMachines = 100;

    // Per account, counted in the database so that every instance on it sees the same counts (0: no
    // quota). An account younger than a day has the smaller mail quotas: a stranger's fresh account
    // is what a spammer would use.
    int mailsPerHour = 200;
    int mailsPerDay = 2000;
    int newAccountMailsPerHour = 20;
    int newAccountMailsPerDay = 100;
    std::int64_t storedBytes = std::int64_t(1) << 30;

    // Days of key-check activity kept; older days are pruned once a day. 0: key checks are not counted.
    int activityDays = 400;

    // Seconds since the epoch; empty: the system's. Tests set it to move through hours and days (a check
    // "across midnight" needs no waiting).
    std::function<std::int64_t()> clock;
    std::int64_t now() const { return clock ? clock() : static_cast<std::int64_t>(std::time(nullptr)); }
    // A thread relays the mail queue; tests turn it off and run the sender's passes themselves.
    bool relayInBackground = true;

    // The Ed25519 key that signs key checks; empty: signing.key beside the database. A next key,
    // when given, signs as well, so that programs can move to it before the first key goes.
    std::string signingKeyFile;
    std::string signingNextKeyFile;
    // Days a signed "ok" lets a program run without reaching the server (0: never).
    int leaseDays = 7;
};

} // namespace nolt
