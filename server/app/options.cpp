/*
 * Parses the command line and an optional configuration file into a ServerConfig, plus the
 * one-shot commands. kOptions is a table of options, each with help text and an apply function
 * that checks a text value and sets one field; the same table drives usageText() and the
 * configuration file reader. parseOptions() seeds secrets from the environment and scans the
 * arguments, handling commands and the configuration path on their own and collecting table
 * options. It then applies file settings before command-line ones, so the command line wins, and
 * finally fills in default database and outbox paths. The first problem found ends parsing and is
 * returned in ParsedOptions::error.
 */
#include "app/options.h"

#include "storage/database.h"
#include "wire/log.h"
#include "wire/text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace nolt {
namespace {

using Apply = std::string (*)(ServerConfig&, const std::string& name, const std::string& value);

struct Option
{
    const char* name;  // without "--"; the same key in the configuration file
    const char* value; // what it takes, or nullptr for a switch
    const char* help;
    // Returns an empty string on success, else the message to show. It is nullptr only for
    // "config", which parseOptions takes as the file path and readConfigFile refuses.
    Apply apply;
};

// Accepts only a value that parseInteger yields within [low, high], both ends inclusive. On error
// out is left unchanged: --port 70000 gives "bad value for --port: 70000".
std::string number(const std::string& name, const std::string& text, int low, int high, int& out)
{
    auto value = parseInteger(text);
    if (!value || *value < low || *value > high)
        return "bad value for --" + name + ": " + text;
    out = static_cast<int>(*value);
    return {};
}

// Mail quotas from 0 to 100000000. The help texts give 0 as "no quota".
std::string quota(const std::string& name, const std::string& text, int& out)
{
    return number(name, text, 0, 100000000, out);
}

// Captureless lambdas, so each converts to the Apply function pointer.
#define NUMBER(field, low, high)                                                                             \
    [](ServerConfig& c, const std::string& n, const std::string& v) {                                        \
        return number(n, v, low, high, c.field);                                                             \
    }
// Parsed as an int, so a byte limit is at most 2147483647. The lower bound differs per option:
// 1024 bytes, or 1 MiB for memory.
#define BYTES(field, low)                                                                                    \
    [](ServerConfig& c, const std::string& n, const std::string& v) {                                        \
        int bytes = 0;                                                                                       \
        std::string error = number(n, v, low, 2147483647, bytes);                                            \
        c.field = static_cast<std::size_t>(bytes);                                                           \
        return error;                                                                                        \
    }
// Stores the text as given and never fails. The comma expression assigns the field, then yields an
// empty string.
#define TEXT(field)                                                                                          \
    [](ServerConfig& c, const std::string&, const std::string& v) { return (c.field = v, std::string()); }

// A secret's file: its first line, without the line end.
std::string readSecret(const std::string& path, std::string& out)
{
    // Only the first line counts; anything after it is ignored.
    std::ifstream file(path);
    if (!file || !std::getline(file, out))
        return "cannot read " + path;
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    return {};
}

// A value naming an engine the server does not know would otherwise become a file name (and
// directories called "mysql:"). Passwords stay out of addresses, as out of every option.
std::string checkDatabase(const std::string& name, const std::string& value)
{
    switch (databaseKind(value)) {
    case DatabaseKind::Sqlite:
        // An empty value is classed as SQLite and rejected here rather than becoming an empty file
        // name.
        return value.empty() ? "--" + name + " needs a file name or a postgresql:// address" : std::string();
    case DatabaseKind::Unknown:
        return "--" + name + ": unknown database engine " + value.substr(0, value.find("://") + 3) +
               " (a SQLite file name or a postgresql:// address)";
    case DatabaseKind::Postgres:
        break;
    }
    // An address that describeDatabase renders differently from how it was given is refused with
    // the password message.
    if (describeDatabase(value) != value)
        return "--" + name +
               ": the database password goes in PGPASSWORD or a password file (PGPASSFILE), not in the "
               "address";
    return {};
}

// The order of entries is the order of the help text. "config" has no apply and is handled by
// parseOptions itself.
const Option kOptions[] = {
    {"config", "FILE", "read options from FILE (\"name = value\" lines; the command line wins)", nullptr},
    {"address", "ADDR", "address to listen on (default 127.0.0.1)", TEXT(address)},
    {"port", "N", "port to listen on (default 8750; 0 lets the system choose)", NUMBER(port, 0, 65535)},
    {"database", "PATH|URL", "SQLite database file (default <data dir>/nolt.db) or postgresql:// address",
     [](ServerConfig& c, const std::string& n, const std::string& v) {
         // On error, databasePath keeps its earlier value.
         std::string error = checkDatabase(n, v);
         if (error.empty())
             c.databasePath = v;
         return error;
     }},
    {"registrations", "open|closed", "whether strangers may register (default closed; see --add-account)",
     [](ServerConfig& c, const std::string&, const std::string& v) {
         if (v != "open" && v != "closed")
             return std::string("--registrations takes open or closed");
         c.registrationsOpen = v == "open";
         return std::string();
     }},
    {"connect-password-file", "PATH",
     "first line: the password the console asks before login (or NOLT_CONNECT_PASSWORD)",
     [](ServerConfig& c, const std::string&, const std::string& v) {
         // The file is read when the setting is applied, after the environment was read, so a
         // password file overrides NOLT_CONNECT_PASSWORD.
         return readSecret(v, c.connectPassword);
     }},
    {"server-name", "TEXT", "name shown in the console's login window", TEXT(serverName)},
    {"server-message", "TEXT", "message shown after login (a line break may be written as ~|~)",
     TEXT(serverMessage)},
    {"outbox", "PATH", "mbox file that takes mail (default <data dir>/outbox.mbox)", TEXT(outboxPath)},
    {"smtp-url", "URL", "send mail through this relay instead (smtp:// or smtps://)",
     [](ServerConfig& c, const std::string&, const std::string& v) {
         if (v.rfind("smtp://", 0) != 0 && v.rfind("smtps://", 0) != 0)
             return std::string("--smtp-url must start with smtp:// or smtps://");
         c.smtpUrl = v;
         return std::string();
     }},
    {"smtp-user", "NAME", "relay login", TEXT(smtpUser)},
    {"smtp-password-file", "PATH", "first line: the relay password (or NOLT_SMTP_PASSWORD)",
     [](ServerConfig& c, const std::string&, const std::string& v) { return readSecret(v, c.smtpPassword); }},
    {"smtp-ca-file", "PATH", "certificates that vouch for the relay, in PEM (default: the system's)",
     TEXT(smtpCaFile)},
    {"mail-from", "ADDR", "envelope sender for the relay and sender of server mail", TEXT(mailSender)},
    {"public-url", "URL",
     "server URL written into backups and address confirmation links (default: as the console calls it)",
     TEXT(publicUrl)},
    {"mail-from-policy", "account|reply-to|any",
     "a sender not the account's: refused (default), From the server with Reply-To, or as named",
     [](ServerConfig& c, const std::string&, const std::string& v) {
         // Only these exact lowercase words are accepted.
         if (v == "account")
             c.mailFromPolicy = MailFromPolicy::Account;
         else if (v == "reply-to")
             c.mailFromPolicy = MailFromPolicy::ReplyTo;
         else if (v == "any")
             c.mailFromPolicy = MailFromPolicy::Any;
         else
             return std::string("--mail-from-policy takes account, reply-to or any");
         return std::string();
     }},
    {"quota-mails-per-hour", "N", "mails per account and hour (default 200; 0: no quota)",
     [](ServerConfig& c, const std::string& n, const std::string& v) { return quota(n, v, c.mailsPerHour); }},
    {"quota-mails-per-day", "N", "mails per account and day (default 2000; 0: no quota)",
     [](ServerConfig& c, const std::string& n, const std::string& v) { return quota(n, v, c.mailsPerDay); }},
    {"quota-new-account-mails-per-hour", "N", "the same for an account younger than a day (default 20)",
     [](ServerConfig& c, const std::string& n, const std::string& v) {
         return quota(n, v, c.newAccountMailsPerHour);
     }},
    {"quota-new-account-mails-per-day", "N", "the same per day (default 100)",
     [](ServerConfig& c, const std::string& n, const std::string& v) {
         return quota(n, v, c.newAccountMailsPerDay);
     }},
    {"quota-stored-bytes", "BYTES",
     "notes, templates and records one account may store (default 1073741824, 1 GiB; 0: no quota)",
     [](ServerConfig& c, const std::string& n, const std::string& v) {
         // Any nonnegative value parseInteger yields is accepted, without the int bound of the
         // other numeric options.
         auto value = parseInteger(v);
         if (!value || *value < 0)
             return "bad value for --" + n + ": " + v;
         c.storedBytes = *value;
         return std::string();
     }},
    {"trust-forwarded-for", nullptr,
     "take callers' addresses from X-Forwarded-For (only behind a proxy that sets it)",
     [](ServerConfig& c, const std::string&, const std::string& v) {
         // A switch. On the command line it arrives as "yes"; in a configuration file it must be
         // written as yes or no.
         if (v != "yes" && v != "no")
             return std::string("--trust-forwarded-for takes yes or no");
         c.trustForwardedFor = v == "yes";
         return std::string();
     }},
    {"hash", "interactive|moderate", "Argon2id cost for stored passwords (default interactive)",
     [](ServerConfig& c, const std::string&, const std::string& v) {
         if (v == "interactive")
             c.hashCost = HashCost::Interactive;
         else if (v == "moderate")
             c.hashCost = HashCost::Moderate;
         else
             return std::string("--hash takes interactive or moderate");
         return std::string();
     }},
    {"hash-slots", "N", "password hashes that may run at once (default 2)", NUMBER(hashSlots, 1, 64)},
    {"threads", "N", "worker threads (default 32)", NUMBER(threads, 1, 1024)},
    {"connections-per-address", "N", "open connections one address may hold (default 8)",
     NUMBER(connectionsPerAddress, 1, 100000)},
    {"request-timeout", "SECONDS", "time a request may take to arrive whole (default 10)",
     [](ServerConfig& c, const std::string& n, const std::string& v) {
         int seconds = 0;
         std::string error = number(n, v, 1, 3600, seconds);
         // Bounded to 1 to 3600 seconds. On error the value is not used, because parseOptions
         // stops at the first error.
         c.requestTimeout = std::chrono::seconds(seconds);
         return error;
     }},
    {"connection-limit", "N", "open connections in all (default 10000)", NUMBER(connectionLimit, 1, 1000000)},
    {"body-limit", "BYTES", "largest request body; a larger one is answered 413 (default 33554432, 32 MiB)",
     BYTES(bodyLimit, 1024)},
    {"answer-limit", "BYTES",
     "largest answer held in memory; a batch stops before it (default 67108864, 64 MiB)",
     BYTES(answerLimit, 1024)},
    {"memory-limit", "BYTES",
     "bytes that requests in flight may hold together; past it new bodies get 503 (default 536870912, 512 "
     "MiB)",
     BYTES(memoryLimit, 1024 * 1024)},
    {"limit-login-failures", "N", "failed credentials per address and minute (default 10; 0: no limit)",
     NUMBER(loginFailures, 0, 1000000)},
    {"limit-account-failures", "N", "failed credentials per account and minute (default 100; 0: no limit)",
     NUMBER(accountFailures, 0, 1000000)},
    {"limit-open-requests", "N", "registrations and password resets per address and minute (default 10)",
     NUMBER(openRequests, 0, 1000000)},
    {"limit-key-checks", "N", "key checks per address and minute (default 120; 0: no limit)",
     NUMBER(keyChecks, 0, 100000000)},
    {"key-machines", "N", "machines recorded per key (default 100)", NUMBER(keyMachines, 1, 1000000)},
    {"activity-days", "N", "days of key-check activity kept (default 400; 0: none counted)",
     NUMBER(activityDays, 0, 3660)},
    {"signing-key-file", "PATH",
     "Ed25519 key that signs key checks, made at first start (default <database dir>/signing.key)",
     TEXT(signingKeyFile)},
    {"signing-next-key-file", "PATH", "a second key that signs as well while programs move to it",
     TEXT(signingNextKeyFile)},
    {"lease-days", "N", "days a signed check lets a program run offline (default 7; 0: never)",
     NUMBER(leaseDays, 0, 3650)},
    {"log-level", "LEVEL", "error, warning, info or debug (default info)",
     [](ServerConfig& c, const std::string&, const std::string& v) {
         auto level = parseLogLevel(v);
         if (!level)
             return std::string("--log-level takes error, warning, info or debug");
         c.logLevel = *level;
         return std::string();
     }},
};

#undef NUMBER
#undef TEXT

// Linear search by name without the dashes. "config" is found too, so callers test apply.
const Option* findOption(std::string_view name)
{
    for (const Option& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

std::string trimmed(const std::string& text)
{
    // Trims spaces, tabs and CR at both ends: "  port = 8750 \r" becomes "port = 8750". An
    // all-blank line gives "".
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "name = value" lines; "#" starts a comment line. A switch takes yes or no.
std::string readConfigFile(const std::string& path, std::vector<std::pair<const Option*, std::string>>& out)
{
    std::ifstream file(path);
    if (!file)
        return "cannot read " + path;
    std::string line;
    // number counts every line, blanks and comments included, so messages cite the line as it
    // appears in the file.
    for (int number = 1; std::getline(file, line); ++number) {
        std::string text = trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        std::string where = path + ":" + std::to_string(number) + ": ";
        std::size_t eq = text.find('=');
        if (eq == std::string::npos)
            return where + "expected name = value";
        std::string name = trimmed(text.substr(0, eq));
        const Option* option = findOption(name);
        // "config" is refused here too, because its apply is null, so a configuration file cannot
        // name another one.
        if (!option || !option->apply)
            return where + "unknown option " + name;
        // The line is split at the first '=', so a value may itself contain '=': "server-message =
        // a=b" gives "a=b". An empty value is passed on for apply to judge.
        out.emplace_back(option, trimmed(text.substr(eq + 1)));
    }
    return {};
}

} // namespace

std::string usageText()
{
    std::string text = "Usage: nolt-server [options]\n"
                       "       nolt-server [options] --backup-database FILE\n"
                       "       nolt-server [options] --copy-database FROM TO\n"
                       "       nolt-server [options] --add-account EMAIL | --remove-account EMAIL | "
                       "--list-accounts\n";
    auto line = [&text](std::string head, const char* help) {
        // Pads the option column to 34 characters, or adds one space after a longer head: "
        // --port N" is padded from 10 to 34.
        head.resize(std::max<std::size_t>(head.size() + 1, 34), ' ');
        text += head + help + "\n";
    };
    for (const Option& option : kOptions)
        line(std::string("  --") + option.name + (option.value ? std::string(" ") + option.value : ""),
             option.help);
    // These commands are not in kOptions, so their lines are written by hand.
    line("  --backup-database FILE", "copy the database to FILE while a server may be using it, then end");
    line("  --copy-database FROM TO",
         "copy every record of database FROM into the empty database TO, then end");
    line("  --add-account EMAIL", "make an account (address confirmed), then end; the password from the "
                                  "terminal, --account-password-file or NOLT_ACCOUNT_PASSWORD");
    line("  --account-password-file PATH", "first line: the password for --add-account");
    line("  --list-accounts", "list the accounts (address, made, confirmed), then end");
    line("  --remove-account EMAIL", "remove an account and all its records, then end");
    line("  --version", "show the version");
    line("  --help", "show this text");
    return text;
}

std::string defaultDataDirectory()
{
    // Checked in order: XDG_DATA_HOME, then HOME, then the current directory. Variables that are
    // set but empty are skipped.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/nolt-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/nolt-server";
    return ".";
}

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    ParsedOptions parsed;
    ServerConfig& config = parsed.config;
    // Sets the error and returns a copy of everything parsed so far, so main reports only the
    // error.
    auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    // Read before any option is applied, so a --connect-password-file or --smtp-password-file
    // setting overrides these.
    if (const char* env = std::getenv("NOLT_CONNECT_PASSWORD"))
        config.connectPassword = env;
    if (const char* env = std::getenv("NOLT_SMTP_PASSWORD"))
        config.smtpPassword = env;

    std::string configFile;
    std::vector<std::pair<const Option*, std::string>> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help and version do not stop the scan, so an error later in the arguments is still
        // reported first.
        if (arg == "--help" || arg == "-h") {
            parsed.showHelp = true;
            continue;
        }
        if (arg == "--version") {
            parsed.showVersion = true;
            continue;
        }
        // Only arguments starting with "--" are looked up, so "-x" or a bare word ends as an
        // unknown option.
        const Option* option =
            arg.rfind("--", 0) == 0 ? findOption(std::string_view(arg).substr(2)) : nullptr;
        bool backup = arg == "--backup-database";
        if (arg == "--list-accounts") {
            parsed.listAccounts = true;
            continue;
        }
        // The next argument is taken as given, even if it starts with "--".
        if (arg == "--add-account" || arg == "--remove-account" || arg == "--account-password-file") {
            if (i + 1 >= args.size())
                return fail("option " + arg + " needs a value");
            std::string& to = arg == "--add-account"      ? parsed.addAccount
                              : arg == "--remove-account" ? parsed.removeAccount
                                                          : parsed.accountPasswordFile;
            to = args[++i];
            continue;
        }
        if (arg == "--copy-database") {
            // Two more arguments are needed: with three arguments and i at 0, indices 1 and 2
            // exist.
            if (i + 2 >= args.size())
                return fail("option --copy-database needs two values: FROM TO");
            parsed.copyFrom = args[++i];
            parsed.copyTo = args[++i];
            // Both addresses get the same engine and password checks as --database.
            for (const std::string* value : {&parsed.copyFrom, &parsed.copyTo})
                if (std::string error = checkDatabase("copy-database", *value); !error.empty())
                    return fail(error);
            continue;
        }
        if (!option && !backup)
            return fail("unknown option " + arg);
        // A switch on the command line always means "yes"; it never consumes the next argument.
        if (option && !option->value) {
            given.emplace_back(option, "yes");
            continue;
        }
        if (i + 1 >= args.size())
            return fail("option " + arg + " needs a value");
        // Taken verbatim: "--port --threads" makes "--threads" the port and fails in number().
        const std::string& value = args[++i];
        if (backup)
            parsed.backupTo = value;
        else if (!option->apply)
            configFile = value;
        else
            given.emplace_back(option, value);
    }

    // File settings come first and command-line ones after. Applied in this order, each later
    // value overwrites an earlier one, so the command line wins and repeated options keep their
    // last value.
    std::vector<std::pair<const Option*, std::string>> settings;
    if (!configFile.empty())
        if (std::string error = readConfigFile(configFile, settings); !error.empty())
            return fail(error);
    settings.insert(settings.end(), given.begin(), given.end());
    // Stops at the first setting whose apply reports an error.
    for (const auto& [option, value] : settings)
        if (std::string error = option->apply(config, option->name, value); !error.empty())
            return fail(error);

    std::string dataDir = defaultDataDirectory();
    if (config.databasePath.empty())
        config.databasePath = dataDir + "/nolt.db";
    // A server database keeps the outbox in the data directory. A SQLite file keeps it beside
    // itself: "/var/lib/nolt/nolt.db" gives "/var/lib/nolt/outbox.mbox", and "nolt.db" gives
    // "./outbox.mbox".
    if (config.outboxPath.empty() && databaseKind(config.databasePath) != DatabaseKind::Sqlite) {
        config.outboxPath = dataDir + "/outbox.mbox";
    } else if (config.outboxPath.empty()) {
        std::size_t slash = config.databasePath.rfind('/');
        std::string dir =
            slash == std::string::npos ? std::string(".") : config.databasePath.substr(0, slash);
        config.outboxPath = dir + "/outbox.mbox";
    }
    return parsed;
}

} // namespace nolt
