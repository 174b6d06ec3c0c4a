// The durable mail queue: sendMail answers once the mail is queued, a sender relays the queue in order
// and retries on the server's clock, and no mail goes twice, whoever asks again and whichever server sends.
#include "server_harness.h"

#include "mail/mail_queue.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace nolt::test {
namespace {

// Gives a form with no leading "&". Whatever is in extra is appended verbatim, for example
// "&requestID=...", so callers can attach an identifier.
std::string mailTo(const std::string& subject, const std::string& extra = {})
{
    return "sendMail=yes&mailFrom=author%40example.com&mailTo=ann%40example.com&mailSubject=" + enc(subject) +
           "&mailMessage=Hello&clientID=1&programID=1" + extra;
}

// Each item is a whole form encoded as one value, numbered from 1; two items give
// "batch=yes&items=2&item1=...&item2=...".
std::string batchOf(const std::vector<std::string>& items)
{
    std::string form = "batch=yes&items=" + std::to_string(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        form += "&item" + std::to_string(i + 1) + "=" + enc(items[i]);
    return form;
}

// A server whose mailer is a relay, on a clock the test moves.
class MailQueue : public ::testing::Test
{
protected:
    // With relay on, sendMail only queues and the sender delivers later; the outbox tests below
    // leave it off and the mail is sent during the request.
    MailQueue() : h(config()) { h.mailer().relay = true; }

    ServerConfig config()
    {
        ServerConfig config = Harness::testConfig();
        // The lambda reads now on every call, so a test moves time just by assigning to now.
        config.clock = [this] { return now; };
        return config;
    }

    std::string post(const std::string& form)
    {
        // Credentials go with every form: the encoded user name and the MD5 hex of the harness
        // password.
        return h.post("&" + form + "&username=" + enc(h.user()) + "&password=" + md5Hex(h.password()));
    }

    std::vector<std::string> subjectsSent() const
    {
        std::vector<std::string> out;
        for (const Mail& mail : const_cast<Harness&>(h).mailer().sent)
            out.push_back(mail.subject);
        return out;
    }

    // state/tries/lastError of each listed mail, in queue order.
    std::vector<std::string> listed()
    {
        // Only the POST form is accepted for this query, hence post() rather than call().
        Plain doc = parseDocument(post("getMailQueue=yes&days=1"));
        std::vector<std::string> out;
        const auto* group = doc.group("MAILQUEUE");
        // A missing group yields "(no list)", so comparisons fail visibly instead of dereferencing
        // null.
        if (!group)
            return {"(no list)"};
        std::string row;
        // Fields are joined with "/" in the order they arrive, and a "queued" field closes the
        // row; "queued/0/" means state queued, no tries and an empty lastError.
        for (const auto& [name, value] : *group) {
            if (name == "state" || name == "tries" || name == "lastError")
                row += (row.empty() ? "" : "/") + value;
            if (name == "queued") {
                out.push_back(row);
                row.clear();
            }
        }
        return out;
    }

    std::int64_t rowsKept()
    {
        Database& db = h.service().database();
        // The database mutex is held for the statement; value_or(-1) keeps a failed count apart
        // from a real zero.
        std::lock_guard lock(db.mutex());
        return db.statement("SELECT COUNT(*) FROM mail_queue").firstInteger().value_or(-1);
    }

    // Declared before h, so it is already set when h's constructor is given the clock in config().
    std::int64_t now = 1800000000;
    Harness h;
};

TEST_F(MailQueue, AMailIsAnsweredOnceQueuedAndRelayedInOrderOverOneConnection)
{
    h.seed();
    EXPECT_NE(h.open("&getServerDetails=yes").find("\nmailQueue=yes\n"), std::string::npos);
    EXPECT_EQ(post(mailTo("first")), "yes");
    // A batch answers "yes", then each item's answer framed by its length: "3\nyes\n" for each of
    // the two mails.
    EXPECT_EQ(post(batchOf({mailTo("second"), mailTo("third")})), "yes\n3\nyes\n3\nyes\n");
    EXPECT_TRUE(h.mailer().sent.empty()) << "answered before the relay was asked";
    EXPECT_EQ(listed(), (std::vector<std::string>{"queued/0/", "queued/0/", "queued/0/"}));

    // pass() returns how many mails it sent; all three go in queue order.
    EXPECT_EQ(h.service().mailSender().pass(), 3);
    EXPECT_EQ(subjectsSent(), (std::vector<std::string>{"first", "second", "third"}));
    // The connection is let go once, when the queue is empty, not after each mail.
    EXPECT_EQ(h.mailer().idles, 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{"sent/1/", "sent/1/", "sent/1/"}));
    // Sent is sent: neither another pass nor a restarted server sends it again.
    EXPECT_EQ(h.service().mailSender().pass(), 0);
    ServerConfig again = config();
    // The restarted harness opens the same database file with the same clock, as a second server
    // start would.
    again.databasePath = h.database();
    Harness restarted(again);
    restarted.mailer().relay = true;
    EXPECT_EQ(restarted.service().mailSender().pass(), 0);
    EXPECT_TRUE(restarted.mailer().sent.empty());

    // The whole mail reaches the relay as the author wrote it.
    const Mail& mail = h.mailer().sent.front();
    EXPECT_EQ(mail.from, "author@example.com");
    EXPECT_EQ(mail.to, "ann@example.com");
    EXPECT_EQ(mail.body, "Hello");
}

TEST_F(MailQueue, ARelayThatFailsIsTriedAfterOneFiveThirtyAndOneHundredTwentyMinutesThenGivenUp)
{
    h.seed();
    ASSERT_EQ(post(mailTo("refused")), "yes");
    h.mailer().fail = true;
    const std::int64_t start = now;
    // The failed try counts as try 1 and records the relay's error text.
    EXPECT_EQ(h.service().mailSender().pass(), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"queued/1/RCPT failed: 550"}));
    std::string before = listed()[0];
    std::int64_t waited = 0;
    int tries = 1;
    // Each wait is measured from the previous try, giving totals from start of 60, 360, 2160 and
    // 9360 seconds. One second short of each, a pass leaves the row unchanged; exactly at it,
    // tries goes up by one. The fifth try turns the state to failed.
    for (std::int64_t wait : {60, 5 * 60, 30 * 60, 120 * 60}) {
        SCOPED_TRACE(wait);
        waited += wait;
        now = start + waited - 1;
        h.service().mailSender().pass();
        EXPECT_EQ(listed()[0], before) << "not tried before its time";
        now = start + waited;
        h.service().mailSender().pass();
        before = listed()[0];
        ++tries;
        EXPECT_EQ(before, (tries < 5 ? "queued/" : "failed/") + std::to_string(tries) + "/RCPT failed: 550");
    }
    EXPECT_EQ(listed(), (std::vector<std::string>{"failed/5/RCPT failed: 550"}));
    h.mailer().fail = false;
    // A day later, with the relay working again, the failed mail still is not retried.
    now += 24 * 3600;
    EXPECT_EQ(h.service().mailSender().pass(), 0) << "a mail given up stays given up";
    EXPECT_TRUE(h.mailer().sent.empty());
    EXPECT_EQ(rowsKept(), 1);
    // The row stays until kKeptSeconds more have passed, and the next pass removes it.
    now += mail_queue::kKeptSeconds;
    h.service().mailSender().pass();
    EXPECT_EQ(rowsKept(), 0) << "forgotten 30 days after it was given up";
}

