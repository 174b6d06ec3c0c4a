/*
 * Builds one command's parameters and renders them as a percent-encoded form: command and verb
 * first, then the added parameters in order, then the credentials. url() puts that form after the
 * server URL, while form() alone serves as a POST body or, without credentials, as a batch item.
 */
#include "service/request.h"

namespace nolt {

QByteArray encodeValue(const QString& value)
{
    // QByteArray::toPercentEncoding keeps exactly the unreserved set A-Z a-z 0-9 - . _ ~
    return value.toUtf8().toPercentEncoding();
}

Request::Request(QString serverUrl, QString command, QString verb)
    : m_serverUrl(std::move(serverUrl)), m_command(std::move(command)), m_verb(std::move(verb))
{
}

Request& Request::add(const QString& name, const QString& value)
{
    return addBytes(name, value.toUtf8());
}

Request& Request::addBytes(const QString& name, const QByteArray& value)
{
    m_params.append({name, value});
    return *this;
}

Request& Request::add(const QString& name, qint64 value)
{
    return add(name, QString::number(value));
}

Request& Request::withCredentials(const QString& accountName, const QString& passwordDigest,
                                  const QString& deviceToken)
{
    m_hasCredentials = true;
    m_accountName = accountName;
    m_passwordDigest = passwordDigest;
    m_deviceToken = deviceToken;
    return *this;
}

QByteArray Request::url() const
{
    // The server URL goes in unencoded, since it already carries a query.
    return m_serverUrl.toUtf8() + '&' + form();
}

QByteArray Request::form(bool withCredentials) const
{
    QByteArray form;
    form.reserve(64 + m_params.size() * 24);
    const auto append = [&form](const QString& name, const QByteArray& value) {
        if (!form.isEmpty())
            form += '&';
        form += encodeValue(name);
        form += '=';
        // The value's bytes are encoded as they stand, so bytes added raw keep their encoding;
        // "a&b" becomes "a%26b" and cannot start a parameter of its own.
        form += value.toPercentEncoding();
    };
    append(m_command, m_verb.toUtf8());
    for (const auto& [name, value] : m_params)
        append(name, value);
    if (withCredentials && m_hasCredentials) {
        append(QStringLiteral("username"), m_accountName.toUtf8());
        append(QStringLiteral("password"), m_passwordDigest.toUtf8());
        // An empty token adds no parameter at all.
        if (!m_deviceToken.isEmpty())
            append(QStringLiteral("deviceToken"), m_deviceToken.toUtf8());
    }
    return form;
}

} // namespace nolt
