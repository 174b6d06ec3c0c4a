#pragma once

#include "storage/database.h"
#include "wire/reply.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nolt {

// The answers to writes, kept by the request identifier ("requestID") that a console of protocol 2 sends
// with each write, so that a write the console asks for again (its answer was lost on the way) is answered
// as it was the first time and not carried out twice. They live in the database, with the account: a
// restarted server, or another one on the same PostgreSQL database, knows them too. They are kept for
// two days; the console asks again within a minute.
namespace request_answers {

constexpr std::int64_t kKeptSeconds = 2 * 24 * 3600;
// Longer identifiers are refused: the console's have 22 characters.
constexpr std::size_t kMaxIdLength = 64;

// The parameters of the write apart from its identifier and credentials, as one digest: an identifier sent
// again with other parameters is a mistake or a forgery, and is refused.
template <typename Params> std::string fingerprintOf(const Params& params);

// Within the caller's transaction, the account locked: the answer stored for the identifier, or "no" when
// it was stored for other parameters; none when the identifier is new.
std::optional<Reply> stored(Database& db, std::int64_t accountId, std::string_view id,
                            std::string_view fingerprint);
// Within the caller's transaction: keeps the answer (a text answer only) and, unless told not to, drops
// the account's answers older than kKeptSeconds.
void store(Database& db, std::int64_t accountId, std::string_view id, std::string_view fingerprint,
           const Reply& reply, bool dropOld = true);

// The fingerprint of sorted "name=value" lines; exposed for the template above.
std::string digestOfPairs(std::string lines);

} // namespace request_answers

template <typename Params> std::string request_answers::fingerprintOf(const Params& params)
{
    std::map<std::string_view, std::string_view> sorted;
    for (const auto& [name, value] : params)
        if (name != "requestID" && name != "username" && name != "password")
            sorted.emplace(name, value);
    std::string lines;
    for (const auto& [name, value] : sorted) {
        lines += std::to_string(name.size()) + ':';
        lines += name;
        lines += std::to_string(value.size()) + ':';
        lines += value;
    }
    return digestOfPairs(std::move(lines));
}

} // namespace nolt
