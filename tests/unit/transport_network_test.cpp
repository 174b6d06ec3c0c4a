/*
 * Tests Transport's network behaviour against a local FakeServer. It checks that a fetch keeps the
 * calling thread's events running, and that cancelling, deadlines, stall limits and answer caps
 * all end as a "no" answer with a reason while leaving the transport usable. It also checks that
 * redirects stay on the same scheme, host and port, and covers TLS trust, pinning and refusal.
 * TransferWait subclasses installed with setWait decide when a transfer is cancelled. The TLS
 * tests set environment variables before constructing each Transport and unset them in TearDown.
 */
#include "fake_server.h"
#include "tcp_relay.h"
#include "test_certificate.h"

#include "service/request.h"
#include "service/transfer_wait.h"
#include "service/transport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace nolt;
using nolt::test::FakeServer;
using nolt::test::TcpRelay;
using nolt::test::TestCertificate;

namespace {

// Builds the URL for the ping command on the given server; most tests below send only this
// request.
QByteArray ping(const FakeServer& server)
{
    return Request(server.url(), QStringLiteral("ping")).url();
}

// Cancels the request as soon as the console would start waiting for it, as the author's Cancel does.
class CancelAtOnce final : public TransferWait
{
public:
    // Cancels before handing the transfer to QuietWait, so the wait only has to see the cancelled
    // transfer through to its end.
    void wait(PendingTransfer& transfer) override
    {
        server = transfer.server();
        transfer.cancel();
        QuietWait().wait(transfer);
    }
    // The server as the transfer reports it at cancel time; the test expects host and port with no
    // scheme.
    QString server;
};

// Fixes the connect timeout at 5 s and lets each case choose the rest; the cap defaults to 1 << 20
// = 1048576 bytes.
TransportLimits limits(std::chrono::milliseconds stall, std::chrono::milliseconds deadline,
                       qint64 cap = 1 << 20)
{
    TransportLimits l;
    l.connectTimeout = std::chrono::milliseconds(5000);
    l.stallTimeout = stall;
    l.deadline = deadline;
    l.answerCap = cap;
    return l;
}

TEST(TransportWait, TheCallingThreadKeepsRunningEventsWhileAnAnswerIsOut)
{
    FakeServer server;
    server.on(QStringLiteral("ping"), FakeServer::Reply::held("yes"));
    Transport transport;
    // Only a timer on this thread can release the answer: a blocked thread would wait for the hold to end.
    QTimer::singleShot(0, [&server] { server.release(); });
    const Answer answer = transport.fetch(ping(server));
    EXPECT_TRUE(answer.isYes());
    EXPECT_EQ(answer.failure, TransportFailure::None);
}

TEST(TransportWait, AHandlersQueuedWorkWaitsUntilTheRequestIsOver)
{
    FakeServer server;
    server.on(QStringLiteral("ping"), FakeServer::Reply::held("yes"));
    Transport transport;
    QObject context;
    bool ranDuringWait = false;
    bool inRequest = true;
    bool ran = false;
    // ranDuringWait copies inRequest at the moment the callback runs, so it is true only if the
    // callback ran before inRequest is cleared after the fetch.
    runAfterRequests(&context, [&] {
        ranDuringWait = inRequest;
        ran = true;
    });
    QTimer::singleShot(0, [&server] { server.release(); });
    EXPECT_TRUE(transport.fetch(ping(server)).isYes());
    inRequest = false;
    // Right after fetch returns the callback must not have run, even though fetch was processing
    // events.
    EXPECT_FALSE(ran);
    // Spins the event loop for up to 10 s until the queued callback runs.
    QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
    EXPECT_FALSE(ranDuringWait);
}

// One way a wait can end: what the server does, the limits, whether CancelAtOnce is installed, and
// the failure expected.
struct EndCase
{
    const char* name;
    FakeServer::Reply reply;
    TransportLimits limits;
    bool cancel;
    TransportFailure failure;
};

// Makes gtest print the case name rather than the struct's bytes.
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransportEnds : public ::testing::TestWithParam<EndCase>
{
};

// Every way a wait ends without an answer reads as nothing arrived, with its reason.
TEST_P(TransportEnds, AsNothingArrived)
{
    const EndCase& c = GetParam();
    FakeServer server;
    server.on(QStringLiteral("ping"), c.reply);
    Transport transport(c.limits);
    CancelAtOnce cancel;
    // Only the cancel cases install a wait; the others rely on the limits alone.
    if (c.cancel)
        transport.setWait(&cancel);
    const Answer answer = transport.fetch(ping(server));
    EXPECT_FALSE(answer.arrived());
    EXPECT_EQ(answer.statusLine(), QStringLiteral("no"));
    EXPECT_EQ(answer.failure, c.failure);
    if (c.cancel) {
        EXPECT_EQ(cancel.server, QStringLiteral("127.0.0.1:%1").arg(server.port()));
    }
    // The transport is ready for the next request.
    server.on(QStringLiteral("ping"), "yes");
    transport.setWait(nullptr);
    transport.setLimits(TransportLimits{});
    EXPECT_TRUE(transport.fetch(ping(server)).isYes());
}

using std::chrono::milliseconds;
// In each limit case only one limit can trip first: 1.5 s and 300 ms deadlines sit under a 30 s
// stall limit, and a 1 s stall limit sits under a 60 s deadline. A 4096-byte body against a cap of
// 4095 is one byte over, and a cap of 0 is passed by any body byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportEnds,
    ::testing::Values(
        EndCase{"CancelWhileTheServerIsSilent", FakeServer::Reply::stall(),
                limits(milliseconds(30000), milliseconds(60000)), true, TransportFailure::Cancelled},
        EndCase{"CancelWhileTheServerDrips", FakeServer::Reply::drip(),
                limits(milliseconds(30000), milliseconds(60000)), true, TransportFailure::Cancelled},
        EndCase{"DeadlineOfADrippingAnswer", FakeServer::Reply::drip(),
                limits(milliseconds(30000), milliseconds(1500)), false, TransportFailure::Timeout},
        EndCase{"DeadlineOfASilentServer", FakeServer::Reply::stall(),
                limits(milliseconds(30000), milliseconds(300)), false, TransportFailure::Timeout},
        EndCase{"StallLimitOfASilentServer", FakeServer::Reply::stall(),
                limits(milliseconds(1000), milliseconds(60000)), false, TransportFailure::Timeout},
        EndCase{"AnswerBeyondTheCap", FakeServer::Reply::text(QByteArray(4096, 'x')),
                limits(milliseconds(30000), milliseconds(60000), 4095), false, TransportFailure::TooLarge},
        EndCase{"ChunkedAnswerBeyondTheCap", FakeServer::Reply::drip(),
                limits(milliseconds(30000), milliseconds(60000), 0), false, TransportFailure::TooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

// The overall deadline is the request's, not each redirect hop's: hops that each stay within it can
// together pass it. The first hop leaves half its deadline for following the redirect, however slow
// the machine.
TEST(TransportDeadline, CoversEveryRedirectHopTogether)
{
    FakeServer server;
    const QByteArray next = Request(server.url(), QStringLiteral("next")).url();
    // Each hop stays under the 3 s deadline (1.5 s, then 2.5 s), but together they take 4 s, so
    // only a deadline that spans the whole request trips.
    server.on(QStringLiteral("ping"), FakeServer::Reply::redirect(next, 1500));
    server.on(QStringLiteral("next"), FakeServer::Reply::delayed("yes", 2500));
    Transport transport(limits(milliseconds(30000), milliseconds(3000)));
    const Answer answer = transport.fetch(ping(server));
    EXPECT_EQ(answer.failure, TransportFailure::Timeout);
    // A count of two shows the redirect was followed before the deadline ended the request.
    EXPECT_EQ(server.count(), 2u);
}

TEST(TransportCap, AnAnswerAtTheCapArrivesAndADownloadToAFileIsNotCapped)
{
    FakeServer server;
    // 4 + 4092 = 4096 bytes, and the cap is set to exactly that size, so an answer at the cap must
    // arrive whole.
    const QByteArray body = "yes\n" + QByteArray(4092, 'x');
    server.on(QStringLiteral("ping"), body);
    Transport transport(limits(milliseconds(30000), milliseconds(60000), body.size()));
    EXPECT_EQ(transport.fetch(ping(server)).body, body);

    // A 16-byte cap is far below the 4096-byte body, yet the file must still receive all of it.
    transport.setLimits(limits(milliseconds(30000), milliseconds(60000), 16));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.ntsb"));
    const Transport::FileOutcome outcome = transport.fetchToFile(ping(server), path);
    EXPECT_TRUE(outcome.saved) << outcome.error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
}

TEST(TransportRedirect, FollowsOnlyWithinTheSameServer)
{
    FakeServer server;
    FakeServer other;
    const QByteArray onward = Request(server.url(), QStringLiteral("onward")).url();
    server.on(QStringLiteral("onward"), "yes");
    struct Case
    {
        QByteArray location;
        bool followed;
    };
    // Only the exact onward URL is followed; a different host name, port or scheme must each be
    // refused.
    const Case cases[] = {
        {onward, true},
        // The same machine under another name is another host: the credentials must not go there.
        {QByteArray(onward).replace("127.0.0.1", "localhost"), false},
        {QByteArray(onward).replace(QByteArray::number(server.port()), QByteArray::number(other.port())),
         false},
        {"ftp://127.0.0.1/x", false},
    };
    Transport transport;
    for (const Case& c : cases) {
        // Both servers are cleared each round so the counts below belong to this case alone.
        server.clear();
        other.clear();
        server.on(QStringLiteral("ping"), FakeServer::Reply::redirect(c.location));
        const Answer answer = transport.fetch(ping(server));
        EXPECT_EQ(answer.isYes(), c.followed) << c.location.toStdString();
        EXPECT_EQ(server.requestsOf(QStringLiteral("onward")).size(), c.followed ? 1u : 0u);
        // The other server is never contacted, not even when the location names its port.
        EXPECT_EQ(other.count(), 0u);
        if (!c.followed) {
            EXPECT_EQ(answer.failure, TransportFailure::Redirected) << c.location.toStdString();
        }
    }
}

// The TLS variables are read when a transport starts; each test sets its own and clears them all after.
class TransportTls : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Also called inside the tests to reset the variables between loop rounds.
    void TearDown() override
    {
        for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
            qunsetenv(name);
    }
    // Writes the certificate to the same trusted.pem each time and names that file through
    // CURL_CA_BUNDLE.
    void trust(const TestCertificate& certificate)
    {
        const QString path = dir.filePath(QStringLiteral("trusted.pem"));
        ASSERT_TRUE(certificate.writeTo(path));
        qputenv("CURL_CA_BUNDLE", path.toLocal8Bit());
    }
};

TEST_F(TransportTls, TrustStoreNamedByTheEnvironmentIsUsed)
{
    const TestCertificate certificate = TestCertificate::make();
    FakeServer server(certificate);
    server.on(QStringLiteral("ping"), "yes");
    // Sets each variable alone in turn, after TearDown clears the one set in the round before.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
        TearDown();
        if (QByteArray(name) == "SSL_CERT_DIR") {
            // A directory store is looked up by hashed file names, so the certificate is written
            // that way; the other two variables take a single bundle file.
            ASSERT_TRUE(certificate.writeHashedInto(dir.path()));
            qputenv(name, dir.path().toLocal8Bit());
        } else {
            const QString path = dir.filePath(QStringLiteral("bundle.pem"));
            ASSERT_TRUE(certificate.writeTo(path));
            qputenv(name, path.toLocal8Bit());
        }
        // A fresh transport in each round, so it picks up only the variable set for that round.
        Transport transport;
        const Answer answer = transport.fetch(ping(server));
        EXPECT_TRUE(answer.isYes()) << name << ": " << answer.transportError.toStdString();
    }
}

TEST_F(TransportTls, UntrustedCertificateIsRefusedWithItsProblemAndFingerprintBeforeAnythingIsSent)
{
    struct Case
    {
        const char* name;
        TestCertificate certificate;
        bool inTrustStore;
        QString problem;
    };
    // The expired certificate and the one for another name are put in the trust store, so each is
    // refused only for its own fault.
    const Case cases[] = {
        {"self-signed", TestCertificate::make(), false, QStringLiteral("unknown issuer")},
        {"expired", TestCertificate::make(QStringLiteral("IP:127.0.0.1"), -30, -1), true,
         QStringLiteral("expired")},
        {"other name", TestCertificate::make(QStringLiteral("DNS:example.invalid")), true,
         QStringLiteral("wrong name")},
    };
    for (const Case& c : cases) {
        TearDown();
        if (c.inTrustStore)
            trust(c.certificate);
        FakeServer server(c.certificate);
        server.on(QStringLiteral("ping"), "yes");
        Transport transport;
        const Answer answer = transport.fetch(ping(server));
        EXPECT_EQ(answer.failure, TransportFailure::Certificate) << c.name;
        ASSERT_TRUE(answer.certificate.has_value()) << c.name;
        EXPECT_EQ(answer.certificate->problem, c.problem) << c.name;
        EXPECT_EQ(answer.certificate->fingerprint, c.certificate.fingerprint()) << c.name;
        // Here the server is reported with its https scheme, unlike the host:port that a wait
        // sees.
        EXPECT_EQ(answer.certificate->server, QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
        EXPECT_FALSE(answer.certificate->changed());
        // Zero requests shows the refusal happened during the handshake, before the request was
        // sent.
        EXPECT_EQ(server.count(), 0u) << c.name;
    }
}

TEST_F(TransportTls, PinnedCertificateIsTheOnlyOneAcceptedForItsServer)
{
    const TestCertificate pinned = TestCertificate::make();
    FakeServer server(pinned);
    server.on(QStringLiteral("ping"), "yes");
    // The pin key is derived from the URL the same way the transport derives it.
    const QString key = Transport::serverOf(ping(server));
    {
        Transport transport;
        transport.pinCertificate(key, pinned.fingerprint());
        // The pin alone makes this self-signed certificate acceptable, since it is not in the
        // trust store.
        EXPECT_TRUE(transport.fetch(ping(server)).isYes());
    }
    // The scoped transport is gone by now; one request reached the server.
    EXPECT_EQ(server.count(), 1u);

    const TestCertificate replaced = TestCertificate::make();
    server.setCertificate(replaced);
    Transport transport;
    transport.pinCertificate(key, pinned.fingerprint());
    const Answer answer = transport.fetch(ping(server));
    EXPECT_EQ(answer.failure, TransportFailure::Certificate);
    ASSERT_TRUE(answer.certificate.has_value());
    EXPECT_TRUE(answer.certificate->changed());
    EXPECT_EQ(answer.certificate->problem, QStringLiteral("changed"));
    EXPECT_EQ(answer.certificate->pinned, pinned.fingerprint());
    EXPECT_EQ(answer.certificate->fingerprint, replaced.fingerprint());
    EXPECT_EQ(server.count(), 1u);

    // A pin is for its own server only: the same certificate elsewhere is still unknown.
    FakeServer elsewhere(pinned);
    // The other FakeServer listens on another port, so its key differs and the pin does not apply.
    EXPECT_EQ(transport.fetch(ping(elsewhere)).failure, TransportFailure::Certificate);
    EXPECT_EQ(elsewhere.count(), 0u);
}

// The pin was only needed while the trust store did not vouch for the server: a certificate it trusts now,
// for this host, is no change to warn about. One for another name still is.
TEST_F(TransportTls, PinnedServerMovedToACertificateTheStoreTrustsIsAccepted)
{
    const TestCertificate pinned = TestCertificate::make();
    const TestCertificate trusted = TestCertificate::make();
    // Only the trusted certificate is in the store; the pin names a different certificate.
    trust(trusted);
    FakeServer server(trusted);
    server.on(QStringLiteral("ping"), "yes");
    const QString key = Transport::serverOf(ping(server));
    {
        Transport transport;
        transport.pinCertificate(key, pinned.fingerprint());
        const Answer answer = transport.fetch(ping(server));
        EXPECT_TRUE(answer.isYes()) << answer.transportError.toStdString();
    }

    const TestCertificate otherName = TestCertificate::make(QStringLiteral("DNS:example.invalid"));
    trust(otherName);
    server.setCertificate(otherName);
    Transport transport;
    transport.pinCertificate(key, pinned.fingerprint());
    const Answer answer = transport.fetch(ping(server));
    EXPECT_EQ(answer.failure, TransportFailure::Certificate);
    ASSERT_TRUE(answer.certificate.has_value());
    EXPECT_TRUE(answer.certificate->changed());
    // The count stays at one: only the first block's request got through.
    EXPECT_EQ(server.count(), 1u);
}

// Cancels the request once cancelWhen() holds, checked while the console waits.
class CancelWhen final : public TransferWait
{
public:
    explicit CancelWhen(std::function<bool()> when) : m_when(std::move(when)) {}
    // Polls the predicate every 1 ms on a timer that exists only while QuietWait runs, and stops
    // the timer so cancel is called only once.
    void wait(PendingTransfer& transfer) override
    {
        QTimer check;
        check.setInterval(1);
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!m_when())
                return;
            check.stop();
            transfer.cancel();
        });
        check.start();
        QuietWait().wait(transfer);
    }

