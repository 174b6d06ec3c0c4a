#include "account/remembered_logins.h"

#include "common/text.h"
#include "shell/secret_store.h"

#include <QSettings>

namespace nolt {

namespace {

const QString kUsername = QStringLiteral("username");
const QString kPassword = QStringLiteral("password");
const QString kServerName = QStringLiteral("serverName");
const QString kServerUrl = QStringLiteral("serverURL");

} // namespace

RememberedLogins::RememberedLogins(QSettings& settings, SecretStore& secrets)
    : m_settings(settings), m_secrets(secrets)
{
}

QString RememberedLogins::secretKey(const QString& serverName)
{
    return kPassword + serverSuffix(serverName);
}

std::optional<RememberedLogins::Login> RememberedLogins::login(const QString& serverName) const
{
    const QString key = kUsername + serverSuffix(serverName);
    if (!m_settings.contains(key))
        return std::nullopt;
    return Login{m_settings.value(key).toString(), m_secrets.load(secretKey(serverName))};
}

bool RememberedLogins::remember(const QString& serverName, const QString& email, const QString& password)
{
    m_settings.setValue(kUsername + serverSuffix(serverName), email);
    m_settings.sync();
    return m_secrets.store(secretKey(serverName), password);
}

void RememberedLogins::forget(const QString& serverName)
{
    m_settings.remove(kUsername + serverSuffix(serverName));
    m_settings.sync();
    m_secrets.remove(secretKey(serverName));
}

void RememberedLogins::forgetAll()
{
    const QStringList keys = m_settings.childKeys();
    for (const QString& key : keys) {
        // A password value can only be a leftover of an older store; it goes too.
        if (key.startsWith(kUsername)) {
            m_secrets.remove(kPassword + key.mid(kUsername.size()));
            m_settings.remove(key);
        } else if (key.startsWith(kPassword)) {
            m_settings.remove(key);
        }
    }
    m_settings.sync();
}

std::optional<RememberedLogins::ChosenServer> RememberedLogins::chosenServer() const
{
    if (!m_settings.contains(kServerName) && !m_settings.contains(kServerUrl))
        return std::nullopt;
    const QByteArray encoded = m_settings.value(kServerUrl).toString().toLatin1();
    return ChosenServer{m_settings.value(kServerName).toString(),
                        QString::fromUtf8(QByteArray::fromBase64(encoded))};
}

void RememberedLogins::choose(const QString& name, const QString& url)
{
    m_settings.setValue(kServerName, name);
    m_settings.setValue(kServerUrl, QString::fromLatin1(url.toUtf8().toBase64()));
    m_settings.sync();
}

void RememberedLogins::forgetChosenServer()
{
    m_settings.remove(kServerName);
    m_settings.remove(kServerUrl);
    m_settings.sync();
}

} // namespace nolt
