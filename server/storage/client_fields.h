#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace nolt {

// One field of a user record with every name it goes by. getClientData, saveClient, restoreClient, the
// backup's records, the stored-bytes count, the copy between engines and the clients table's columns all
// follow this table, so a field is added here and nowhere else in the server.
struct ClientField
{
    const char* wire;      // its key in getClientData's "CLIENTINFO" and the backup's "CLIENTS", and its
                           // parameter of restoreClient
    const char* column;    // its column of the clients table (a fixed name, never taken from a request)
    const char* saveParam; // its parameter of saveClient
};

// The protocol's own fields come first, in the order its answers and backups hold them; the user's notes
// stand before the ban in both. A field after them is the server's own: getServerDetails announces it,
// and it is sent, answered and kept in a backup only where it holds something, so that a console that
// knows only the protocol's fields sees exactly what it always saw.
inline constexpr auto kClientFields = std::to_array<ClientField>({
    {"name", "name", "newName"},
    {"email", "email", "newEmail"},
    {"homephone", "homephone", "newHomePhone"},
    {"cellphone", "cellphone", "newCellPhone"},
    {"address", "address", "newAddress"},
    {"city", "city", "newCity"},
    {"state", "state", "newState"},
    {"zip", "zip", "newZip"},
    {"country", "country", "newCountry"},
    {"banned", "banned", "newBanned"},
});

inline constexpr std::size_t kProtocolClientFields = 10;
// The field's position in kClientFields; the table's size for a name that is none of them.
constexpr std::size_t clientFieldIndex(std::string_view wire)
{
    std::size_t i = 0;
    while (i < kClientFields.size() && wire != kClientFields[i].wire)
        ++i;
    return i;
}

// The ban, which the answers and the backup keep after the user's notes.
inline constexpr std::size_t kClientBanField = clientFieldIndex("banned");
static_assert(kClientBanField < kProtocolClientFields);
static_assert(kClientFields.size() >= kProtocolClientFields);

constexpr bool isExtraClientField(std::size_t index)
{
    return index >= kProtocolClientFields;
}

// Every field's column in the table's order, joined by ", ".
const std::string& clientColumns();
// The fields after the protocol's own, by wire name, joined by ",": what getServerDetails announces.
const std::string& extraClientFields();

} // namespace nolt
