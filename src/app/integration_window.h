#pragma once

#include "common/integration_text.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace nolt {

// Help > Integration…: the server's public key and ready-to-paste code for the selected program.
class IntegrationWindow final : public QDialog
{
    Q_OBJECT
public:
    struct Controls
    {
        QLineEdit* publicKey;    // integrationPublicKey
        QLineEdit* keyId;        // integrationKeyId
        QPlainTextEdit* c;       // integrationC
        QPlainTextEdit* python;  // integrationPython
        QPushButton* copyKey;    // copyPublicKey
        QPushButton* copyC;      // copyC
        QPushButton* copyPython; // copyPython
        QPushButton* close;      // integrationClose
    };

    IntegrationWindow(const IntegrationDetails& details, const QString& keyId, QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

private:
    Controls m_ui{};
};

} // namespace nolt
