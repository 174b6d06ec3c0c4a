#pragma once

#include "log.h"

#include <chrono>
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
    std::string mailSender; // envelope sender for the relay; empty: the mail's From
    std::string publicUrl;  // the server URL written into backups; empty: derived from the request
    bool trustForwardedFor = false;
    HashCost hashCost = HashCost::Interactive;
    std::chrono::seconds credentialTtl{60};
    int threads = 8;
    LogLevel logLevel = LogLevel::Info;
};

} // namespace nolt