TEST_F(MailQueue, ARelayOutOfReachCountsATryForEveryWaitingMailAndTheQueueGoesOnWhenItIsBack)
{
    h.seed();
    ASSERT_EQ(post(batchOf({mailTo("one"), mailTo("two")})), "yes\n3\nyes\n3\nyes\n");
    h.mailer().unreachable = true;
    // No connection is made, yet each waiting mail gets a try counted with the connect error, so
    // both share the first retry time.
    EXPECT_EQ(h.service().mailSender().pass(), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"queued/1/Couldn't connect to server",
                                                  "queued/1/Couldn't connect to server"}));
    h.mailer().unreachable = false;
    // At 59 seconds neither is due; at 60 both go, ending with two tries each.
    now += 59;
    EXPECT_EQ(h.service().mailSender().pass(), 0);
    now += 1;
    EXPECT_EQ(h.service().mailSender().pass(), 2);
    EXPECT_EQ(subjectsSent(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"sent/2/", "sent/2/"}));
}

TEST_F(MailQueue, AMailAskedAgainIsQueuedOnceAloneOrInAnyBatch)
{
    h.seed();
    const std::string id = "&requestID=q3Yx0cZ1tVb7LkR2uJm9Ww";
    EXPECT_EQ(post(mailTo("alone", id)), "yes");
    // The same requestID is answered "yes" again but queues nothing; the three sent subjects bear
    // this out.
    EXPECT_EQ(post(mailTo("alone", id)), "yes");
    const std::vector<std::string> items = {mailTo("in a batch", "&requestID=item1aaaaaaaaaaaaaaaaa"),
                                            mailTo("in a batch", "&requestID=item2aaaaaaaaaaaaaaaaa")};
    // Each item has its own requestID, so resending the batch under a new batch identifier still
    // finds its items already queued.
    EXPECT_EQ(post(batchOf(items) + "&requestID=batch1aaaaaaaaaaaaaaaa"), "yes\n3\nyes\n3\nyes\n");
    // Its answer lost, the batch is sent anew under another identifier: its items are not queued again.
    EXPECT_EQ(post(batchOf(items) + "&requestID=batch2aaaaaaaaaaaaaaaa"), "yes\n3\nyes\n3\nyes\n");
    EXPECT_EQ(h.service().mailSender().pass(), 3);
    EXPECT_EQ(subjectsSent(), (std::vector<std::string>{"alone", "in a batch", "in a batch"}));
}

