#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace nolt {

class ServiceClient;

// Tab "User Information" of the main window: the user's contact record, the notes area and the ban choice,
// with the "Options" and "Send Email" pop-up menus.
class UserFormTab final : public QWidget
{
    Q_OBJECT
public:
    struct Controls
    {
        QLineEdit* name;             // userName
        QLineEdit* email;            // userEmail
        QLabel* sendEmail;           // userSendEmail (link)
        QLineEdit* homePhone;        // userHomePhone
        QLabel* lookUp;              // userLookUp (link, in the Home Phone frame)
        QLineEdit* cellPhone;        // userCellPhone
        QLineEdit* address;          // userAddress
        QLineEdit* city;             // userCity
        QLineEdit* state;            // userState
        QLineEdit* zip;              // userZip
        QLineEdit* country;          // userCountry
        QPushButton* save;           // userSave
        QPushButton* options;        // userOptions
        QStackedWidget* notesStack;  // page 0 the notes text, page 1 the in-place editor
        QPlainTextEdit* notesText;   // notesText (read-only, tip "Double click to edit notes")
        QPlainTextEdit* notesEditor; // notesEditor (word wrap, shown while editing)
        QPushButton* notesEdit;      // notesEdit ("Edit", "Cancel" while editing)
        QPushButton* notesSave;      // notesSave (hidden unless editing)
        QComboBox* ban;              // userBan: empty, "Yes", "No"
    };

    // "Options" menu items.
    struct OptionsMenu
    {
        QMenu* menu; // optionsMenu
        QAction* editNotes;
        QAction* copyAll;
        QAction* editCopied;
        QMenu* paste;
        QAction* pasteAll;
        QList<QAction*> pastes; // one per copied field, as copiedFields() lists them
    };

    // "Send Email" link menu items.
    struct SendEmailMenu
    {
        QMenu* menu; // sendEmailMenu
        QAction* sendEmail;
        QAction* useExternal;
    };

    explicit UserFormTab(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }
    const OptionsMenu& optionsMenu() const { return m_options; }
    const SendEmailMenu& sendEmailMenu() const { return m_sendEmail; }

    // The line fields the form shows, in the record's order (kUserFields): name, e-mail, home phone, cell
    // phone, address, city, state, zip, country, and a server's own fields where it keeps them.
    QList<QLineEdit*> contactFields() const;
    // Every line field, shown or not.
    QList<QLineEdit*> lineFields() const;
    // The fields the copy window carries, in the record's order.
    QList<QLineEdit*> copiedFields() const;
    // Every field's value as shown (edited or not), in the record's order; a choice as its text.
    QStringList values() const;
    void setValues(const QStringList& values);
    // The values last set: the record as loaded, which a save compares with.
    const QStringList& loadedValues() const { return m_loaded; }
    // A field after the protocol's own stands in the form only while the server keeps it.
    void showKeptFields(const ServiceClient& service);

    // Shows the notes text (false) or the in-place editor (true); the buttons follow.
    void setNotesEditing(bool editing);
    bool notesEditing() const;

signals:
    void notesDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildEditors();
    // Where each field's editor stands: a new field of the record gets its place here.
    void layOut();
    void buildMenus();
    QWidget* editorOf(const char* wire) const;

    QList<QWidget*> m_editors; // one per field of kUserFields
    QStringList m_loaded;
    Controls m_ui{};
    OptionsMenu m_options{};
    SendEmailMenu m_sendEmail{};
};

} // namespace nolt