private:
    std::function<bool()> m_when;
};

// Reading the refused certificate is a handshake of its own; Cancel ends it as it ends the request.
TEST_F(TransportTls, CancelEndsTheReadingOfARefusedCertificate)
{
    const TestCertificate certificate = TestCertificate::make();
    FakeServer server(certificate);
    TcpRelay relay(server.port());
    // The request's connection is refused for its certificate; the one that reads it is never served.
    relay.setSilent([](int connection) { return connection > 0; });
    const QByteArray url =
        "https://127.0.0.1:" + QByteArray::number(relay.port()) + "/NoltSystem/index.php?access=yes&ping=yes";
    Transport transport(limits(milliseconds(30000), milliseconds(60000)));
    // A second connection means the certificate-reading handshake has started and is hanging.
    CancelWhen cancel([&] { return relay.connections() >= 2; });
    transport.setWait(&cancel);
    const Answer answer = transport.fetch(url);
    EXPECT_EQ(answer.failure, TransportFailure::Cancelled);
    // The read was cancelled, so no certificate details are reported.
    EXPECT_FALSE(answer.certificate.has_value());
}

TEST_F(TransportTls, RedirectFromHttpsToHttpIsNotFollowed)
{
    const TestCertificate certificate = TestCertificate::make();
    trust(certificate);
    FakeServer secure(certificate);
    // The same host and port in clear text: only the scheme changes.
    QByteArray location = ping(secure);
    location.replace("https://", "http://");
    secure.on(QStringLiteral("ping"), FakeServer::Reply::redirect(location));
    Transport transport;
    const Answer answer = transport.fetch(ping(secure));
    EXPECT_EQ(answer.failure, TransportFailure::Redirected);
    // Only the original https request was served; the clear-text location was never fetched.
    EXPECT_EQ(secure.count(), 1u);
}

} // namespace
