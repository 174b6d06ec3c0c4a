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
    m_params.append({name, value});
    return *this;
}

Request& Request::add(const QString& name, qint64 value)
{
    return add(name, QString::number(value));
}

Request& Request::withCredentials(const QString& accountName, const QString& passwordDigest)
{
    m_hasCredentials = true;
    m_accountName = accountName;
    m_passwordDigest = passwordDigest;
    return *this;
}

QByteArray Request::url() const
{
    QByteArray url = m_serverUrl.toUtf8();
    url.reserve(url.size() + 64 + m_params.size() * 24);
    const auto append = [&url](const QString& name, const QString& value) {
        url += '&';
        url += encodeValue(name);
        url += '=';
        url += encodeValue(value);
    };
    append(m_command, m_verb);
    for (const auto& [name, value] : m_params)
        append(name, value);
    if (m_hasCredentials) {
        append(QStringLiteral("username"), m_accountName);
        append(QStringLiteral("password"), m_passwordDigest);
    }
    return url;
}

} // namespace nolt
