#pragma once

#include "ui/secret_store.h"

#include <QMap>

namespace nolt::test {

// An in-memory keychain; `failing` makes it refuse every secret, as a machine without a keyring does.
class MemorySecretStore final : public SecretStore
{
public:
    bool failing = false;
    QMap<QString, QString> secrets;

    bool store(const QString& key, const QString& secret) override
    {
        if (failing)
            return false;
        secrets.insert(key, secret);
        return true;
    }
    std::optional<QString> load(const QString& key) override
    {
        if (failing || !secrets.contains(key))
            return std::nullopt;
        return secrets.value(key);
    }
    void remove(const QString& key) override { secrets.remove(key); }
};

} // namespace nolt::test
