#pragma once

#include "ui/secondary_window.h"

#include <QList>

class QLineEdit;

namespace nolt {

// "User Copied Information": a tool window holding the copied contact fields; its close box only hides it.
class UserCopiedWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QLineEdit* email;     // copiedEmail
        QLineEdit* homePhone; // copiedHomePhone
        QLineEdit* cellPhone; // copiedCellPhone
        QLineEdit* address;   // copiedAddress
        QLineEdit* city;      // copiedCity
        QLineEdit* state;     // copiedState
        QLineEdit* zip;       // copiedZip
        QLineEdit* country;   // copiedCountry
    };

    explicit UserCopiedWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }
    // The copied fields in the record's order (kUserFields), the form's copiedFields() beside them.
    QList<QLineEdit*> fields() const;
    void clearFields();

private:
    Controls m_ui{};
    QList<QLineEdit*> m_fields;
};

} // namespace nolt
