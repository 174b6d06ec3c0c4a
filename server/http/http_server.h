#pragma once

#include "service/service.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace nolt {

// The HTTP front of the service: one path, "/NoltSystem/index.php", taking GET (the query
// carries the command) and form POST (query and body together). Every answer is marked not
// to be cached, since the console relies on the same request reaching the server twice.
class HttpServer final
{
public:
    explicit HttpServer(Service& service);
    ~HttpServer();

    // Binds the address; port 0 lets the system choose. Answers the bound port, or -1.
    int bind(const std::string& address, int port);
    // Why bind() failed, for the operator: e.g. "Address already in use".
    static std::string bindError(const std::string& address, int port);
    // Serves until stop(); blocks.
    bool run();
    void stop();
    bool running() const;

    static constexpr const char* kPath = "/NoltSystem/index.php";

private:
    Service& m_service;
    std::unique_ptr<httplib::Server> m_server;
};

} // namespace nolt