// Two senders on one database (two servers on PostgreSQL in the suite's second run): a mail another
// sender holds is passed over; once that sender's claim lapses (it stopped midway), the mail goes.
TEST_F(MailQueue, TwoSendersOnOneDatabaseNeverSendTheSameMail)
{
    h.seed();
    ASSERT_EQ(post(batchOf({mailTo("held"), mailTo("free")})), "yes\n3\nyes\n3\nyes\n");
    // A second Database on the same file stands for another server.
    Database other(h.database());
    {
        std::lock_guard lock(other.mutex());
        // Claims the oldest waiting mail under a fresh random sender identifier, as another sender
        // would, while holding the mutex.
        auto held = mail_queue::claim(other, randomHex128(), now, 1);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].mail.subject, "held");
    }
    EXPECT_EQ(h.service().mailSender().pass(), 1);
    EXPECT_EQ(subjectsSent(), (std::vector<std::string>{"free"}));
    // One second before kClaimSeconds the claim still holds and "held" is passed over; at
    // kClaimSeconds it lapses and the mail is sent.
    now += mail_queue::kClaimSeconds - 1;
    EXPECT_EQ(h.service().mailSender().pass(), 0);
    now += 1;
    EXPECT_EQ(h.service().mailSender().pass(), 1);
    EXPECT_EQ(subjectsSent(), (std::vector<std::string>{"free", "held"}));
}

TEST_F(MailQueue, TheQueueListsTheAccountsOwnMailsOfTheDaysAskedByPostOnly)
{
    h.seed();
    ASSERT_EQ(post(mailTo("old")), "yes");
    h.service().mailSender().pass();
    now += 2 * 86400;
    // The refused subject queues nothing, as the one-day listing below shows.
    ASSERT_EQ(post(mailTo("Grüße\nnew")), "no") << "a line break in a subject";
    ASSERT_EQ(post(mailTo("new")), "yes");
    // days=1 leaves out "old", queued two days earlier; "new" was queued at 1800000000 + 172800 =
    // 1800172800.
    EXPECT_EQ(post("getMailQueue=yes&days=1"), "yes\n[MAILQUEUE]\nrecipient=ann@example.com\nsubject=new\n"
                                               "state=queued\ntries=0\nlastError=\nqueued=1800172800\n");
    // Three days cover both mails: 2 entries of 6 fields each give 12.
    EXPECT_EQ(parseDocument(post("getMailQueue=yes&days=3")).group("MAILQUEUE")->size(), 12u);
    // Zero, 31, a non-number and a missing value are refused; 1 and 30 are accepted elsewhere in
    // this test.
    for (const char* refused : {"days=0", "days=31", "days=x", ""})
        EXPECT_EQ(post(std::string("getMailQueue=yes&") + refused), "no") << refused;
    EXPECT_EQ(h.call("&getMailQueue=yes&days=1"), "no") << "the GET form";
    h.registerUser("other@example.com", "pw");
    h.login("other@example.com", "pw");
    // Another account gets an empty group, not the first account's mails.
    EXPECT_EQ(post("getMailQueue=yes&days=30"), "yes\n[MAILQUEUE]\n");
}

TEST(MailQueueOutbox, AnOutboxServerWritesTheMailBeforeItAnswersAndListsItSent)
{
    Harness h(Harness::testConfig());
    h.seed();
    // Without a relay the server does not announce mailQueue in its details.
    EXPECT_EQ(h.open("&getServerDetails=yes").find("mailQueue"), std::string::npos);
    const std::string form =
        "&" + mailTo("Hi") + "&username=" + enc(h.user()) + "&password=" + md5Hex(h.password());
    ASSERT_EQ(h.post(form), "yes");
    EXPECT_EQ(h.mailer().sent.size(), 1u);
    // The mail was already sent during the request, so a pass finds nothing and the sent count
    // stays at one.
    EXPECT_EQ(h.service().mailSender().pass(), 0);
    EXPECT_EQ(h.mailer().sent.size(), 1u);
    Plain doc = parseDocument(
        h.post("&getMailQueue=yes&days=1&username=" + enc(h.user()) + "&password=" + md5Hex(h.password())));
    EXPECT_EQ(doc.value("MAILQUEUE", "state"), "sent");
    EXPECT_EQ(doc.value("MAILQUEUE", "tries"), "1");
}

