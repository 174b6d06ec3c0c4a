#pragma once

#include "config.h"

#include <string>
#include <vector>

namespace nolt {

struct ParsedOptions
{
    ServerConfig config;
    bool showHelp = false;
    bool showVersion = false;
    std::string error; // not empty: the command line was refused
};

ParsedOptions parseOptions(const std::vector<std::string>& args);
std::string usageText();

// "$XDG_DATA_HOME/nolt-server" or "~/.local/share/nolt-server".
std::string defaultDataDirectory();

} // namespace nolt
