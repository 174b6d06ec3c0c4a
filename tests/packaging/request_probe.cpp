// request_probe: an HTTP proxy that answers every request itself, as a Nolt server would answer
// "getServerDetails". Pointing a program's http_proxy here shows the first requests it makes, whatever
// address it was built to call. Prints the port it listens on, then one line per request (its request
// line), and serves until it is killed or nothing arrives for a long while.
#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kIdleLimitMs = 300000;

const char kBody[] = "yes\n[SERVER]\nserverName=Package Test\nallowRegistrations=yes\nconnectPassword=\n";

std::string readHead(int fd)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

} // namespace

int main()
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("request_probe");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    for (;;) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, kIdleLimitMs) <= 0)
            return 1;
        int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        const std::string head = readHead(connection);
        std::printf("%s\n", head.substr(0, head.find("\r\n")).c_str());
        std::fflush(stdout);
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
            std::to_string(std::strlen(kBody)) + "\r\nConnection: close\r\n\r\n" + kBody;
        ssize_t ignored = ::write(connection, answer.data(), answer.size());
        (void)ignored;
        ::close(connection);
    }
}
