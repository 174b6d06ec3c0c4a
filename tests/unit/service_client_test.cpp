/*
 * Tests how ServiceClient turns commands into HTTP requests and how it retries, plus Transport
 * posting a large body. Client wires a ServiceClient to a real Transport against a FakeServer and
 * records what arrives. ScriptedExchange replaces the transport with canned Answers and records
 * every request and retry pause. At protocol 1 commands go as GET; at protocol 2 they go as POST
 * form bodies, writes carry a requestID, and lost writes are retried. Batches wrap encoded items
 * in one request.
 */
#include "common/session.h"
#include "fake_server.h"
#include "service/service_client.h"
#include "service/transport.h"

#include <QRegularExpression>

#include <deque>

#include <gtest/gtest.h>

using namespace nolt;
using nolt::test::FakeServer;

namespace {

// The path and query of the fake server's URL, which every GET target in these tests starts with.
const std::string kPrefix = "/NoltSystem/index.php?access=yes";
// The credentials come last, with '@' encoded as %40; the password is the passwordDigest set in
// Client.
const std::string kCredentials = "&username=me%40x.org&password=0123abcd";

// Members are built in declaration order, so server and transport exist before the client whose
// fetch lambda uses transport.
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
        // protocolServerUrl equal to serverUrl makes the protocol apply to this server; the second
        // test changes that.
        session.protocolServerUrl = server.url();
    }
};

// The same command in both forms: the GET form appends it to the server URL, the POST form's body is that
// text exactly, and the URL stays the server's.
TEST(ServiceClient, SendsTheGetFormOrThePostFormOfTheSameCommand)
{
    // '&', '=', space, '|', line feed and non-ASCII are percent-encoded, and '~' stays. The
    // arguments give notes, programID 3 and clientID 7, in that order.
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
            // A write to a server of protocol 2 carries its request identifier before the credentials.
            const std::string id = c.server.requestIds().at(0);
            // 22 characters from letters, digits, '-' and '_'.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}$"))
                            .match(QString::fromStdString(id))
                            .hasMatch())
                << id;
            EXPECT_EQ(exchanges[0].method, "POST");
            EXPECT_EQ(exchanges[0].target, kPrefix);
            EXPECT_EQ(exchanges[0].body,
                      form.substr(0, form.find("&username=")) + "&requestID=" + id + kCredentials);
            EXPECT_EQ(exchanges[0].contentType, "application/x-www-form-urlencoded");
        }
        // requests() records the command text without the prefix or identifier, so both protocols
        // record the same string.
        EXPECT_EQ(c.server.requests(), std::vector<std::string>{"&" + form}) << protocol;
    }
}

// Protocol 2 holds for the server URL that announced it only; the details themselves always go as GET,
// and the open commands carry no credentials in either form.
TEST(ServiceClient, PostsOnlyToTheServerThatAnnouncedProtocol2)
{
    Client c(2);
    c.server.on(QStringLiteral("getServerDetails"), "[SERVER]\nserverName=S");
    // Server details go as GET even at protocol 2.
    c.client.serverDetails(c.server.url());
    // userExists is an open command, so it is POSTed with no credentials.
    c.client.send(cmd::userExists, {QStringLiteral("a@b")});
    // Once serverUrl differs from protocolServerUrl, the next command goes as GET with
    // credentials.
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
    // The queued replies answer the batch's sendMail items in order.
    c.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::text("yes"));
    c.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::text("no\n"));
    c.server.queue(QStringLiteral("sendMail"), FakeServer::Reply::empty());
    QList<QByteArray> items;
    // batchItem encodes one command without credentials; at protocol 2 a write item also carries
    // its own requestID.
    for (const char* to : {"a@x", "b&c@x", "d@x"})
        items.append(c.client.batchItem(cmd::sendMail, {QStringLiteral("me@x"), QString::fromLatin1(to),
                                                        QStringLiteral("Hi"), QStringLiteral("1%"), 7, 3}));
    // Each item a write of its own, with its own identifier; the batch has one too.
    const QByteArray id1 = items[1].mid(items[1].indexOf("&requestID=") + 11);
    EXPECT_EQ(items[1], "sendMail=yes&mailFrom=me%40x&mailTo=b%26c%40x&mailSubject=Hi&mailMessage=1%25"
                        "&clientID=7&programID=3&requestID=" +
                            id1);
    const ServiceClient::BatchAnswer answer = c.client.sendBatch(items);

    const auto exchanges = c.server.exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].method, "POST");
    const auto ids = c.server.requestIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1], id1.toStdString());
    EXPECT_TRUE(ids[0] != ids[1] && ids[1] != ids[2] && ids[0].size() == 22u);
    // Each item is percent-encoded again inside the batch body: '=' becomes %3D, '&' %26, and '%'
    // %25. So "b&c" goes from b%26c to b%2526c, and "%40" to %2540.
    const auto item = [&](int i) {
        return "sendMail%3Dyes%26mailFrom%3Dme%2540x%26mailTo%3D" +
               std::string(i == 1 ? "b%2526c"
                           : i    ? "d"
                                  : "a") +
               "%2540x%26mailSubject%3DHi%26mailMessage%3D1%2525%26clientID%3D7%26programID%3D3%26requestID%"
               "3D" +
               ids[std::size_t(i)];
    };
    ASSERT_EQ(c.server.batchIds().size(), 1u);
    // The body gives the item count, the items numbered from 1, the batch's own requestID, and
    // then the credentials once.
    EXPECT_EQ(exchanges[0].body, "batch=yes&items=3&item1=" + item(0) + "&item2=" + item(1) + "&item3=" +
                                     item(2) + "&requestID=" + c.server.batchIds()[0] + kCredentials);
    ASSERT_EQ(answer.items.size(), 3u);
    // The empty third reply gives an empty item answer, not a missing one.
    EXPECT_EQ(answer.items[0], QByteArray("yes"));
    EXPECT_EQ(answer.items[1], QByteArray("no\n"));
    EXPECT_EQ(answer.items[2], QByteArray());
}

