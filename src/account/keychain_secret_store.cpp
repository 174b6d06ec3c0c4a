#include "account/keychain_secret_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace nolt {

namespace {

// Runs a configured job to its end. autoDelete is off so the job can be read after it finished.
void runToEnd(QKeychain::Job& job, const QString& key)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.start();
    // A backend may finish at once, before the loop would run.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

bool KeychainSecretStore::store(const QString& key, const QString& secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setTextData(secret);
    runToEnd(job, key);
    return job.error() == QKeychain::NoError;
}

std::optional<QString> KeychainSecretStore::load(const QString& key)
{
    QKeychain::ReadPasswordJob job(m_service);
    runToEnd(job, key);
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

void KeychainSecretStore::remove(const QString& key)
{
    QKeychain::DeletePasswordJob job(m_service);
    runToEnd(job, key);
}

} // namespace nolt
