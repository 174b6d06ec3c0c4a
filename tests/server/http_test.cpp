#include "server_harness.h"

#include "http/http_server.h"
#include "wire/backup_file.h"
#include "wire/md5.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace nolt::test {
namespace {

// The real HTTP front on loopback, port chosen by the system.
class OverHttp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_http = std::make_unique<HttpServer>(h.service());
        m_port = m_http->bind("127.0.0.1", 0);
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_http->run(); });
        while (!m_http->running())
            std::this_thread::yield();
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
        m_client->set_keep_alive(true);
        m_client->set_url_encode(false); // targets here are already encoded, as the console sends them
    }
    void TearDown() override
    {
        m_client.reset();
        m_http->stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    httplib::Result get(const std::string& target) { return m_client->Get(target.c_str()); }

    Harness h{Harness::testConfig()};
    std::unique_ptr<HttpServer> m_http;
    std::thread m_thread;
    int m_port = 0;
    std::unique_ptr<httplib::Client> m_client;
};

TEST_F(OverHttp, ConsoleRequestsGetFreshAnswers)
{
    const std::string base = "/NoltSystem/index.php?access=yes";
    const std::string creds = "&username=me%40example.com&password=" + md5Hex("pw");
    auto reg = get(base + "&register=yes" + creds);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->status, 200);
    EXPECT_EQ(reg->body, "yes");
    EXPECT_EQ(reg->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(reg->get_header_value("Content-Type"), "text/plain; charset=utf-8");

    // "%2B" is a plus sign, "+" a blank, as in any form query.
    ASSERT_EQ(get(base + "&addProgram=yes&program=C%2B%2B+Tool" + creds)->body, "yes");
    auto login = get(base + "&checkLogin=yes" + creds);
    EXPECT_EQ(login->body,
              "yes\n[SERVER]\nserverMessage=Hello~|~there\nversion=3.5\n[PROGRAMS]\nprogram=C++ Tool\n");

    EXPECT_EQ(get(base + "&addProgram=yes&program=X&program=Y" + creds)->body, "no");
    EXPECT_EQ(get("/NoltSystem/other.php?access=yes&getServerDetails=yes")->status, 404);

    auto backup = get(base + "&backup=download&version=3.5&backuppassword=" + creds);
    EXPECT_EQ(backup->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_NE(
        decodeBackup(backup->body).find("serverURL=http://127.0.0.1:" + std::to_string(m_port) + base + "\n"),
        std::string::npos);
}

// A backup leaves in pieces encoded while they are sent; the pieces add up to the file the
// server makes whole, its Content-Length is exact, and the connection serves the next request.
TEST_F(OverHttp, LargeBackupLeavesInPiecesThatMakeTheWholeFile)
{
    h.seed();
    // Over 1 MB of file: several pieces.
    ASSERT_EQ(h.call("&saveClientNotes=yes&programID=1&clientID=1&newNotes=" + std::string(600 * 1024, 'n') +
                     "~%7C~" + std::string(100, 'm')),
              "yes");
    const std::string query = "&backup=download&version=3.5&backuppassword=pw";
    const std::string whole = h.call(query);
    ASSERT_GT(whole.size(), 1000000u);

    auto sent = get("/NoltSystem/index.php?access=yes" + query + "&username=" + enc(h.user()) +
                    "&password=" + md5Hex(h.password()));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->get_header_value("Content-Length"), std::to_string(sent->body.size()));
    EXPECT_EQ(sent->get_header_value("Content-Type"), "application/octet-stream");
    // The same file but for the lines that name the moment and the address it was asked at.
    auto withoutRequestLines = [](const std::string& file) {
        std::string plain = decodeBackup(file);
        for (const char* key : {"\ndate=", "\nserverURL="}) {
            std::size_t at = plain.find(key);
            EXPECT_NE(at, std::string::npos);
            plain.erase(at, plain.find('\n', at + 1) - at);
        }
        return plain;
    };
    EXPECT_EQ(withoutRequestLines(sent->body), withoutRequestLines(whole));
    EXPECT_EQ(sent->body.substr(sent->body.size() - 2), "\r\n");
    EXPECT_EQ(get("/NoltSystem/index.php?access=yes&getServerDetails=yes")->body.substr(0, 3), "yes");
}

} // namespace
} // namespace nolt::test
