#include "service/write_group.h"

#include "storage/database.h"
#include "wire/log.h"

#include <chrono>

namespace nolt {
namespace {

// A sync to disk takes a few hundred microseconds: waiting up to as long again for the callers
// of the last commit costs a lone caller nothing (it never waits) and lets a flood share syncs.
constexpr auto kGatherAtMost = std::chrono::microseconds(300);

} // namespace

Reply WriteGroup::run(const std::function<Reply()>& work)
{
    Pending mine{&work};
    std::unique_lock lock(m_mutex);
    m_waiting.push_back(&mine);
    if (m_gathering)
        m_arrived.notify_one();
    if (m_committing) {
        mine.wake.wait(lock, [&] { return mine.done || mine.leads; });
        if (mine.done)
            return std::move(mine.reply);
    }
    // This caller commits everything that has gathered, its own work included. While checks come
    // from several callers at once, it first waits a moment for as many as shared the last commit:
    // one sync to disk then serves them all, rather than two or three syncs a few each.
    m_committing = true;
    if (m_waiting.size() < m_lastGroup) {
        m_gathering = true;
        const auto until = std::chrono::steady_clock::now() + kGatherAtMost;
        while (m_waiting.size() < m_lastGroup &&
               m_arrived.wait_until(lock, until) != std::cv_status::timeout) {
        }
        m_gathering = false;
    }
    std::vector<Pending*> group;
    group.swap(m_waiting);
    m_lastGroup = group.size();
    lock.unlock();
    commit(group);
    lock.lock();
    for (Pending* pending : group) {
        pending->done = true;
        if (pending != &mine)
            pending->wake.notify_one();
    }
    // What gathered meanwhile is committed by the first that came, without a free-for-all.
    if (m_waiting.empty()) {
        m_committing = false;
    } else {
        m_waiting.front()->leads = true;
        m_waiting.front()->wake.notify_one();
    }
    return std::move(mine.reply);
}

namespace {

// A group lost a deadlock against another instance's group: both held one account's lock and
// wanted the other's. The database picks the loser; it starts again from nothing.
struct GroupAgain
{
};

} // namespace

void WriteGroup::commit(const std::vector<Pending*>& group)
{
    std::lock_guard lock(m_db.mutex());
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        try {
            Database::Transaction transaction(m_db);
            for (Pending* pending : group) {
                m_db.statement("SAVEPOINT one").execute();
                try {
                    pending->reply = (*pending->work)();
                } catch (const DatabaseError& error) {
                    if (error.retryable() && attempt < kAttempts)
                        throw GroupAgain{};
                    m_db.statement("ROLLBACK TO one").execute();
                    log::error(std::string("database: ") + error.what());
                    pending->reply = no();
                    pending->reply.note = "failed";
                } catch (const std::exception& error) {
                    m_db.statement("ROLLBACK TO one").execute();
                    log::error(std::string("database: ") + error.what());
                    pending->reply = no();
                    pending->reply.note = "failed";
                }
                m_db.statement("RELEASE one").execute();
            }
            transaction.commit();
            return;
        } catch (const GroupAgain&) {
            log::warning("database: key checks met another server's in a deadlock; trying again");
        } catch (const DatabaseError& error) {
            if (error.retryable() && attempt < kAttempts)
                continue;
            log::error(std::string("database: ") + error.what());
            break;
        } catch (const std::exception& error) {
            log::error(std::string("database: ") + error.what());
            break;
        }
    }
    for (Pending* pending : group) {
        pending->reply = no();
        pending->reply.note = "failed";
    }
}

} // namespace nolt
