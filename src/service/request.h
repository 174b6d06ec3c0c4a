#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace nolt {

// One server command. Its form is "command=verb", the parameters in the order they were added, and the
// credentials last, each joined by "&"; every value is percent-encoded as UTF-8 so that no value can add or
// change a parameter. As a URL the form follows the server URL, which is used unchanged (it already carries
// a query), after a "&"; as a POST body it stands alone.
class Request final
{
public:
    Request(QString serverUrl, QString command, QString verb = QStringLiteral("yes"));

    Request& add(const QString& name, const QString& value);
    Request& add(const QString& name, qint64 value);
    // A value sent as these bytes exactly, whatever their encoding (a backup's fields go back unchanged).
    Request& addBytes(const QString& name, const QByteArray& value);
    // A device token, when given, follows the password.
    Request& withCredentials(const QString& accountName, const QString& passwordDigest,
                             const QString& deviceToken = {});

    QByteArray url() const;
    QByteArray form(bool withCredentials = true) const;
    const QString& serverUrl() const { return m_serverUrl; }

private:
    QString m_serverUrl;
    QString m_command;
    QString m_verb;
    QList<QPair<QString, QByteArray>> m_params; // values as the bytes that are sent
    bool m_hasCredentials = false;
    QString m_accountName;
    QString m_passwordDigest;
    QString m_deviceToken;
};

// Percent-encoding of one value: UTF-8 bytes, unreserved characters A-Z a-z 0-9 - . _ ~ kept.
QByteArray encodeValue(const QString& value);

} // namespace nolt
