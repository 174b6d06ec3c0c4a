#pragma once

#include "service/service_client.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace nolt {

// One user to add to a program, with what is to be written for it, as the server takes the values.
struct ImportUser
{
    struct Key
    {
        QString key;
        // saveKey's values when they are not the new key's defaults.
        bool saveSettings = false;
        qint64 expiration = 0;
        QString useAmount;
        QString banned;
        QString notes; // the server's form; empty: none
    };
    QString name;
    // The user record's fields (kUserFields), when there is anything to save.
    bool saveRecord = false;
    QStringList record;
    QString notes; // the server's form; empty: none
    std::vector<Key> keys;
    // An earlier import left the user possibly present without its fields and keys: an "exists" to its
    // addClient means "complete it", and so do its keys'.
    bool completing = false;
};

// What became of one user.
struct ImportOutcome
{
    enum class Result
    {
        Added,
        Exists,    // left as it is
        Refused,   // at addClient, or stopped by a later write and taken back
        Cancelled, // stopped by the author's Cancel, and taken back
        NotSent    // the run ended before the user's turn
    };
    // How the user was taken back after it was stopped: Done when the server has no such user any more
    // (after a lost addClient: deleteClient was answered; after a later write: it answered "yes").
    enum class TakeBack
    {
        None,
        Done,
        Failed
    };
    Result result = Result::NotSent;
    // The write that stopped the user, and its answer.
    QString command;
    Answer answer;
    // addClient's answer was lost, after every try.
    bool addLost = false;
    TakeBack takeBack = TakeBack::None;
};

// Adds users with their keys and notes to a program: addClient, then getClientData for the identifiers,
// then saveClient, saveClientNotes and, per key, addKey, saveKey and saveKeyNotes, each only where there
// is something to write. A user stopped part-way is deleted again, so none is left half-imported; a user
// whose addClient answer was lost is deleted too, since it may have been added.
//
// A server that batches all of these gets them across users in a few requests: the addClient of many
// users in one batch, their records in the next, then their writes, a user's always after its addClient
// answer; a round trip per batch rather than per write. Any other server gets each request on its own,
// user after user, as the protocol has always had it.
class UserImport final
{
public:
    UserImport(ServiceClient& service, QString program);

    // Whether the service batches an import.
    static bool batched(const ServiceClient& service);

    // progress(done, total) before each step of users, and once at the end; false stops before the next.
    // One outcome per user, in order; a cancel (there, or in the wait window) leaves the users after it
    // NotSent.
    using Progress = std::function<bool(int done, int total)>;
    std::vector<ImportOutcome> add(const std::vector<ImportUser>& users, const Progress& progress);

private:
    struct Write
    {
        int user;
        const char* command;
        QByteArray form;
        bool existsIsFine = false;
    };
    ImportOutcome addOne(const ImportUser& user);
    // Returns false when the author cancelled.
    bool addBatched(const std::vector<ImportUser>& users, int first, int end,
                    std::vector<ImportOutcome>& outcomes);
    // Sends the writes in batches, in order, leaving out those of users already stopped; each write's
    // answer is judged as it arrives. False when the author cancelled a batch: the users with writes in it
    // or after it are stopped as cancelled.
    bool sendWrites(const std::vector<Write>& writes, std::vector<ImportOutcome>& outcomes);
    void takeBack(const std::vector<ImportUser>& users, const std::vector<int>& who,
                  std::vector<ImportOutcome>& outcomes);

    ServiceClient& m_service;
    QString m_program;
};

} // namespace nolt
