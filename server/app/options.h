#pragma once

#include "wire/config.h"

#include <string>
#include <vector>

namespace nolt {

struct ParsedOptions
{
    ServerConfig config;
    bool showHelp = false;
    bool showVersion = false;
    std::string backupTo; // not empty: copy the database there and end
    std::string copyFrom; // not empty: copy every record from this database to copyTo and end
    std::string copyTo;
    std::string error; // not empty: the command line or the configuration file was refused
};

// The command line, after the configuration file named by --config: the command line wins.
// Secrets never come from either one directly: a file named there, or the environment.
ParsedOptions parseOptions(const std::vector<std::string>& args);
std::string usageText();

// "$XDG_DATA_HOME/nolt-server" or "~/.local/share/nolt-server".
std::string defaultDataDirectory();

} // namespace nolt
