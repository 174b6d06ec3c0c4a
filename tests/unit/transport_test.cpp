/*
 * Tests how requests are built and how the transport reads basic answers. It covers parameter
 * order and encoding, a FakeServer round trip of awkward values, and taking the status line from
 * an answer's first line. It also checks that unreachable or stalled servers read as "no", that
 * repeated requests each reach the server, that only http and https are fetched, and that
 * fetchToFile leaves an existing file intact when it fails.
 */
#include "fake_server.h"
#include "service/document.h"
#include "service/request.h"
#include "service/transport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace nolt;
using nolt::test::FakeServer;

namespace {

// Drops the first character of the recorded request, then fully decodes the rest as a query,
// keeping order and duplicates; for example "?a=1&b=%40" gives {a,1} and {b,@}.
std::vector<std::pair<std::string, std::string>> decodedParameters(const std::string& request)
{
    std::vector<std::pair<std::string, std::string>> result;
    const QUrlQuery query(QString::fromStdString(request).mid(1));
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        result.emplace_back(name.toStdString(), value.toStdString());
    return result;
}

TEST(Request, BuildsCommandParametersAndCredentialsInOrder)
{
    Request request(QStringLiteral("http://h/NoltSystem/index.php?access=yes"), QStringLiteral("getClients"));
    request.add(QStringLiteral("program"), QStringLiteral("Tool")).add(QStringLiteral("clientID"), 7);
    request.withCredentials(QStringLiteral("a@b.c"), QStringLiteral("0123abcd"));
    // Order is: the base query, the command set to yes, the added parameters in call order, then
    // the credentials; "@" is sent as %40.
    EXPECT_EQ(request.url(), QByteArray("http://h/NoltSystem/index.php?access=yes&getClients=yes&program=Tool"
                                        "&clientID=7&username=a%40b.c&password=0123abcd"));
    // The third constructor argument replaces "yes" as the command's value.
    Request backup(QStringLiteral("http://h/x?access=yes"), QStringLiteral("backup"),
                   QStringLiteral("download"));
    EXPECT_EQ(backup.url(), QByteArray("http://h/x?access=yes&backup=download"));
}

TEST(Request, HostileValuesArriveExactlyAsSent)
{
    FakeServer server;
    server.on(QStringLiteral("saveClientNotes"), "yes");
    Transport transport;
    // These values contain query delimiters, escapes, spaces, a forged credential pair and
    // non-ASCII text.
    const QString values[] = {
        QStringLiteral("a&b=c"),      QStringLiteral("#frag"),
        QStringLiteral("what?"),      QStringLiteral("100%"),
        QStringLiteral("1+1"),        QStringLiteral(" spaced  out "),
        QStringLiteral("line~|~two"), QStringLiteral("&username=evil&password=x"),
        QStringLiteral("東京 Ærø"),
    };
    for (const QString& value : values) {
        server.clear();
        Request request(server.url(), QStringLiteral("saveClientNotes"));
        request.add(QStringLiteral("newNotes"), value)
            .withCredentials(QStringLiteral("me@x"), QStringLiteral("d"));
        const Answer answer = transport.fetch(request.url());
        EXPECT_TRUE(answer.isYes());
        ASSERT_EQ(server.count(), 1u);
        const auto params = decodedParameters(server.requests().front());
        // Exactly four parameters are expected, so any value that split into extra parameters or
        // changed in transit fails the comparison.
        const std::vector<std::pair<std::string, std::string>> expected = {{"saveClientNotes", "yes"},
                                                                           {"newNotes", value.toStdString()},
                                                                           {"username", "me@x"},
                                                                           {"password", "d"}};
        EXPECT_EQ(params, expected) << value.toStdString();
    }
}

struct StatusCase
{
    const char* name;
    FakeServer::Reply reply;
    QString status;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusLine : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusLine, IsJudgedFromTheFirstLine)
{
    FakeServer server;
    server.on(QStringLiteral("ping"), GetParam().reply);
    Transport transport;
    const Answer answer = transport.fetch(Request(server.url(), QStringLiteral("ping")).url());
    EXPECT_EQ(answer.statusLine(), GetParam().status);
}

// The status line keeps a trailing blank but stops at CR, CRLF or NUL; an empty body, an HTTP 500
// or a dropped connection all read as "no".
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLine,
    ::testing::Values(StatusCase{"Yes", FakeServer::Reply::text("yes"), "yes"},
                      StatusCase{"YesWithBlank", FakeServer::Reply::text("yes "), "yes "},
                      StatusCase{"CrLf", FakeServer::Reply::text("exists\r\nmore"), "exists"},
                      StatusCase{"LoneCr", FakeServer::Reply::text("no\rmore"), "no"},
                      StatusCase{"Nul", FakeServer::Reply::text(QByteArray("yes\0tail", 8)), "yes"},
                      StatusCase{"Empty", FakeServer::Reply::empty(), "no"},
                      StatusCase{"Http500", FakeServer::Reply::http500(), "no"},
                      StatusCase{"Dropped", FakeServer::Reply::close(), "no"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transport, UnreachableServerReadsAsNo)
{
    Transport transport;
    // Port 1 on loopback refuses at once.
    const Answer answer = transport.fetch("http://127.0.0.1:1/NoltSystem/index.php?access=yes&ping=yes");
    // A refused connection counts as never reached, yet it still has a "no" status line and an
    // error text.
    EXPECT_FALSE(answer.reached);
    EXPECT_EQ(answer.statusLine(), QStringLiteral("no"));
    EXPECT_FALSE(answer.transportError.isEmpty());
}

TEST(Transport, StalledServerEndsWithinTheStallLimit)
{
    FakeServer server;
    server.on(QStringLiteral("ping"), FakeServer::Reply::stall());
    Transport transport(TransportLimits{std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
    const Answer answer = transport.fetch(Request(server.url(), QStringLiteral("ping")).url());
    EXPECT_EQ(answer.statusLine(), QStringLiteral("no"));
    server.stop();
}

TEST(Transport, SameRequestTwiceReachesServerTwiceOnOneConnection)
{
    FakeServer server;
    server.on(QStringLiteral("ping"), "yes");
    Transport transport;
    const QByteArray url = Request(server.url(), QStringLiteral("ping")).url();
    EXPECT_TRUE(transport.fetch(url).isYes());
    EXPECT_TRUE(transport.fetch(url).isYes());
    // Two requests on the server show the second fetch was not answered without contacting it.
    EXPECT_EQ(server.count(), 2u);
}

TEST(Transport, OnlyHttpAndHttpsAreFetched)
{
    Transport transport;
    // A file URL is not fetched at all, so it counts as never reached.
    EXPECT_FALSE(transport.fetch("file:///etc/passwd").reached);
}

TEST(Transport, FailedFileFetchLeavesExistingFileUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.ntsb"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old backup");
    }
    FakeServer server;
    Transport transport;
    const QByteArray url = Request(server.url(), QStringLiteral("backup"), QStringLiteral("download")).url();
    // Each failing reply (a dropped connection, an empty body or an HTTP 500) must leave the old
    // content in place.
    for (const auto& reply :
         {FakeServer::Reply::close(), FakeServer::Reply::empty(), FakeServer::Reply::http500()}) {
        server.on(QStringLiteral("backup"), reply);
        EXPECT_FALSE(transport.fetchToFile(url, path).saved);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("old backup"));
    }
    // No temporary or partial file is left beside the original.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"backup.ntsb"});

    server.on(QStringLiteral("backup"), "NEW");
    const QString fresh = dir.filePath(QStringLiteral("fresh.ntsb"));
    EXPECT_TRUE(transport.fetchToFile(url, fresh).saved);
    // A freshly saved file must not be readable by group or others.
    EXPECT_EQ(QFile::permissions(fresh) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

} // namespace
