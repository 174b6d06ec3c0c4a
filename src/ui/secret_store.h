#pragma once

#include <QString>

#include <optional>

namespace nolt {

// Where remembered passwords live: the system keychain in the program, an in-memory fake in tests.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // False when the store cannot keep the secret (no keyring running, access refused).
    virtual bool store(const QString& key, const QString& secret) = 0;
    virtual std::optional<QString> load(const QString& key) = 0;
    virtual void remove(const QString& key) = 0;
};

} // namespace nolt
