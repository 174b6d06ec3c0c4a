/*
 * Builds the shared console context. The constructor makes the config directory and an owner-only
 * settings.ini, applies the stored network limits and pinned certificates to the transport, and
 * gives the service client a retry pause that waits through the transport. Every service request
 * passes through fetch, which asks offerToTrust on a certificate refusal and sends the request
 * again once it is trusted. A refused wait or a cancelled answer sets the flag that takeCancelled
 * reads and clears.
 */
#include "ui/console.h"

#include "common/text.h"
#include "service/document.h"
#include "service/transport.h"
#include "ui/prompts.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace nolt {

Console::Console(Transport& transport, Prompts& prompts, SecretStore& secrets, const QString& configDir,
                 QObject* parent)
    : QObject(parent), m_transport(transport), m_prompts(prompts), m_secrets(secrets), m_configDir(configDir),
      m_service(m_session, [this](const HttpRequest& request) { return fetch(request); })
{
    // mkpath also makes any missing parent directories, so QSettings has a directory to write the
    // file into.
    QDir().mkpath(m_configDir);
    const QString path = QDir(m_configDir).filePath(QStringLiteral("settings.ini"));
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The settings name the remembered accounts: keep them from other users of the machine.
    if (!QFile::exists(path)) {
        // The file is created empty first, because setPermissions needs an existing file and
        // should act before any account is written into it.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    loadNetworkSettings();
    ServiceClient::Retries retries;
    // loadNetworkSettings must run first, so a deadline taken from the settings is the retry
    // budget.
    retries.budget = m_transport.limits().deadline;
    retries.pause = [this](std::chrono::milliseconds delay) {
        // The pause waits on the session server's host; a false return stops the retries and marks
        // the run cancelled.
        const bool waited = m_transport.pause(delay, QUrl(m_session.serverUrl).host());
        if (!waited)
            m_cancelled = true;
        return waited;
    };
    m_service.setRetries(std::move(retries));
}

namespace {

// settings.ini, beside the remembered logins. The server list file keeps its two-line format, which older
// consoles read, so a pinned certificate is kept here under its server ("https://host:port").
const QString kPins = QStringLiteral("pinnedCertificates");
const QString kPinServer = QStringLiteral("server");
const QString kPinSha256 = QStringLiteral("sha256");
const QString kDeadline = QStringLiteral("network/requestDeadlineSeconds");
const QString kAnswerCap = QStringLiteral("network/answerCapMiB");

} // namespace

void Console::loadNetworkSettings()
{
    // Only values the author set replace the transport's own, so a harness's limits stay as given.
    TransportLimits limits = m_transport.limits();
    bool ok = false;
    const int deadline = m_settings->value(kDeadline).toInt(&ok);
    // Zero, negative or non-numeric values leave the transport's own deadline in place.
    if (ok && deadline > 0)
        limits.deadline = std::chrono::seconds(deadline);
    const qint64 cap = m_settings->value(kAnswerCap).toLongLong(&ok);
    if (ok && cap > 0)
        limits.answerCap = cap * 1024 * 1024;
    m_transport.setLimits(limits);

    // Each pin that offerToTrust stored is handed back to the transport at start-up.
    const int count = m_settings->beginReadArray(kPins);
    for (int i = 0; i < count; ++i) {
        m_settings->setArrayIndex(i);
        m_transport.pinCertificate(m_settings->value(kPinServer).toString(),
                                   m_settings->value(kPinSha256).toString());
    }
    m_settings->endArray();
}

bool Console::offerToTrust(const CertificateRefusal& refusal)
{
    // Without a fingerprint there is nothing to pin, so the author is not asked.
    if (refusal.fingerprint.isEmpty())
        return false;
    const QString server = refusal.server.section(QLatin1String("://"), 1);
    const QString question =
        refusal.changed()
            ? joinLines({QStringLiteral("WARNING: THE CERTIFICATE OF THE SERVER %1 HAS CHANGED.").arg(server),
                         QString(),
                         QStringLiteral("Someone may be intercepting the connection, or the server has a new "
                                        "certificate. Ask the server's owner before you go on."),
                         QString(), QStringLiteral("Trusted until now (SHA-256):"), refusal.pinned,
                         QStringLiteral("Presented now (SHA-256):"), refusal.fingerprint, QString(),
                         QStringLiteral("Trust the new certificate for this server?")})
            : joinLines({QStringLiteral("The certificate of the server %1 is not trusted: %2.")
                             .arg(server, refusal.problem),
                         QString(), QStringLiteral("SHA-256 fingerprint:"), refusal.fingerprint, QString(),
                         QStringLiteral("Trust this certificate for this server?")});
    // No is the default button, so pressing Enter does not trust the certificate.
    if (!m_prompts.ask(question, Icon::Warning, false))
        return false;
    m_transport.pinCertificate(refusal.server, refusal.fingerprint);

    // The array is read back without this server's old entry and rewritten with the new one
    // appended, so a changed certificate replaces its pin instead of adding a second.
    QList<QPair<QString, QString>> pins;
    const int count = m_settings->beginReadArray(kPins);
    for (int i = 0; i < count; ++i) {
        m_settings->setArrayIndex(i);
        const QString server = m_settings->value(kPinServer).toString();
        if (server != refusal.server)
            pins.append({server, m_settings->value(kPinSha256).toString()});
    }
    m_settings->endArray();
    pins.append({refusal.server, refusal.fingerprint});
    // Without the remove, entries past the new array size would stay in the file.
    m_settings->remove(kPins);
    m_settings->beginWriteArray(kPins, static_cast<int>(pins.size()));
    for (int i = 0; i < pins.size(); ++i) {
        m_settings->setArrayIndex(i);
        m_settings->setValue(kPinServer, pins[i].first);
        m_settings->setValue(kPinSha256, pins[i].second);
    }
    m_settings->endArray();
    // The pin is on disk before the request is sent again.
    m_settings->sync();
    return true;
}

Console::~Console() = default;

Answer Console::fetch(const HttpRequest& request)
{
    Answer answer = m_transport.fetch(request);
    // The refused request never left the console (the handshake failed before it), so sending it again
    // once the certificate is trusted sends it once.
    if (answer.certificate && offerToTrust(*answer.certificate))
        answer = m_transport.fetch(request);
    // Kept for takeCancelled, so a run of requests spread over several features can stop.
    if (answer.failure == TransportFailure::Cancelled)
        m_cancelled = true;
    return answer;
}

} // namespace nolt
