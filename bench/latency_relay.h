#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nolt::bench {

// A TCP relay on 127.0.0.1 that holds every chunk of data for a fixed time in each direction before passing
// it on, so a loopback server behaves like one across a network (25 ms each way is a 50 ms round trip).
// Loopback only: it listens on 127.0.0.1 and connects only to 127.0.0.1.
class LatencyRelay final
{
public:
    LatencyRelay(int targetPort, std::chrono::milliseconds delay, int listenPort = 0);
    ~LatencyRelay();
    LatencyRelay(const LatencyRelay&) = delete;
    LatencyRelay& operator=(const LatencyRelay&) = delete;

    int port() const { return m_port; }
    bool listening() const { return m_listener >= 0; }

private:
    struct Connection;
    void acceptLoop();

    int m_targetPort;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace nolt::bench
