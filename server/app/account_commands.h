#pragma once

#include "app/options.h"

namespace nolt {

// --add-account, --remove-account, --list-accounts: the operator's way to the accounts, without
// opening registrations to strangers. The exit status of the program.
bool isAccountCommand(const ParsedOptions& options);
int runAccountCommand(const ParsedOptions& options);

} // namespace nolt
