#pragma once

// Finding an account's records by the names and numbers that requests carry. Every
// look-up is scoped to the account that passed the credential check.

#include "service/service.h"
#include "storage/client_fields.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nolt {

std::optional<std::int64_t> programIdByName(Context& context, std::string_view name);
std::optional<std::int64_t> clientIdByName(Context& context, std::int64_t programId, std::string_view name);
bool clientExists(Context& context, std::int64_t programId, std::int64_t clientId);
std::optional<std::int64_t> keyIdOf(Context& context, std::int64_t programId, std::int64_t clientId,
                                    std::string_view key);

// The client and program named by "client" and "program" (the console's usual pair).
struct ClientRef
{
    std::int64_t programId;
    std::int64_t clientId;
};
std::optional<ClientRef> clientByNames(Context& context);
// The same pair given as the numbers "programID" and "clientID".
std::optional<ClientRef> clientByIds(Context& context);

// The user's fields as a request names them (param: saveClient's names or restoreClient's): every one of the
// protocol's own must be there, one after them may be left out (null); none may hold a line break.
using ClientFieldValues = std::array<const std::string*, kClientFields.size()>;
std::optional<ClientFieldValues> clientFieldValues(Context& context, const char* ClientField::*param);

bool isYesNo(std::string_view text);
// A name of a program, user or template: not empty, and no line break in it.
bool validName(std::string_view text);
// "Unlimited" or a whole number of at least 1.
bool validUseAmount(std::string_view text);

} // namespace nolt