// A scripted exchange: answers in turn, every request recorded.
struct ScriptedExchange
{
    Session session;
    std::vector<HttpRequest> sent;
    std::deque<Answer> answers;
    std::vector<std::chrono::milliseconds> pauses;
    bool cancelPause = false;
    // The last answer is never popped, so a single scripted answer repeats for every later try.
    ServiceClient client{session, [this](const HttpRequest& request) {
                             sent.push_back(request);
                             Answer answer = answers.front();
                             if (answers.size() > 1)
                                 answers.pop_front();
                             return answer;
                         }};

    explicit ScriptedExchange(int protocol,
                              std::chrono::milliseconds budget = std::chrono::milliseconds(60000))
    {
        session.serverUrl = QStringLiteral("http://127.0.0.1:1/NoltSystem/index.php?access=yes");
        session.protocolServerUrl = session.serverUrl;
        session.protocol = protocol;
        ServiceClient::Retries retries;
        retries.budget = budget;
        // Nothing really waits: each delay is recorded, and returning false (when cancelPause is
        // set) cancels the retries.
        retries.pause = [this](std::chrono::milliseconds delay) {
            pauses.push_back(delay);
            return !cancelPause;
        };
        client.setRetries(std::move(retries));
    }
    static Answer yes()
    {
        Answer answer;
        answer.reached = true;
        answer.httpStatus = 200;
        answer.body = "yes";
        // requestSent marks that the request left the client.
        answer.requestSent = true;
        return answer;
    }
    // The default is a request that was sent but whose answer never came back, which makes the
    // answer lost.
    static Answer lost(TransportFailure failure = TransportFailure::Unreachable, bool requestSent = true)
    {
        Answer answer;
        answer.failure = failure;
        answer.requestSent = requestSent;
        return answer;
    }
};

