#pragma once

#include <QDialog>

class QDateEdit;
class QLineEdit;
class QPushButton;

namespace nolt {

// "Offline Activation": a license for one key on one machine that never reaches the server, made from the
// machine's request code and an end date.
class OfflineActivationWindow final : public QDialog
{
    Q_OBJECT
public:
    struct Controls
    {
        QLineEdit* key;         // offlineKey, read only
        QLineEdit* requestCode; // offlineRequestCode: what "nolt-check --request-code" printed there
        QDateEdit* until;       // offlineUntil: the last day the license holds
        QPushButton* save;      // offlineSave
        QPushButton* close;     // offlineClose
    };

    OfflineActivationWindow(const QString& key, QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    // The license's end: the close of the chosen day, UTC, in seconds since 1970.
    qint64 untilSeconds() const;

private:
    Controls m_ui{};
};

} // namespace nolt
