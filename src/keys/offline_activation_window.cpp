/*
 * Lays out the dialog: a read-only key, a request code of at most 128 characters, and an end date.
 * The date starts one year after today in UTC and cannot be set before today. Close closes the
 * dialog; Save is left for the owner to connect. untilSeconds turns the chosen date into the
 * license's end.
 */
#include "keys/offline_activation_window.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace nolt {

OfflineActivationWindow::OfflineActivationWindow(const QString& key, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Offline Activation"));
    setObjectName(QStringLiteral("offlineActivationWindow"));
    m_ui.key = new QLineEdit(key);
    m_ui.key->setObjectName(QStringLiteral("offlineKey"));
    m_ui.key->setReadOnly(true);
    m_ui.requestCode = new QLineEdit;
    m_ui.requestCode->setObjectName(QStringLiteral("offlineRequestCode"));
    m_ui.requestCode->setMaxLength(128);
    m_ui.requestCode->setToolTip(QStringLiteral(
        "On the machine to activate: nolt-check --request-code, or the program's own display"));
    // Today is taken in UTC so that the dates offered match the UTC end that untilSeconds
    // computes.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    m_ui.until = new QDateEdit(today.addYears(1));
    m_ui.until->setObjectName(QStringLiteral("offlineUntil"));
    m_ui.until->setCalendarPopup(true);
    m_ui.until->setMinimumDate(today);
    m_ui.until->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_ui.save = new QPushButton(QStringLiteral("&Save License\u2026"));
    m_ui.save->setObjectName(QStringLiteral("offlineSave"));
    m_ui.save->setDefault(true);
    m_ui.close = new QPushButton(QStringLiteral("&Close"));
    m_ui.close->setObjectName(QStringLiteral("offlineClose"));
    connect(m_ui.close, &QPushButton::clicked, this, &QDialog::close);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Key:")), 0, 0);
    grid->addWidget(m_ui.key, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Request code:")), 1, 0);
    grid->addWidget(m_ui.requestCode, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Runs until (UTC):")), 2, 0);
    grid->addWidget(m_ui.until, 2, 1);
    grid->addWidget(m_ui.save, 3, 1);
    grid->addWidget(m_ui.close, 3, 2);
    grid->setColumnStretch(1, 1);
    // At least 420 pixels wide, with the height from the layout.
    resize(sizeHint().expandedTo(QSize(420, 0)));
}

qint64 OfflineActivationWindow::untilSeconds() const
{
    // The end is 00:00 UTC of the following day, so the chosen day holds in full: a date D gives
    // 86400 seconds past the start of D.
    return QDateTime(m_ui.until->date().addDays(1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

} // namespace nolt
