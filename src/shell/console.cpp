/*
 * Keeps the session's server and account, builds requests against that server and hands them to
 * the transport, either with the session's credentials or without any. The constructor also sets
 * up the settings file in the config directory and limits it to its owner.
 */
#include "shell/console.h"

#include "service/document.h"
#include "service/transport.h"

#include <QDir>
#include <QFile>

namespace nolt {

Console::Console(Transport& transport, Prompts& prompts, SecretStore& secrets, const QString& configDir,
                 QObject* parent)
    : QObject(parent), m_transport(transport), m_prompts(prompts), m_secrets(secrets), m_configDir(configDir)
{
    // mkpath also creates any missing parent directories, so the settings file can be made inside
    // the directory.
    QDir().mkpath(m_configDir);
    const QString path = QDir(m_configDir).filePath(QStringLiteral("settings.ini"));
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The settings name the remembered accounts: keep them from other users of the machine.
    if (!QFile::exists(path)) {
        // Created empty so that setPermissions below has a file to act on before QSettings first
        // writes to it.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

Console::~Console() = default;

Request Console::request(const QString& command, const QString& verb) const
{
    return Request(m_session.serverUrl, command, verb);
}

Answer Console::send(Request request)
{
    // The request is taken by value, so the credentials are added only to this copy.
    request.withCredentials(m_session.accountName, m_session.passwordDigest);
    return m_transport.fetch(request.url());
}

Answer Console::sendOpen(const Request& request)
{
    // Unlike send, this adds no credentials to the request.
    return m_transport.fetch(request.url());
}

} // namespace nolt
