#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nolt {

// A lock taken in the order it was asked for. A batch hands the database back between its
// slices; with a plain mutex the batch's own thread, already running, would take it again
// before a waiting request woke, and the others would wait for the whole batch after all.
class TurnLock final
{
public:
    void lock()
    {
        std::unique_lock guard(m_mutex);
        const std::uint64_t ticket = m_next++;
        m_turn.wait(guard, [&] { return m_serving == ticket; });
    }
    bool try_lock()
    {
        std::lock_guard guard(m_mutex);
        if (m_next != m_serving)
            return false;
        ++m_next;
        return true;
    }
    void unlock()
    {
        {
            std::lock_guard guard(m_mutex);
            ++m_serving;
        }
        m_turn.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
};

} // namespace nolt
