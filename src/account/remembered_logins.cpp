#include "account/remembered_logins.h"

#include "common/text.h"
#include "ui/secret_store.h"

#include <QSettings>

namespace nolt {

namespace {

const QString kUsername = QStringLiteral("username");
const QString kPassword = QStringLiteral("password");
const QString kServerName = QStringLiteral("serverName");
const QString kServerUrl = QStringLiteral("serverURL");

// The settings library reads a slash or a backslash in a key as a nested group, which would hide such a
// login from forgetAll and fold a backslash into a slash. Escaped, every server name stays one flat key;
// names without these characters (nearly all) keep the key they always had.
QString settingsKey(const QString& serverName)
{
    QString suffix = serverSuffix(serverName);
    suffix.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('/'), QLatin1String("%2F"))
        .replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return kUsername + suffix;
}

QString unescapedSuffix(QStringView escaped)
{
    QString out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QStringView code = escaped.mid(i, 3);
        if (code.compare(QLatin1String("%25"), Qt::CaseInsensitive) == 0)
            out += QLatin1Char('%');
        else if (code.compare(QLatin1String("%2F"), Qt::CaseInsensitive) == 0)
            out += QLatin1Char('/');
        else if (code.compare(QLatin1String("%5C"), Qt::CaseInsensitive) == 0)
            out += QLatin1Char('\\');
        else {
            out += escaped.at(i);
            continue;
        }
        i += 2;
    }
    return out;
}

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
    const QString key = settingsKey(serverName);
    if (!m_settings.contains(key))
        return std::nullopt;
    return Login{m_settings.value(key).toString(), m_secrets.load(secretKey(serverName))};
}

bool RememberedLogins::remember(const QString& serverName, const QString& email, const QString& password)
{
    m_settings.setValue(settingsKey(serverName), email);
    m_settings.sync();
    return m_secrets.store(secretKey(serverName), password);
}

void RememberedLogins::forget(const QString& serverName)
{
    m_settings.remove(settingsKey(serverName));
    m_settings.sync();
    m_secrets.remove(secretKey(serverName));
}

void RememberedLogins::forgetAll()
{
    // allKeys, not childKeys: a login that an older console stored under a nested key goes too.
    const QStringList keys = m_settings.allKeys();
    for (const QString& key : keys) {
        // A password value can only be a leftover of an older store; it goes too.
        if (key.startsWith(kUsername)) {
            m_secrets.remove(kPassword + unescapedSuffix(QStringView(key).mid(kUsername.size())));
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