// A protocol-2 write whose answer is lost is asked again with the same body (and so the same identifier):
// at once, then after 1 s and 4 s; the server's answer is what counts, and only when every try is lost is
// the answer lost. Nothing else is asked again.
TEST(ServiceClient, LostAnswerOfAWriteIsAskedAgainWithTheSameIdentifier)
{
    using std::chrono::milliseconds;
    using Pauses = std::vector<milliseconds>;
    struct Case
    {
        const char* name;
        int protocol;
        bool writes;
        std::vector<Answer> answers;
        size_t tries;
        Pauses pauses;
        bool lost;
        std::chrono::milliseconds budget = milliseconds(60000);
    };
    using E = ScriptedExchange;
    // Traces: a lost write is retried at once, then after 1000 ms, then after 4000 ms, four tries
    // in all. The third-try case stops after one pause. A 500 ms budget allows only the immediate
    // retry. A request that never left, a cancel, a read and protocol 1 each get one try only.
    const Case cases[] = {
        {"answered at the third try",
         2,
         true,
         {E::lost(), E::lost(TransportFailure::Timeout), E::yes()},
         3,
         Pauses{milliseconds(1000)},
         false},
        {"every try lost", 2, true, {E::lost()}, 4, Pauses{milliseconds(1000), milliseconds(4000)}, true},
        {"cancelled: no further try",
         2,
         true,
         {E::lost(TransportFailure::Cancelled, false)},
         1,
         Pauses{},
         true},
        {"nothing sent is no lost answer",
         2,
         true,
         {E::lost(TransportFailure::Unreachable, false)},
         1,
         Pauses{},
         false},
        {"a read", 2, false, {E::lost()}, 1, Pauses{}, true},
        {"protocol 1", 1, true, {E::lost()}, 1, Pauses{}, true},
        {"within the budget only", 2, true, {E::lost()}, 2, Pauses{}, true, milliseconds(500)},
    };
    for (const Case& c : cases) {
        E e(c.protocol, c.budget);
        e.answers.assign(c.answers.begin(), c.answers.end());
        // deleteClient is a write and is retried; getClients is a read and is not.
        const Answer answer =
            c.writes ? e.client.send(cmd::deleteClient, {QStringLiteral("Ann"), QStringLiteral("T")})
                     : e.client.send(cmd::getClients, {QStringLiteral("T")});
        ASSERT_EQ(e.sent.size(), c.tries) << c.name;
        for (const HttpRequest& again : e.sent)
            EXPECT_EQ(again.body, e.sent.front().body) << c.name;
        EXPECT_EQ(e.pauses, c.pauses) << c.name;
        EXPECT_EQ(answer.lost(), c.lost) << c.name;
        // The answer is yes only when it is not lost and the last scripted answer reached the
        // server.
        EXPECT_EQ(answer.isYes(), !c.lost && c.answers.back().reached) << c.name;
    }

    // Cancel during a pause ends the tries; the outcome stays unknown, never "not done".
    E e(2);
    // The lost answer repeats: the immediate retry is the second send, and the cancelled 1000 ms
    // pause then stops further tries.
    e.answers = {E::lost()};
    e.cancelPause = true;
    const Answer answer = e.client.send(cmd::deleteClient, {QStringLiteral("Ann"), QStringLiteral("T")});
    EXPECT_EQ(e.sent.size(), 2u);
    EXPECT_EQ(answer.failure, TransportFailure::Cancelled);
    EXPECT_TRUE(answer.lost());

    // A batch that writes is asked again whole, with the same identifiers.
    E batch(2);
    batch.answers = {E::lost(), E::yes()};
    const QByteArray item =
        batch.client.batchItem(cmd::deleteClient, {QStringLiteral("Ann"), QStringLiteral("T")});
    EXPECT_TRUE(item.contains("&requestID="));
    batch.client.sendBatch({item});
    ASSERT_EQ(batch.sent.size(), 2u);
    EXPECT_EQ(batch.sent[0].body, batch.sent[1].body);
    EXPECT_TRUE(batch.sent[0].body.contains("&requestID="));
    // A read item gets no identifier.
    EXPECT_FALSE(batch.client.batchItem(cmd::getClients, {QStringLiteral("T")}).contains("requestID"));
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
    // none marks an item that has no readable answer.
    const std::optional<QByteArray> none;
    // The format is "yes", the item count, and then for each item a decimal length line, that many
    // bytes and a newline. For example, "yes\n3\nyes\n3\nno\n\n0\n\n" gives "yes", "no\n" and "".
    // An item whose length is unreadable or runs past the end is missing, and so is every item
    // after it.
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
    // Each value is the end index of a batch, with at most 500 items per batch: 1201 items end at
    // 500, 1000 and 1201.
    EXPECT_EQ(ServiceClient::batchEnds(small), (QList<qsizetype>{500, 1000, 1201}));

    // 1.5 MiB that stays 1.5 MiB encoded, and 1 MiB that triples: each batch stays under 4 MiB.
    const QList<QByteArray> big{QByteArray(1536 * 1024, 'a'), QByteArray(1536 * 1024, 'a'),
                                QByteArray(1024 * 1024, '&'), QByteArray(10, 'a'),
                                QByteArray(5 * 1024 * 1024, 'a')};
    // Trace: items 0 and 1 make 3 MiB, and adding item 2 would pass 4 MiB, so the first batch ends
    // at 2. Item 2 encodes to 3 MiB and item 3 adds 10 bytes, so the second batch ends at 4. The 5
    // MiB item goes in a batch of its own.
    EXPECT_EQ(ServiceClient::batchEnds(big), (QList<qsizetype>{2, 4, 5}));
    // An empty list gives no batches.
    EXPECT_TRUE(ServiceClient::batchEnds({}).isEmpty());
}

TEST(Transport, PostsABodyOfAnySizeExactly)
{
    FakeServer server;
    server.on(QStringLiteral("saveTemplate"), "yes");
    Transport transport;
    QByteArray body = "saveTemplate=yes&newTemplate=";
    // A 1 MiB body checks that Transport sends all of it; the server's record must match byte for
    // byte.
    body += QByteArray(1024 * 1024, 'x');
    body += "&templateID=1";
    EXPECT_TRUE(transport.fetch(HttpRequest::postForm(server.url().toUtf8(), body)).isYes());
    const auto exchanges = server.exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].method, "POST");
    EXPECT_EQ(exchanges[0].body, body.toStdString());
}

} // namespace
