// nolt-server: the reference server that the Nolt System console talks to.

#include "app/options.h"
#include "http/http_server.h"
#include "service/service.h"
#include "storage/database.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include <sys/stat.h>

int main(int argc, char** argv)
{
    nolt::ParsedOptions options = nolt::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::cerr << "nolt-server: " << options.error << "\n" << nolt::usageText();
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
        if (nolt::databaseKind(config.databasePath) == nolt::DatabaseKind::Sqlite && dbPath.has_parent_path())
            std::filesystem::create_directories(dbPath.parent_path(), ignored);
        nolt::Service service(config);
        nolt::HttpServer server(service);
        int port = server.bind(config.address, config.port);
        if (port < 0) {
            std::cerr << "nolt-server: cannot listen on " << config.address << ":" << config.port << ": "
                      << nolt::HttpServer::bindError(config.address, config.port) << "\n";
            return 1;
        }
        std::thread waiter([&server, signals] {
            int received = 0;
            sigwait(&signals, &received);
            server.stop();
        });
        std::cout << "nolt-server listening on http://" << config.address << ":" << port
                  << nolt::HttpServer::kPath << "?access=yes (database "
                  << nolt::describeDatabase(config.databasePath) << ")" << std::endl;
        bool ok = server.run();
        // run() also ends when the socket fails; wake the waiter so it can be joined.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "nolt-server: " << error.what() << "\n";
        return 1;
    }
}