// The answers of a batch, up to its end or its "cut".
std::vector<std::string> unframe(const std::string& body)
{
    std::vector<std::string> answers;
    // For example, "yes\n3\nyes\n3\nyes\n" gives {"yes", "yes"}: at 4 the size 3 is read, the
    // answer is taken at 6, and at becomes 10, then 16, the end.
    std::size_t at = 4; // "yes\n"
    while (at < body.size() && body.compare(at, 4, "cut\n") != 0) {
        const std::size_t lf = body.find('\n', at);
        const std::size_t size = std::stoul(body.substr(at, lf - at));
        answers.push_back(body.substr(lf + 1, size));
        at = lf + 1 + size + 1;
    }
    return answers;
}

// Nothing takes back a mail the outbox holds: a batch cut by its answer's limit, or past the storage quota,
// has written exactly the mails its answer says ran.
TEST(MailQueueOutbox, ABatchWritesToTheOutboxExactlyTheMailsItsAnswerSaysRan)
{
    ServerConfig config = Harness::testConfig();
    // A 4000-byte storage quota, which the 4000-byte notes below exceed.
    config.storedBytes = 4000;
    const std::string read = "getClientData=yes&client=Ann&program=Alpha";
    std::size_t readSize = 0;
    {
        // A separate harness measures one read's answer, so the answer limit can be set from its
        // real size.
        Harness probe(Harness::testConfig());
        probe.seed();
        readSize =
            probe
                .post("&" + read + "&username=" + enc(probe.user()) + "&password=" + md5Hex(probe.password()))
                .size();
    }
    // Room for a read, a mail's "yes", another read and not quite another "yes".
    const std::size_t framedRead = std::to_string(readSize).size() + 2 + readSize;
    // Here 6 is one framed mail answer, "3\nyes\n", and the final 5 falls one byte short of
    // another.
    config.answerLimit = 8 + framedRead + 6 + framedRead + 5;
    Harness h(config);
    h.seed();
    const std::string own = "&username=" + enc(h.user()) + "&password=" + md5Hex(h.password());
    auto subjects = [&h] {
        std::vector<std::string> out;
        for (const Mail& mail : h.mailer().sent)
            out.push_back(mail.subject);
        return out;
    };

    std::vector<std::string> left, mails;
    // Six read-and-mail pairs, twelve items in all.
    for (int i = 1; i <= 6; ++i) {
        mails.push_back("m" + std::to_string(i));
        left.push_back(read);
        left.push_back(mailTo(mails.back()));
    }
    std::vector<std::string> ran;
    // Each round resends what is left; the answers cover the front of left in order.
    while (!left.empty()) {
        const std::string body = h.post("&" + batchOf(left) + own);
        const std::vector<std::string> answers = unframe(body);
        ASSERT_FALSE(answers.empty()) << body;
        for (std::size_t i = 0; i < answers.size(); ++i)
            if (left[i] != read) {
                EXPECT_EQ(answers[i], "yes");
                // Mails are answered in order, so ran.size() indexes the next one.
                ran.push_back(mails[ran.size()]);
            }
        left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(answers.size()));
        // The relay must hold exactly the mails answered so far, never a mail past the cut.
        ASSERT_EQ(subjects(), ran) << body;
    }
    EXPECT_EQ(ran, mails);

    const std::string pastQuota =
        "saveClientNotes=yes&newNotes=" + std::string(4000, 'n') + "&programID=1&clientID=1";
    // The whole batch is refused with the quota reason, and "late" never reaches the relay.
    EXPECT_EQ(h.post("&" + batchOf({pastQuota, mailTo("late")}) + own),
              "no\n[REFUSED]\nreason=quota\nquota=storage\n");
    EXPECT_EQ(subjects(), mails);
}

TEST(MailQueueOutbox, ADatabaseOfTheVersionBeforeGainsTheQueue)
{
    Harness h(Harness::testConfig());
    h.seed();
    {
        Database& db = h.service().database();
        std::lock_guard lock(db.mutex());
        // Version 4 had neither the queue nor the programs' own offline days.
        db.exec("DROP TABLE mail_queue");
        db.exec("ALTER TABLE programs DROP COLUMN lease_days");
        db.exec("UPDATE schema_version SET version = 4");
    }
    ServerConfig config = Harness::testConfig();
    config.databasePath = h.database();
    // Reopening the file at version 4 upgrades it to kSchemaVersion, and a mail can then be queued
    // and sent.
    Harness upgraded(config);
    upgraded.login(h.user(), h.password());
    EXPECT_EQ(upgraded.service().database().schemaVersion(), Database::kSchemaVersion);
    upgraded.mailer().relay = true;
    EXPECT_EQ(upgraded.post("&" + mailTo("Hi") + "&username=" + enc(h.user()) +
                            "&password=" + md5Hex(h.password())),
              "yes");
    EXPECT_EQ(upgraded.service().mailSender().pass(), 1);
}

} // namespace
} // namespace nolt::test
