#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nolt {

// The database lock: a mutex that whoever runs may take (a hand-over to the longest waiter would
// cost a wake-up per command under load), and that a long holder can give a turn to the others.
// A batch gives the database back between its slices; with a plain mutex its own thread, already
// running, would take it again before a waiting request woke.
class TurnLock final
{
public:
    void lock()
    {
        if (!m_mutex.try_lock()) {
            ++m_waiting;
            m_mutex.lock();
            --m_waiting;
        }
        ++m_taken;
    }
    bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        ++m_taken;
        return true;
    }
    void unlock() { m_mutex.unlock(); }
    // How many callers wait for the lock now.
    int waiting() const { return m_waiting; }

    // Called with the lock released: while others wait for it, one of them takes it before the
    // caller may ask again.
    void letWaitersIn()
    {
        const std::uint64_t taken = m_taken;
        while (m_waiting > 0 && m_taken == taken)
            std::this_thread::yield();
    }

private:
    std::mutex m_mutex;
    std::atomic<int> m_waiting{0};
    std::atomic<std::uint64_t> m_taken{0};
};

} // namespace nolt
