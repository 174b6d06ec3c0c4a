#include "common/session.h"
#include "fake_server.h"
#include "service/service_client.h"
#include "service/transport.h"

#include <gtest/gtest.h>

using namespace nolt;
using nolt::test::FakeServer;

namespace {

const std::string kPrefix = "/NoltSystem/index.php?access=yes";
const std::string kCredentials = "&username=me%40x.org&password=0123abcd";

struct Client
{
    FakeServer server;
    Transport transport;
    Session session;
    ServiceClient client{session, [this](const HttpRequest& request) { return transport.fetch(request); }};

    explicit Client(int protocol)
    {
        session.serverUrl = server.url();
        session.accountName = QStringLiteral("me@x.org");
        session.passwordDigest = QStringLiteral("0123abcd");
        session.protocol = protocol;
        session.protocolServerUrl = server.url();
    }
};

// The same command in both forms: the GET form appends it to the server URL, the POST form's body is that
// text exactly, and the URL stays the server's.
TEST(ServiceClient, SendsTheGetFormOrThePostFormOfTheSameCommand)
{
    const std::string form =
        "saveClientNotes=yes&newNotes=a%26b%3Dc%20~%7C~%0A%E6%9D%B1&programID=3&clientID=7" + kCredentials;
    for (const int protocol : {1, 2}) {
        Client c(protocol);
        c.server.on(QStringLiteral("saveClientNotes"), "yes");
        EXPECT_TRUE(
            c.client.send(cmd::saveClientNotes, {QStringLiteral("a&b=c ~|~\n東"), 3, qint64(7)}).isYes());
        const auto exchanges = c.server.exchanges();
        ASSERT_EQ(exchanges.size(), 1u);
        if (protocol == 1) {
            EXPECT_EQ(exchanges[0].method, "GET");
            EXPECT_EQ(exchanges[0].target, kPrefix + "&" + form);
            EXPECT_EQ(exchanges[0].body, "");
        } else {
            EXPECT_EQ(exchanges[0].method, "POST");
            EXPECT_EQ(exchanges[0].target, kPrefix);
            EXPECT_EQ(exchanges[0].body, form);
            EXPECT_EQ(exchanges[0].contentType, "application/x-www-form-urlencoded");
        }
        EXPECT_EQ(c.server.requests(), std::vector<std::string>{"&" + form}) << protocol;
    }
}

// Protocol 2 holds for the server URL that announced it only; the details themselves always go as GET,
// and the open commands carry no credentials in either form.
TEST(ServiceClient, PostsOnlyToTheServerThatAnnouncedProtocol2)
{
    Client c(2);
    c.server.on(QStringLiteral("getServerDetails"), "[SERVER]\nserverName=S");
    c.client.serverDetails(c.server.url());
    c.client.send(cmd::userExists, {QStringLiteral("a@b")});
    c.session.serverUrl = c.server.url() + QStringLiteral("&other=1");
    c.client.send(cmd::deleteAccount);
    const auto exchanges = c.server.exchanges();
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_EQ(exchanges[0].method + " " + exchanges[0].target, "GET " + kPrefix + "&getServerDetails=yes");
    EXPECT_EQ(exchanges[1].method + " " + exchanges[1].target + " " + exchanges[1].body,
              "POST " + kPrefix + " userExists=yes&username=a%40b");
    EXPECT_EQ(exchanges[2].method + " " + exchanges[2].target,
              "GET " + kPrefix + "&other=1&deleteAccount=yes" + kCredentials);
}

TEST(ServiceClient, BatchCarriesEachItemEncodedWithTheCredentialsOnceAndReadsItsAnswers)
{
    Client c(2);
    c.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::text("yes"));
    c.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::text("no\n"));
    c.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::empty());
    QList<QByteArray> items;
    for (const char* to : {"a@x", "b&c@x", "d@x"})
        items.append(c.client.batchItem(cmd::sendMail, {QStringLiteral("me@x"), QString::fromLatin1(to),
                                                        QStringLiteral("Hi"), QStringLiteral("1%"), 7, 3}));
    EXPECT_EQ(items[1], "sendMail=yes&mailFrom=me%40x&mailTo=b%26c%40x&mailSubject=Hi&mailMessage=1%25"
                        "&clientID=7&programID=3");
    const ServiceClient::BatchAnswer answer = c.client.sendBatch(items);

    const auto exchanges = c.server.exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].method, "POST");
    EXPECT_EQ(
        exchanges[0].body,
        "batch=yes&items=3"
        "&item1=sendMail%3Dyes%26mailFrom%3Dme%2540x%26mailTo%3Da%2540x%26mailSubject%3DHi%26mailMessage%"
        "3D1%2525%26clientID%3D7%26programID%3D3"
        "&item2=sendMail%3Dyes%26mailFrom%3Dme%2540x%26mailTo%3Db%2526c%2540x%26mailSubject%3DHi%"
        "26mailMessage%3D1%2525%26clientID%3D7%26programID%3D3"
        "&item3=sendMail%3Dyes%26mailFrom%3Dme%2540x%26mailTo%3Dd%2540x%26mailSubject%3DHi%26mailMessage%"
        "3D1%2525%26clientID%3D7%26programID%3D3" +
            kCredentials);
    ASSERT_EQ(answer.items.size(), 3u);
    EXPECT_EQ(answer.items[0], QByteArray("yes"));
    EXPECT_EQ(answer.items[1], QByteArray("no\n"));
    EXPECT_EQ(answer.items[2], QByteArray());
}

