#pragma once

#include "wire/log.h"

#include <chrono>
#include <cstddef>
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

struct ServerConfig
{
    std::string address = "127.0.0.1";
    int port = 8750;
    std::string databasePath;
    bool registrationsOpen = true;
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
    std::string publicUrl;  // the server URL written into backups; empty: derived from the request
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
    // The Ed25519 key that signs key checks; empty: signing.key beside the database. A next key,
    // when given, signs as well, so that programs can move to it before the first key goes.
    std::string signingKeyFile;
    std::string signingNextKeyFile;
    // Days a signed "ok" lets a program run without reaching the server (0: never).
    int leaseDays = 7;
};

} // namespace nolt
