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

// The user's fields from a row that holds the notes in its column 2 and the fields (clientColumns()) from
// column 3, as answers and backups write them: the notes' entry (notesKey=notes) before the ban, and a field
// after the protocol's own only where it holds something.
template <typename Writer>
void writeClientFields(Writer& out, const Statement& row, std::string_view notesKey, std::string_view notes)
{
    for (std::size_t i = 0; i < kClientFields.size(); ++i) {
        if (i == kClientBanField)
            out.value(notesKey, notes);
        const std::string_view value = row.view(int(i) + 3);
        if (!isExtraClientField(i) || !value.empty())
            out.value(kClientFields[i].wire, value);
    }
}

bool isYesNo(std::string_view text);
// A name of a program, user or template: not empty, and no line break in it.
bool validName(std::string_view text);
// "Unlimited" or a whole number of at least 1.
bool validUseAmount(std::string_view text);

} // namespace nolt
