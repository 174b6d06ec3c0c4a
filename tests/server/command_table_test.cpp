#include "service/service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace nolt::test {
namespace {

struct ConsoleCommand
{
    std::string name;  // "backup" for the backup commands
    std::string verb;  // "yes", "download", "upload"
    std::string first; // the first parameter: a restore step's name
    bool signedByAccount;
};

// The console's command list as its header declares it: the header is the console's, read as
// text so that this suite needs none of the console's code.
std::vector<ConsoleCommand> consoleCommands()
{
    std::ifstream file(NOLT_CONSOLE_COMMANDS);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    // Parameters are a list, or (where they follow the user record's fields) a lambda that builds them,
    // the first named first.
    const std::regex declaration(
        R"re(Command<[^>]+>\s+\w+\{\s*"(\w+)",\s*"(\w+)",\s*(?:\{\s*(?:"(\w+)")?[^}]*\}|\[\]\s*\{[^"]*"(\w+)"[\s\S]*?\}\(\))\s*(,\s*kOpen\s*)?(?:,\s*k\w+\s*)*\})re");
    std::vector<ConsoleCommand> out;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), declaration); it != std::sregex_iterator();
         ++it)
        out.push_back({(*it)[1], (*it)[2], (*it)[3].matched ? (*it)[3] : (*it)[4], !(*it)[5].matched});
    return out;
}

TEST(CommandTable, HoldsEveryCommandTheConsoleSendsAndOnlyThoseBeside)
{
    const auto console = consoleCommands();
    ASSERT_GE(console.size(), 40u) << "the console's header was not read";
    std::set<std::string> named;
    for (const ConsoleCommand& command : console) {
        const CommandRule* found = nullptr;
        for (const CommandRule& rule : commandTable()) {
            const bool match =
                command.verb == "upload" ? rule.family == Family::Upload && rule.name == command.first
                : command.name == "backup"
                    ? rule.family == Family::Backup && rule.value == command.verb
                    : rule.family == Family::Plain && rule.name == command.name && rule.value == command.verb;
            if (match)
                found = &rule;
        }
        const std::string label = command.name + "=" + command.verb + " " + command.first;
        ASSERT_NE(found, nullptr) << label;
        named.insert(std::string(found->name));
        // What the console signs with the session's credentials, the server checks them for.
        if (command.signedByAccount)
            EXPECT_NE(found->access, Access::Open) << label;
    }
    // The server's own beside the console's: the key check programs send, the batch that the
    // protocol client builds from the commands above, and the confirmation link a browser opens.
    const std::set<std::string_view> serversOwn{"checkKey", "batch", "confirmAccount"};
    for (const CommandRule& rule : commandTable())
        if (!serversOwn.contains(rule.name))
            EXPECT_TRUE(named.contains(std::string(rule.name))) << rule.name;

    std::set<std::string> batchable;
    for (const CommandRule& rule : commandTable())
        if (rule.batchable)
            batchable.insert(std::string(rule.name));
    EXPECT_EQ(batchable,
              (std::set<std::string>{"getClientData", "sendMail", "restoreTemplate", "restoreProgram",
                                     "restoreClient", "restoreKey", "restoreIP", "addClient", "deleteClient",
                                     "saveClient", "saveClientNotes", "addKey", "saveKey", "saveKeyNotes"}));
}

} // namespace
} // namespace nolt::test
