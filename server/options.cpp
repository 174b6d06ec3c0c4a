/*
 * Reads the command line into a ServerConfig and fills in the defaults it left open. parseOptions
 * walks the arguments once and stops at the first refused one, returning a ParsedOptions whose
 * error is set. After the loop it reads the relay password from a file or the environment. It then
 * derives the database and outbox paths from defaultDataDirectory. usageText describes the same
 * options for --help.
 */
#include "options.h"

#include "log.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace nolt {

std::string usageText()
{
    return "Usage: nolt-server [options]\n"
           "  --address ADDR            address to listen on (default 127.0.0.1)\n"
           "  --port N                  port to listen on (default 8750; 0 lets the system choose)\n"
           "  --database PATH           SQLite database file (default <data dir>/nolt.db)\n"
           "  --registrations open|closed  whether new accounts may register (default open)\n"
           "  --connect-password TEXT   password the console asks before login (default none)\n"
           "  --server-name TEXT        name shown in the console's login window\n"
           "  --server-message TEXT     message shown after login (a line break may be written as ~|~)\n"
           "  --outbox PATH             mbox file that takes mail (default <data dir>/outbox.mbox)\n"
           "  --smtp-url URL            send mail through this relay instead (smtp:// or smtps://)\n"
           "  --smtp-user NAME          relay login; its password comes from NOLT_SMTP_PASSWORD\n"
           "  --smtp-password-file PATH   or from the first line of this file\n"
           "  --mail-from ADDR          envelope sender for the relay and sender of server mail\n"
           "  --public-url URL          server URL written into backups (default: as the console calls it)\n"
           "  --trust-forwarded-for     take the key check's caller address from X-Forwarded-For\n"
           "                            (only behind a reverse proxy that sets it)\n"
           "  --hash interactive|moderate  Argon2id cost for stored passwords (default interactive)\n"
           "  --threads N               worker threads (default 8)\n"
           "  --log-level LEVEL         error, warning, info or debug (default info)\n"
           "  --version                 show the version\n"
           "  --help                    show this text\n";
}

std::string defaultDataDirectory()
{
    // An empty variable counts as unset, so XDG_DATA_HOME="" falls through to HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/nolt-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/nolt-server";
    // With neither variable set, the data goes to the working directory.
    return ".";
}

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    ParsedOptions parsed;
    ServerConfig& config = parsed.config;
    std::string passwordFile;
    // Returns a copy of parsed that carries the message, so every refusal ends the parse at once.
    auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    // An option given twice is simply assigned twice, so its last value wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the value and moves i past it, so the loop never reads that
        // value as an option. At the end of the list it leaves i alone and reports false.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        // Every option that takes a value must appear here as well as in a branch below. An option
        // missing from this list is refused as unknown, and a listed one with no branch has its
        // value read and dropped.
        static const char* const withValue[] = {"--address",     "--port",           "--threads",
                                                "--database",    "--registrations",  "--connect-password",
                                                "--server-name", "--server-message", "--outbox",
                                                "--smtp-url",    "--smtp-user",      "--smtp-password-file",
                                                "--mail-from",   "--public-url",     "--hash",
                                                "--log-level"};
        bool takesValue = std::find(std::begin(withValue), std::end(withValue), arg) != std::end(withValue);
        std::string text;
        // Flags are matched before the list check. --help and --version only set a mark, so
        // parsing goes on and a later bad option still fails.
        if (arg == "--help" || arg == "-h") {
            parsed.showHelp = true;
        } else if (arg == "--version") {
            parsed.showVersion = true;
        } else if (arg == "--trust-forwarded-for") {
            config.trustForwardedFor = true;
        } else if (!takesValue) {
            return fail("unknown option " + arg);
        } else if (!value(text)) {
            return fail("option " + arg + " needs a value");
        } else if (arg == "--address") {
            config.address = text;
        } else if (arg == "--port" || arg == "--threads") {
            auto number = parseInteger(text);
            bool port = arg == "--port";
            // Ports run from 0 to 65535 and threads from 1 to 256. For example, "--port 0" passes,
            // while "--threads 0" fails with "bad value for --threads: 0".
            if (!number || *number < (port ? 0 : 1) || *number > (port ? 65535 : 256))
                return fail("bad value for " + arg + ": " + text);
            (port ? config.port : config.threads) = static_cast<int>(*number);
        } else if (arg == "--database") {
            config.databasePath = text;
        } else if (arg == "--registrations") {
            if (text != "open" && text != "closed")
                return fail("--registrations takes open or closed");
            config.registrationsOpen = text == "open";
        } else if (arg == "--connect-password") {
            config.connectPassword = text;
        } else if (arg == "--server-name") {
            config.serverName = text;
        } else if (arg == "--server-message") {
            config.serverMessage = text;
        } else if (arg == "--outbox") {
            config.outboxPath = text;
        } else if (arg == "--smtp-url") {
            if (text.rfind("smtp://", 0) != 0 && text.rfind("smtps://", 0) != 0)
                return fail("--smtp-url must start with smtp:// or smtps://");
            config.smtpUrl = text;
        } else if (arg == "--smtp-user") {
            config.smtpUser = text;
        } else if (arg == "--smtp-password-file") {
            passwordFile = text;
        } else if (arg == "--mail-from") {
            config.mailSender = text;
        } else if (arg == "--public-url") {
            config.publicUrl = text;
        } else if (arg == "--log-level") {
            auto level = parseLogLevel(text);
            if (!level)
                return fail("--log-level takes error, warning, info or debug");
            config.logLevel = *level;
        } else if (arg == "--hash") {
            if (text == "interactive")
                config.hashCost = HashCost::Interactive;
            else if (text == "moderate")
                config.hashCost = HashCost::Moderate;
            else
                return fail("--hash takes interactive or moderate");
        }
    }
    // Read after the loop, so the option's place on the command line does not matter. A given file
    // wins over NOLT_SMTP_PASSWORD, and only its first line is taken. An empty file fails with
    // "cannot read".
    if (!passwordFile.empty()) {
        std::ifstream file(passwordFile);
        if (!file || !std::getline(file, config.smtpPassword))
            return fail("cannot read " + passwordFile);
    } else if (const char* env = std::getenv("NOLT_SMTP_PASSWORD")) {
        config.smtpPassword = env;
    }
    std::string dataDir = defaultDataDirectory();
    if (config.databasePath.empty())
        config.databasePath = dataDir + "/nolt.db";
    // The outbox defaults to the database's directory, not the data directory. "--database
    // /srv/nolt/main.db" gives "/srv/nolt/outbox.mbox", a bare "main.db" gives "./outbox.mbox",
    // and "/main.db" gives "/outbox.mbox".
    if (config.outboxPath.empty()) {
        std::size_t slash = config.databasePath.rfind('/');
        std::string dir =
            slash == std::string::npos ? std::string(".") : config.databasePath.substr(0, slash);
        config.outboxPath = dir + "/outbox.mbox";
    }
    return parsed;
}

} // namespace nolt
