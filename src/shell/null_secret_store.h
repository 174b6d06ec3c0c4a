#pragma once

#include "shell/secret_store.h"

namespace nolt {

// Keeps nothing: stands in until the keychain store is wired in, so a remembered password is never written
// anywhere else.
class NullSecretStore final : public SecretStore
{
public:
    bool store(const QString&, const QString&) override { return false; }
    std::optional<QString> load(const QString&) override { return std::nullopt; }
    void remove(const QString&) override {}
};

} // namespace nolt