TEST(ServiceClient, BatchAnswerIsReadItemByItemAndAnythingUnreadableIsNoAnswer)
{
    using Items = std::vector<std::optional<QByteArray>>;
    struct Case
    {
        const char* name;
        QByteArray body;
        Items expected;
    };
    const std::optional<QByteArray> none;
    const Case cases[] = {
        {"three answers", "yes\n3\nyes\n3\nno\n\n0\n\n", {"yes", "no\n", ""}},
        {"an answer holding line ends", "yes\n7\nyes\nno\n\n2\nok\n1\nx\n", {"yes\nno\n", "ok", "x"}},
        {"refused as a whole", "no", {none, none, none}},
        {"cut short", "yes\n3\nyes\n5\nno", {"yes", none, none}},
        {"length past the end", "yes\n3\nyes\n2\nok\n9\nx\n", {"yes", "ok", none}},
        {"no line end after an answer", "yes\n3\nyesno\n", {none, none, none}},
        {"a length that is no number", "yes\n3\nyes\n+2\nok\n1\nx\n", {"yes", none, none}},
        {"empty", "", {none, none, none}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceClient::readBatchAnswer(c.body, 3), c.expected) << c.name;
}

TEST(ServiceClient, BatchesKeepOrderWithinTheItemAndByteLimits)
{
    const QList<QByteArray> small(1201, QByteArray("getClientData=yes&client=A&program=P"));
    EXPECT_EQ(ServiceClient::batchEnds(small), (QList<qsizetype>{500, 1000, 1201}));

    // 1.5 MiB that stays 1.5 MiB encoded, and 1 MiB that triples: each batch stays under 4 MiB.
    const QList<QByteArray> big{QByteArray(1536 * 1024, 'a'), QByteArray(1536 * 1024, 'a'),
                                QByteArray(1024 * 1024, '&'), QByteArray(10, 'a'),
                                QByteArray(5 * 1024 * 1024, 'a')};
    EXPECT_EQ(ServiceClient::batchEnds(big), (QList<qsizetype>{2, 4, 5}));
    EXPECT_TRUE(ServiceClient::batchEnds({}).isEmpty());
}

TEST(Transport, PostsABodyOfAnySizeExactly)
{
    FakeServer server;
    server.on(QStringLiteral("saveTemplate"), "yes");
    Transport transport;
    QByteArray body = "saveTemplate=yes&newTemplate=";
    body += QByteArray(1024 * 1024, 'x');
    body += "&templateID=1";
    EXPECT_TRUE(transport.fetch(HttpRequest::postForm(server.url().toUtf8(), body)).isYes());
    const auto exchanges = server.exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].method, "POST");
    EXPECT_EQ(exchanges[0].body, body.toStdString());
}

} // namespace
