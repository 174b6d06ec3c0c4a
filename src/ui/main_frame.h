#pragma once

class QString;
class QWidget;

namespace nolt {

// What the features ask of the window that lays out their panels: the "Server Information" texts, the
// control groups that span the panels of several features (a user's controls sit in the catalogue's form and
// in the keys' tab), and the window itself, as the owner of dialogs and the one raised after a pick.
class MainFrame
{
public:
    virtual QWidget& widget() = 0;

    virtual void setStatus(const QString& text) = 0;
    virtual void setServerMessage(const QString& message) = 0;
    virtual void setServerName(const QString& name) = 0;
    virtual void setConnected(bool connected) = 0;

    // Brings the tab holding panel to the front; whether it is there.
    virtual void showPanel(QWidget& panel) = 0;
    virtual bool panelShown(const QWidget& panel) const = 0;

    // "Settings", "Rename", "Delete" (program), "Email", "Key Overuse", and the Program menu's reports.
    virtual void setProgramControlsEnabled(bool enabled) = 0;
    virtual void setSearchFieldEnabled(bool enabled) = 0;
    // The "Add" button under the user list.
    virtual void setAddUserEnabled(bool enabled) = 0;
    // User "Delete", user "Save", "Options", notes "Edit", "Ban User", "Add Key".
    virtual void setUserControlsEnabled(bool enabled) = 0;
    // Key "Delete", key "Save", "Ban Key", "Use Amount", expiration date, "Open Ban Editor".
    virtual void setKeyControlsEnabled(bool enabled) = 0;
    // Empties the user form and the key area and disables the user and key controls.
    virtual void clearUserRecord() = 0;
    // Empties the key details and disables the key controls.
    virtual void clearKeyDetails() = 0;

protected:
    ~MainFrame() = default;
};

} // namespace nolt
