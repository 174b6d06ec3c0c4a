#pragma once

#include "wire/log.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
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

    // Holding under attack. Workers outnumber the connections one address may hold, so slow
    // or idle connections from one place never take them all; a request must arrive whole
    // within requestTimeout.
    int threads = 32;
    int connectionsPerAddress = 8;
    std::chrono::seconds requestTimeout{10};
    // The largest request body (a form POST) in bytes; a larger one is answered HTTP 413.
    std::size_t bodyLimit = 32 * 1024 * 1024;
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
    // Days of key-check activity kept; older days are pruned once a day. 0: key checks are not counted.
    int activityDays = 400;
    // Seconds since 1970 that date the activity counts; empty: the system clock. Tests set a day
    // of their own, so a check "across midnight" needs no waiting.
    std::function<std::int64_t()> clock;
};

} // namespace nolt
