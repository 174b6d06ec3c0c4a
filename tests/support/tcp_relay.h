#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nolt::test {

// A TCP relay on 127.0.0.1 in front of a server on the same host, for what a network does to a request
// that the server itself never does: an answer lost on its way back after the server carried the request
// out, or a connection that is accepted and then never served. Requests always pass; only answers are
// dropped, and only where the test says so.
class TcpRelay final
{
public:
    explicit TcpRelay(int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return m_port; }

    // Asked as each answer begins (the server's first bytes after bytes from the client), with the bytes the
    // client sent since the answer before; true drops it: the client's connection is closed before any byte
    // of the answer reaches it. Set before use.
    void setDropAnswer(std::function<bool(const std::string& request)> decide) { m_drop = std::move(decide); }
    // Asked for each connection (numbered from 0 in the order they come); true leaves it accepted and silent,
    // nothing read or passed on. Set before use.
    void setSilent(std::function<bool(int connection)> decide) { m_silent = std::move(decide); }

    int connections() const { return m_connections; }
    int answersDropped() const { return m_dropped; }

private:
    void acceptLoop();
    void serve(int client, int number);

    int m_targetPort;
    int m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_dropped{0};
    std::function<bool(const std::string&)> m_drop;
    std::function<bool(int)> m_silent;
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace nolt::test
