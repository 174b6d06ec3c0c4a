#pragma once

// Key-check activity: counts kept per key, UTC day and result, for the console's charts.

#include "service/service.h"

#include <cstdint>
#include <string_view>

namespace nolt {

// Days since 1970-01-01 UTC by the server's clock.
std::int64_t activityDay(const ServerConfig& config);

// Counts one key check within the check's own transaction: one row per key, day and result, whatever
// the number of checks. keyId 0 counts a key the program does not have; newMachine tells whether the
// check recorded a machine the key had not had.
void countKeyCheck(Context& context, std::int64_t accountId, std::int64_t programId, std::int64_t keyId,
                   std::string_view result, bool newMachine);

} // namespace nolt
