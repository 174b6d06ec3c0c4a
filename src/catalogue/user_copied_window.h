#pragma once

#include "ui/secondary_window.h"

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
    // In the order above.
    QList<QLineEdit*> fields() const;
    void clearFields();

private:
    Controls m_ui{};
};

} // namespace nolt
