#pragma once

#include "ui/secret_store.h"

namespace nolt {

// The system keychain through QtKeychain (service "Nolt System"). Each call waits for its job in a local
// event loop, so callers see a plain synchronous store. The insecure file fallback stays off: a password
// the keychain cannot take is not kept at all.
class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Nolt System"));

    bool store(const QString& key, const QString& secret) override;
    std::optional<QString> load(const QString& key) override;
    void remove(const QString& key) override;

private:
    QString m_service;
};

} // namespace nolt
