#pragma once

#include "common/session.h"
#include "service/answer.h"
#include "service/service_client.h"

#include <QObject>
#include <QSettings>

#include <memory>
#include <utility>

namespace nolt {

class CatalogueView;
class Document;
class Prompts;
class SecretStore;
class Transport;
class UserRecordReader;
struct UserRecord;

// The context every controller is given: application values, the session, the selections, the transport,
// the stores and the prompts. main() builds it from real parts, tests from fakes. Controllers talk to each
// other only through the signals below, which keeps the feature folders independent of each other.
class Console final : public QObject
{
    Q_OBJECT
public:
    // configDir holds the settings file ("settings.ini") and the server list; tests pass a temporary one.
    Console(Transport& transport, Prompts& prompts, SecretStore& secrets, const QString& configDir,
            QObject* parent = nullptr);
    ~Console() override;

    Session& session() { return m_session; }
    Selection& selection() { return m_selection; }
    Transport& transport() { return m_transport; }
    Prompts& prompts() { return m_prompts; }
    SecretStore& secrets() { return m_secrets; }
    QSettings& settings() { return *m_settings; }
    const QString& configDir() const { return m_configDir; }

    // Every command goes out through the service client, to the session's server.
    ServiceClient& service() { return m_service; }

    // Asks the author whether to trust a certificate the console refused, showing what is wrong with it and
    // its fingerprint; on Yes it is pinned for its server, here and in the settings. A changed certificate
    // asks again, as a warning. True when the certificate is trusted now.
    bool offerToTrust(const CertificateRefusal& refusal);
    // Whether the author pressed Cancel in the wait window since the last call: a run of requests that goes
    // through other features (loading a user record) stops there.
    bool takeCancelled() { return std::exchange(m_cancelled, false); }
    // The catalogue's user load for records that are read but not shown (a send run's recipients).
    UserRecordReader* userRecordReader() const { return m_userRecordReader; }
    void setUserRecordReader(UserRecordReader* reader) { m_userRecordReader = reader; }
    // The selected program, user and user form, as the catalogue shows them.
    CatalogueView* catalogueView() const { return m_catalogueView; }
    void setCatalogueView(CatalogueView* view) { m_catalogueView = view; }

signals:
    // The shared reload chain; each feature listens to what it shows.
    void loggedIn();
    void loggedOut();
    void reloadAccountRequested(const QString& status);
    void usersLoaded(const QStringList& names, const QStringList& emails);
    void userFormCleared();
    void userRecordLoaded(const nolt::UserRecord& record);
    void loadUserRecordRequested(const QString& name);
    // Load program again (as after a completed mail run), leaving the user list without a selection.
    void loadProgramRequested(const QString& programName);
    // A login read the account's programs; nothing is selected yet.
    void programsListed(const QStringList& names);
    // Reload account begins: the program and user lists empty before the new login fills them.
    void accountReloading();
    // The author picked another program or typed in the user search: what pointed into the old user list
    // (the overuse results) goes.
    void userListReplaced();
    // Select that user in the user list, without a selection event, and load the record.
    void showUserRequested(const QString& name);
    void keyNotesRequested(const QString& key);
    void clearKeyNotesRequested(const QString& key);
    // The user form's "Send Email": the composer, addressed to that user alone.
    void mailToUserRequested(const QString& email);
    // The composer, addressed to exactly these users of the loaded program (by name).
    void mailToUsersRequested(const QStringList& names);
    // The key list's "Activity...": the activity of that key of the selected program.
    void keyActivityRequested(const QString& key);
    // Select that key in the loaded user's key list (after showUserRequested), as the overuse search does.
    void selectKeyRequested(const QString& key);

private:
    Answer fetch(const HttpRequest& request);
    void loadNetworkSettings();

    Transport& m_transport;
    Prompts& m_prompts;
    SecretStore& m_secrets;
    QString m_configDir;
    std::unique_ptr<QSettings> m_settings;
    Session m_session;
    Selection m_selection;
    ServiceClient m_service;
    bool m_cancelled = false;
    UserRecordReader* m_userRecordReader = nullptr;
    CatalogueView* m_catalogueView = nullptr;
};

} // namespace nolt
