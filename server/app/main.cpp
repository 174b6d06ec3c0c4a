// nolt-server: the reference server that the Nolt System console talks to.

#include "app/account_commands.h"
#include "app/options.h"
#include "http/http_server.h"
#include "service/service.h"
#include "storage/database.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Each connection is a descriptor, and the front holds any number of them: the soft limit (often
// 1024) would refuse connections long before memory or the connection limit does.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    nolt::ParsedOptions options = nolt::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        // One line that says what is wrong; the forty lines of options would bury it.
        std::cerr << "nolt-server: " << options.error << "\nSee nolt-server --help for every option.\n";
        return 2;
    }
    if (options.showVersion) {
        std::cout << "nolt-server " << NOLT_PACKAGE_VERSION << "\n";
        return 0;
    }
    if (options.showHelp) {
        std::cout << nolt::usageText();
        return 0;
    }
    const nolt::ServerConfig& config = options.config;
    nolt::log::setLevel(config.logLevel);
    if (nolt::isAccountCommand(options)) {
        ::umask(077);
        return nolt::runAccountCommand(options);
    }
    if (!options.backupTo.empty()) {
        ::umask(077);
        try {
            nolt::Database::copy(config.databasePath, options.backupTo);
        } catch (const std::exception& error) {
            std::cerr << "nolt-server: cannot copy the database: " << error.what() << "\n";
            return 1;
        }
        std::cout << "nolt-server: copied " << config.databasePath << " to " << options.backupTo << "\n";
        return 0;
    }
    if (!options.copyFrom.empty()) {
        ::umask(077);
        try {
            nolt::Database from(options.copyFrom);
            nolt::Database to(options.copyTo);
            std::int64_t accounts = nolt::Database::copyRecords(from, to);
            std::cout << "nolt-server: copied " << accounts << " accounts from "
                      << nolt::describeDatabase(options.copyFrom) << " to "
                      << nolt::describeDatabase(options.copyTo) << "\n";
        } catch (const std::exception& error) {
            std::cerr << "nolt-server: cannot copy the records: " << error.what() << "\n";
            return 1;
        }
        return 0;
    }

    // Signals go to one waiting thread, so shutdown runs as ordinary code.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        // The database, its journal and the outbox hold account data and new passwords:
        // everything the server creates is for its owner only.
        ::umask(077);
        std::error_code ignored;
        std::filesystem::path dbPath(config.databasePath);
        const bool sqlite = nolt::databaseKind(config.databasePath) == nolt::DatabaseKind::Sqlite;
        const bool newDatabase = sqlite && !std::filesystem::exists(dbPath);
        if (sqlite && dbPath.has_parent_path())
            std::filesystem::create_directories(dbPath.parent_path(), ignored);
        auto service = std::make_unique<nolt::Service>(config);
        raiseDescriptorLimit();
        nolt::Service* target = service.get();
        auto server = std::make_unique<nolt::HttpServer>(
            config,
            nolt::HttpServer::Handler{
                [target](const nolt::RequestInfo& request) { return target->handleTarget(request); },
                [target](const nolt::RequestInfo& request) { return target->answerAtOnce(request); }});
        int port = server->bind(config.address, config.port);
        if (port < 0) {
            std::cerr << "nolt-server: cannot listen on " << config.address << ":" << config.port << ": "
                      << nolt::HttpServer::bindError(config.address, config.port) << "\n";
            // A server that never served leaves behind no database it made: the next start, on a free
            // port or with the right path, begins as if this one had not happened.
            server.reset();
            service.reset();
            if (newDatabase) {
                for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                    std::filesystem::remove(config.databasePath + suffix, ignored);
            }
            return 1;
        }
        std::thread waiter([&server, signals] {
            int received = 0;
            sigwait(&signals, &received);
            server->stop();
        });
        std::cout << "nolt-server listening on http://" << config.address << ":" << port
                  << nolt::HttpServer::kPath << "?access=yes (database "
                  << nolt::describeDatabase(config.databasePath) << ")" << std::endl;
        bool ok = server->run();
        // run() also ends when the socket fails; wake the waiter so it can be joined.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "nolt-server: " << error.what() << "\n";
        return 1;
    }
}
