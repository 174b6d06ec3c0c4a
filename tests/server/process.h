#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace nolt::test {

// The built nolt-server program run as an operator runs it: its own process, its output
// captured. Output is drained by threads, so a chatty child never blocks on a full pipe.
class ServerProcess
{
public:
    // env: added to (or replacing in) the test's own environment.
    ServerProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
    ~ServerProcess();

    // Waits (generously) for the "listening on" line; answers its port, or -1 if the process ended.
    int waitListening();
    // SIGTERM, then the exit status (or 128 + signal).
    int stop();
    // Waits for the process to end by itself.
    int wait();

    std::string out();
    std::string err();

private:
    void drain(int fd, std::string& into);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_outClosed = false;
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_out, m_err;
    std::thread m_outReader, m_errReader;
};

// Runs to the end: exit status, stdout and stderr.
struct Finished
{
    int status;
    std::string out;
    std::string err;
};
Finished runServer(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

} // namespace nolt::test
