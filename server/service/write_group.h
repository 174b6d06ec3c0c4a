#pragma once

#include "wire/reply.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace nolt {

class Database;

// Writes that share one transaction, and so one sync to disk: while a group commits, the
// next one gathers. Key checks come in floods and each writes a little; committing each on
// its own would make the disk's sync the limit.
class WriteGroup final
{
public:
    explicit WriteGroup(Database& db) : m_db(db) {}

    // Runs work with the database lock held inside a transaction shared with other callers, and
    // answers once that transaction is on disk. Each work runs in its own savepoint, so one that
    // throws takes back only its own changes.
    Reply run(const std::function<Reply()>& work);

private:
    struct Pending
    {
        const std::function<Reply()>* work;
        Reply reply = {};
        // Each waiter is woken alone: when its group is on disk, or when it is to commit the next.
        std::condition_variable wake = {};
        bool done = false;
        bool leads = false;
    };
    void commit(const std::vector<Pending*>& group);

    Database& m_db;
    std::mutex m_mutex;
    std::vector<Pending*> m_waiting;
    bool m_committing = false;
    // How many shared the last commit, and whether the next one is waiting for as many to come.
    std::size_t m_lastGroup = 0;
    bool m_gathering = false;
    std::condition_variable m_arrived;
};

} // namespace nolt
