#pragma once

#include "wire/config.h"
#include "wire/reply.h"
#include "wire/request.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nolt {

// The HTTP front of the service: one path, "/NoltSystem/index.php", taking GET (the query
// carries the command) and form POST (query and body together). Every answer is marked not
// to be cached, since the console relies on the same request reaching the server twice.
//
// A few I/O threads hold every connection; a request is looked at only once it is whole, so a slow
// client costs a socket and the bytes it sent, never a worker. A quick request is answered on the
// I/O thread that read it; any other goes to the command workers, so that a long one (a batch, a
// backup, a password hash) never holds up the connections that thread serves.
class HttpServer final
{
public:
    struct Handler
    {
        // Runs a request on a worker.
        std::function<Reply(const RequestInfo&)> run;
        // Where given, tried first on the I/O thread: answers a request whose work is short and waits
        // for nothing (no lock held elsewhere, no hash, no sync, no other server), and declines any
        // other with nullopt, having done nothing that run() would not do again.
        std::function<std::optional<Reply>(const RequestInfo&)> atOnce = {};
    };

    HttpServer(const ServerConfig& config, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the address; port 0 lets the system choose. Answers the bound port, or -1.
    int bind(const std::string& address, int port);
    // Why bind() failed, for the operator: e.g. "Address already in use".
    static std::string bindError(const std::string& address, int port);
    // Serves until stop(); blocks.
    bool run();
    void stop();
    bool running() const;

    static constexpr const char* kPath = "/NoltSystem/index.php";

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The one place that says which methods reach the commands: GET for the published protocol,
// POST for its second form, whose bodies keep secrets and texts out of request lines.
bool allowedMethod(std::string_view method);

} // namespace nolt
