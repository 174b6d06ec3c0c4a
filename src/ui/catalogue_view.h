#pragma once

#include <QString>

#include <optional>

namespace nolt {

// What the catalogue shows, for the features that act on it (keys, mail, data): they read it here and never
// reach into the catalogue's widgets. Changes go through the Console's signals.
class CatalogueView
{
public:
    // The program list's text; empty while none is selected.
    virtual QString selectedProgram() const = 0;
    // The user selected in the user list.
    virtual std::optional<QString> selectedUser() const = 0;
    // The user search text; empty while the field shows its placeholder.
    virtual QString userSearchText() const = 0;
    // The e-mail address in the user form, as shown (edited or not).
    virtual QString userEmail() const = 0;

protected:
    ~CatalogueView() = default;
};

} // namespace nolt
