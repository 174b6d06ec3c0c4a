#pragma once

#include <QtGlobal>

#include <array>
#include <string_view>

namespace nolt {

// How the user form edits a field.
enum class FieldEditor
{
    Line,  // a line field
    YesNo, // the choice of "", "Yes", "No"
};

// One field of a user record, with every name it goes by. The answer's reader, "saveClient", "restoreClient",
// the CSV files, the form and the copy/paste window all read this table, so a field is added here (and given
// its place in the form's layout) and nowhere else in the console.
struct UserField
{
    const char* wire;       // its key in the answer's "CLIENTINFO", the backup's "CLIENTS" and the CSV header
    const char* saveParam;  // its parameter of "saveClient"
    const char* objectName; // "HomePhone": the form's "userHomePhone", the copy window's "copiedHomePhone"
    const char* caption;    // the title of its frame in the form
    const char* copyLabel;  // its label in the copy window, without the colon; none when it is not copied
    const char* pasteItem;  // its item in the form's "Paste" menu, with its mnemonic
    FieldEditor editor;
    const char* column = nullptr; // its column in the backup viewer where not the caption
    int columnWidth = 100;        // that column's width
};

// In the order "saveClient" sends them and the CSV file's columns hold them; the backup's records hold them
// in the same order with the user's notes before the ban. The name is never copied: the copy window carries
// contact details from one user to another.
//
// The protocol's own fields come first. A field after them is a server's own: the console shows and sends it
// only to a server that names it in its details ("userFields"), sends it with "saveClient" only when the
// author changed it and with "restoreClient" only when it holds something, and a CSV file has its column only
// where a user has a value in it.
inline constexpr auto kUserFields = std::to_array<UserField>({
    {"name", "newName", "Name", "Name", nullptr, nullptr, FieldEditor::Line},
    {"email", "newEmail", "Email", "Email", "Email", "Paste &Email", FieldEditor::Line, nullptr, 110},
    {"homephone", "newHomePhone", "HomePhone", "Home Phone", "Home Phone", "Paste &Home Phone",
     FieldEditor::Line, nullptr, 80},
    {"cellphone", "newCellPhone", "CellPhone", "Cell Phone", "Cell Phone", "Paste Ce&ll Phone",
     FieldEditor::Line, nullptr, 80},
    {"address", "newAddress", "Address", "Address", "Address", "Paste A&ddress", FieldEditor::Line},
    {"city", "newCity", "City", "City", "City", "Paste C&ity", FieldEditor::Line},
    {"state", "newState", "State", "State/Providence", "State", "Paste &State", FieldEditor::Line, "State"},
    {"zip", "newZip", "Zip", "Zip/Postal Code", "Zip", "Paste &Zip", FieldEditor::Line, "ZIP", 70},
    {"country", "newCountry", "Country", "Country", "Country", "Paste Co&untry", FieldEditor::Line},
    {"banned", "newBanned", "Ban", "Ban User", nullptr, nullptr, FieldEditor::YesNo, "Banned", 60},
});

inline constexpr std::size_t kProtocolUserFields = 10;
static_assert(kUserFields.size() >= kProtocolUserFields);

constexpr bool isExtraUserField(std::size_t index)
{
    return index >= kProtocolUserFields;
}

// The field after the protocol's own that a request parameter carries (its wire name in "restoreClient",
// its "saveClient" parameter); none for any other parameter.
constexpr const UserField* extraUserField(std::string_view param)
{
    for (std::size_t i = kProtocolUserFields; i < kUserFields.size(); ++i)
        if (param == kUserFields[i].wire || param == kUserFields[i].saveParam)
            return &kUserFields[i];
    return nullptr;
}

// The field's position in kUserFields; -1 for a name that is none of them.
constexpr qsizetype userFieldIndex(std::string_view wire)
{
    for (std::size_t i = 0; i < kUserFields.size(); ++i)
        if (wire == kUserFields[i].wire)
            return qsizetype(i);
    return -1;
}

// The user's ban, which the backup keeps after the user's notes.
inline constexpr qsizetype kBanField = userFieldIndex("banned");
static_assert(kBanField >= 0);

} // namespace nolt
