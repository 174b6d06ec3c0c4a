#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace nolt {

// A lock taken in the order it was asked for. A batch hands the database back between its
// slices; with a plain mutex the batch's own thread, already running, would take it again
// before a waiting request woke, and the others would wait for the whole batch after all.
// The lock passes straight to the longest waiter, which alone is woken: waking every waiter at
// each release would cost dozens of wake-ups per command under load.
class TurnLock final
{
public:
    void lock()
    {
        std::unique_lock guard(m_mutex);
        if (!m_held && m_waiting.empty()) {
            m_held = true;
            return;
        }
        Waiter me;
        m_waiting.push_back(&me);
        me.turn.wait(guard, [&me] { return me.handed; });
    }
    bool try_lock()
    {
        std::lock_guard guard(m_mutex);
        if (m_held || !m_waiting.empty())
            return false;
        m_held = true;
        return true;
    }
    void unlock()
    {
        std::lock_guard guard(m_mutex);
        if (m_waiting.empty()) {
            m_held = false;
            return;
        }
        // Still held: it goes to the next waiter without a moment free for anyone else.
        Waiter* next = m_waiting.front();
        m_waiting.pop_front();
        next->handed = true;
        next->turn.notify_one();
    }

private:
    struct Waiter
    {
        std::condition_variable turn;
        bool handed = false;
    };

    std::mutex m_mutex;
    bool m_held = false;
    std::deque<Waiter*> m_waiting;
};

} // namespace nolt
