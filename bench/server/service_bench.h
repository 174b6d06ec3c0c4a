// A service without its HTTP front, in a folder of its own that goes with it: for the benchmarks that
// measure commands rather than the wire.
// NOLT_BENCH_DATABASE: an empty PostgreSQL database to measure instead of a new SQLite file.
#pragma once

#include "service/service.h"
#include "wire/log.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace nolt::bench {

class ServiceBench
{
public:
    // Logins are cheap and no per-address limit slows the figures; `adjust` sets what the benchmark is about.
    ServiceBench(const std::string& kind, const std::string& name,
                 const std::function<void(ServerConfig&)>& adjust = {})
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("nolt-" + kind + "-bench-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(m_dir);
        log::setLevel(LogLevel::Warning);
        ServerConfig config;
        config.hashCost = HashCost::Minimum;
        config.loginFailures = config.openRequests = config.keyChecks = config.accountFailures = 0;
        const char* database = std::getenv("NOLT_BENCH_DATABASE");
        config.databasePath = database && *database ? database : (m_dir / (name + ".db")).string();
        config.outboxPath = (m_dir / "outbox.mbox").string();
        if (adjust)
            adjust(config);
        service = std::make_unique<Service>(config);
    }
    ~ServiceBench()
    {
        service.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    ServiceBench(const ServiceBench&) = delete;
    ServiceBench& operator=(const ServiceBench&) = delete;

    std::string call(const std::string& query, const std::string& peer = "127.0.0.1")
    {
        RequestInfo info;
        info.peer = peer;
        info.target = "/NoltSystem/index.php?access=yes" + query;
        return service->handleTarget(info).body;
    }
    // The request reads the form in place: it lives as long as the call.
    std::string post(const std::string& form)
    {
        RequestInfo info;
        info.peer = "127.0.0.1";
        info.target = "/NoltSystem/index.php?access=yes";
        info.post = true;
        info.form = form;
        return service->handleTarget(info).body;
    }

    std::unique_ptr<Service> service;

private:
    std::filesystem::path m_dir;
};

} // namespace nolt::bench
