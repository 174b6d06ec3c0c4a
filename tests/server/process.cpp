#include "process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nolt::test {
namespace {

int exitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env)
{
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env)
        merged[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : merged)
        envText.push_back(name + "=" + value);

    std::vector<std::string> argText{NOLT_SERVER_BINARY};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argText[0]);
    m_outReader = std::thread([this, fd = outPipe[0]] {
        drain(fd, m_out);
        std::lock_guard lock(m_mutex);
        m_outClosed = true;
        m_changed.notify_all();
    });
    m_errReader = std::thread([this, fd = errPipe[0]] { drain(fd, m_err); });
}

ServerProcess::~ServerProcess()
{
    if (m_status < 0 && m_pid > 0)
        stop();
    if (m_outReader.joinable())
        m_outReader.join();
    if (m_errReader.joinable())
        m_errReader.join();
}

void ServerProcess::drain(int fd, std::string& into)
{
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(m_mutex);
        into.append(buffer, static_cast<std::size_t>(n));
        m_changed.notify_all();
    }
    ::close(fd);
}

int ServerProcess::waitListening()
{
    static const std::regex listening(R"(listening on http://[^:]+:(\d+)/)");
    std::unique_lock lock(m_mutex);
    std::smatch match;
    bool seen = m_changed.wait_for(lock, std::chrono::seconds(60),
                                   [&] { return std::regex_search(m_out, match, listening) || m_outClosed; });
    if (!seen || match.empty())
        return -1;
    return std::stoi(match[1]);
}

int ServerProcess::wait()
{
    if (m_status < 0) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_status = exitCode(status);
        if (m_outReader.joinable())
            m_outReader.join();
        if (m_errReader.joinable())
            m_errReader.join();
    }
    return m_status;
}

int ServerProcess::stop()
{
    if (m_status < 0)
        ::kill(m_pid, SIGTERM);
    return wait();
}

std::string ServerProcess::out()
{
    std::lock_guard lock(m_mutex);
    return m_out;
}

std::string ServerProcess::err()
{
    std::lock_guard lock(m_mutex);
    return m_err;
}

Finished runServer(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    ServerProcess process(args, env);
    int status = process.wait();
    return Finished{status, process.out(), process.err()};
}

} // namespace nolt::test
