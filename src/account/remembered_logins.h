#pragma once

#include <QString>

#include <optional>

class QSettings;

namespace nolt {

class SecretStore;

// The remembered state: the chosen server ("serverName", "serverURL" as Base64) and one login per server
// suffix ("username" + suffix in the settings, the password in the keychain under the same suffix). A
// password never goes to the settings file.
class RememberedLogins final
{
public:
    struct Login
    {
        QString email;
        std::optional<QString> password; // nullopt when the keychain holds none
    };
    struct ChosenServer
    {
        QString name;
        QString url;
    };

    RememberedLogins(QSettings& settings, SecretStore& secrets);

    std::optional<Login> login(const QString& serverName) const;
    // False when the keychain refused the password; the e-mail is remembered all the same.
    bool remember(const QString& serverName, const QString& email, const QString& password);
    void forget(const QString& serverName);
    // Every remembered login of every server.
    void forgetAll();

    std::optional<ChosenServer> chosenServer() const;
    void choose(const QString& name, const QString& url);
    void forgetChosenServer();

private:
    static QString secretKey(const QString& serverName);

    QSettings& m_settings;
    SecretStore& m_secrets;
};

} // namespace nolt
