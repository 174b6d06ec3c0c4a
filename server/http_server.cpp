#include "http_server.h"

#include <httplib.h>

namespace nolt {

HttpServer::HttpServer(Service& service) : m_service(service), m_server(std::make_unique<httplib::Server>())
{
    int threads = service.config().threads > 0 ? service.config().threads : 8;
    m_server->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    // Headers and body go out in separate writes; without this every answer waits for
    // the peer's delayed acknowledgement (about 40 ms).
    m_server->set_tcp_nodelay(true);
    m_server->set_keep_alive_max_count(100000);
    // Each kept-alive connection holds a pool thread while it idles, and shutdown waits for idle
    // connections: a short idle limit keeps both bounded (a console simply reconnects).
    m_server->set_keep_alive_timeout(5);
    m_server->set_read_timeout(30);
    m_server->set_write_timeout(30);
    m_server->set_payload_max_length(64 * 1024);

    m_server->Get(kPath, [this](const httplib::Request& request, httplib::Response& response) {
        RequestInfo info;
        info.peer = request.remote_addr;
        info.host = request.get_header_value("Host");
        info.target = request.target;
        info.forwardedFor = request.get_header_value("X-Forwarded-For");
        // Our own decoding of the raw query: a repeated name is refused rather than
        // silently resolved, and "+" reads as a blank as in any form query.
        Reply reply = m_service.handleTarget(info);
        response.set_header("Cache-Control", "no-store");
        response.set_content(reply.body, reply.contentType.c_str());
    });
}

HttpServer::~HttpServer()
{
    stop();
}

int HttpServer::bind(const std::string& address, int port)
{
    if (port == 0)
        return m_server->bind_to_any_port(address);
    return m_server->bind_to_port(address, port) ? port : -1;
}

bool HttpServer::run()
{
    return m_server->listen_after_bind();
}

void HttpServer::stop()
{
    if (m_server)
        m_server->stop();
}

bool HttpServer::running() const
{
    return m_server->is_running();
}

} // namespace nolt
