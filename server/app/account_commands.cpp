/*
 * Runs the operator's account commands: add takes precedence over remove, and remove over list.
 * Adding checks the name and reads a password from a file, the NOLT_ACCOUNT_PASSWORD variable or a
 * hidden terminal prompt, in that order. It then registers md5Hex of the password with the address
 * marked confirmed, and maps the outcome to exit status 0, 1 or 2. Removing and listing open the
 * database only once adding is ruled out. Any exception is printed and gives status 1.
 */
#include "app/account_commands.h"

#include "accounts/accounts.h"
#include "storage/database.h"
#include "wire/text.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace nolt {
namespace {

// One line from the terminal, not echoed.
bool askHidden(const char* prompt, std::string& out)
{
    std::cerr << prompt << std::flush;
    termios saved{};
    // When stdin is not a terminal, tcgetattr fails and the echo setting is left alone.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only echo is cleared. TCSAFLUSH discards any input typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, out));
    // Echo is restored even when reading failed at end of input.
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter key was not echoed, so a newline keeps the next output on its own line.
    std::cerr << "\n";
    return read;
}

// Never from the command line, where every user's process list would show it.
std::string readPassword(const ParsedOptions& options, std::string& error)
{
    std::string password;
    if (!options.accountPasswordFile.empty()) {
        std::ifstream file(options.accountPasswordFile);
        if (!file || !std::getline(file, password)) {
            error = "cannot read " + options.accountPasswordFile;
            return {};
        }
        // Strips the carriage return left by a file saved with CRLF line ends.
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    } else if (const char* env = std::getenv("NOLT_ACCOUNT_PASSWORD")) {
        password = env;
    } else if (::isatty(STDIN_FILENO)) {
        std::string again;
        // On a terminal the password is asked twice, so a typo cannot set an unknown password.
        if (!askHidden("Password: ", password) || !askHidden("Password again: ", again)) {
            error = "no password given";
            return {};
        }
        if (password != again) {
            error = "the two passwords differ";
            return {};
        }
    } else {
        error = "no password: give --account-password-file or NOLT_ACCOUNT_PASSWORD, or run on a terminal";
        return {};
    }
    // The length is checked whatever the source, and an empty NOLT_ACCOUNT_PASSWORD fails here.
    // The password is still returned; the caller goes by error. Length counts bytes, not
    // characters.
    if (password.size() < 8)
        error = "the password needs at least 8 characters";
    return password;
}

std::string day(std::int64_t when)
{
    // Seconds since the epoch as a UTC date: 0 gives "1970-01-01". Sixteen bytes hold the ten
    // characters and the null.
    std::time_t time = static_cast<std::time_t>(when);
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

} // namespace

bool isAccountCommand(const ParsedOptions& options)
{
    return !options.addAccount.empty() || !options.removeAccount.empty() || options.listAccounts;
}

int runAccountCommand(const ParsedOptions& options)
{
    const ServerConfig& config = options.config;
    try {
        if (!options.addAccount.empty()) {
            if (!Accounts::validUsername(options.addAccount)) {
                std::cerr << "nolt-server: not an account name: " << options.addAccount << "\n";
                return 2;
            }
            std::string error;
            std::string password = readPassword(options, error);
            if (!error.empty()) {
                std::cerr << "nolt-server: " << error << "\n";
                return 2;
            }
            // The database is opened only after the name and password are accepted, so a rejected
            // password touches no file.
            Database db(config.databasePath);
            Accounts accounts(db, config);
            switch (accounts.registerAccount(options.addAccount, md5Hex(password), true)) {
            case Accounts::Outcome::Done:
                std::cout << "nolt-server: made the account " << options.addAccount
                          << " (its address counts as confirmed)\n";
                return 0;
            case Accounts::Outcome::Exists:
                std::cerr << "nolt-server: the account " << options.addAccount << " exists already\n";
                return 1;
            case Accounts::Outcome::Refused:
                // Refused falls through to the general message below, as would any other outcome
                // the switch does not return on.
                break;
            }
            std::cerr << "nolt-server: cannot make the account " << options.addAccount << "\n";
            return 1;
        }
        Database db(config.databasePath);
        Accounts accounts(db, config);
        if (!options.removeAccount.empty()) {
            if (!accounts.removeByName(options.removeAccount)) {
                std::cerr << "nolt-server: no account " << options.removeAccount << "\n";
                return 1;
            }
            std::cout << "nolt-server: removed the account " << options.removeAccount
                      << " and all its records\n";
            return 0;
        }
        // Reached when neither add nor remove was given. Prints one tab-separated line per
        // account: name, UTC creation day, confirmation state.
        for (const Accounts::Listed& account : accounts.list())
            std::cout << account.username << "\t" << day(account.created) << "\t"
                      << (account.confirmed ? "confirmed" : "unconfirmed") << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "nolt-server: " << error.what() << "\n";
        return 1;
    }
}

} // namespace nolt
