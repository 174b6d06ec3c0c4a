#include "http/http_server.h"
#include "process.h"
#include "server_harness.h"

#include "wire/md5.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace nolt::test {
namespace {

TEST(Program, VersionAndHelp)
{
    Finished version = runServer({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("nolt-server ") + NOLT_PACKAGE_VERSION + "\n");

    Finished help = runServer({"--help"});
    EXPECT_EQ(help.status, 0);
    ASSERT_EQ(help.out.rfind("Usage: nolt-server [options]\n", 0), 0u);
    // Each line reads on its own: every bracket it opens, it closes.
    std::size_t start = 0;
    while (start < help.out.size()) {
        std::size_t end = help.out.find('\n', start);
        std::string line = help.out.substr(start, end - start);
        int round = 0, square = 0, angle = 0;
        for (char c : line) {
            round += c == '(' ? 1 : c == ')' ? -1 : 0;
            square += c == '[' ? 1 : c == ']' ? -1 : 0;
            angle += c == '<' ? 1 : c == '>' ? -1 : 0;
            ASSERT_TRUE(round >= 0 && square >= 0 && angle >= 0) << line;
        }
        EXPECT_TRUE(round == 0 && square == 0 && angle == 0) << line;
        start = end + 1;
    }

    Finished wrong = runServer({"--bogus"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err.rfind("nolt-server: unknown option --bogus\n", 0), 0u);
}

TEST(Program, RefusesAPortThatIsTaken)
{
    Harness h(Harness::testConfig());
    HttpServer first(h.service());
    int port = first.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);

    // Nobody may join the port, not even a socket that asks to share it.
    int intruder = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(intruder, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    ::setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(intruder, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ::close(intruder);

    HttpServer second(h.service());
    EXPECT_EQ(second.bind("127.0.0.1", port), -1);

    Finished program =
        runServer({"--port", std::to_string(port), "--database", (h.dir() / "other.db").string()});
    EXPECT_EQ(program.status, 1);
    EXPECT_EQ(program.err, "nolt-server: cannot listen on 127.0.0.1:" + std::to_string(port) +
                               ": Address already in use\n");
}

TEST(Program, CopiesTheDatabaseWhileServing)
{
    Harness h(Harness::testConfig());
    const std::string db = (h.dir() / "served.db").string();
    const std::string copy = (h.dir() / "copy.db").string();
    ServerProcess server({"--port", "0", "--database", db, "--outbox", (h.dir() / "out.mbox").string()});
    int port = server.waitListening();
    ASSERT_GT(port, 0) << server.err();
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    const std::string base = "/NoltSystem/index.php?access=yes";
    const std::string creds = "&username=op%40example.com&password=" + md5Hex("pw");
    ASSERT_EQ(client.Get(base + "&register=yes" + creds)->body, "yes");
    ASSERT_EQ(client.Get(base + "&addProgram=yes&program=Kept" + creds)->body, "yes");

    Finished copied = runServer({"--database", db, "--backup-database", copy});
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out, "nolt-server: copied " + db + " to " + copy + "\n");
    // Still serving, and the copy is a database of its own.
    EXPECT_EQ(client.Get(base + "&userExists=yes&username=op%40example.com")->body, "yes");
    EXPECT_EQ(server.stop(), 0);
    ServerConfig config = Harness::testConfig();
    config.databasePath = copy;
    Service service(config, std::make_unique<RecordingMailer>());
    RequestInfo info{"127.0.0.1", "localhost", base + "&checkLogin=yes" + creds, ""};
    EXPECT_NE(service.handleTarget(info).body.find("\nprogram=Kept\n"), std::string::npos);

    Finished missing = runServer({"--database", (h.dir() / "none.db").string(), "--backup-database", copy});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("nolt-server: cannot copy the database: ", 0), 0u) << missing.err;
}

} // namespace
} // namespace nolt::test
