// A write asked again with its request identifier: answered as the first time, never run twice, on any
// server of the same database.
#include "server_harness.h"

#include "wire/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolt::test {
namespace {

const std::string kId = "&requestID=q3Yx0cZ1tVb7LkR2uJm9Ww";
const std::string kOtherId = "&requestID=Zz0aB1cD2eF3gH4iJ5kL6m";

std::string batchOf(const std::vector<std::string>& items)
{
    std::string form = "batch=yes&items=" + std::to_string(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        form += "&item" + std::to_string(i + 1) + "=" + enc(items[i]);
    return form;
}

// A POST of form to the harness's service, with its account's credentials.
std::string post(Harness& h, const std::string& form)
{
    RequestInfo info;
    info.peer = "127.0.0.1";
    info.host = "localhost:8750";
    info.target = "/NoltSystem/index.php?access=yes";
    info.post = true;
    const std::string body = form + "&username=" + enc(h.user()) + "&password=" + md5Hex(h.password());
    info.form = body;
    return h.service().handleTarget(info).body;
}

TEST(RequestAnswers, AWriteAskedAgainIsAnsweredAsBeforeAndNotRunAgain)
{
    Harness h{Harness::testConfig()};
    h.seed();
    EXPECT_EQ(h.call("&addProgram=yes&program=Beta" + kId), "yes");
    // Run again it would answer "exists"; the stored answer comes instead.
    EXPECT_EQ(h.call("&addProgram=yes&program=Beta" + kId), "yes");
    EXPECT_EQ(h.call("&deleteProgram=yes&program=Beta" + kOtherId), "yes");
    EXPECT_EQ(h.call("&addProgram=yes&program=Beta"), "yes");
    // The delete asked again deletes nothing.
    EXPECT_EQ(h.call("&deleteProgram=yes&program=Beta" + kOtherId), "yes");
    EXPECT_EQ(h.call("&addProgram=yes&program=Beta"), "exists");

    // The identifier with other parameters is refused, and nothing is done.
    EXPECT_EQ(h.call("&addProgram=yes&program=Gamma" + kId), "no");
    EXPECT_EQ(h.call("&addProgram=yes&program=Gamma"), "yes");
    // Identifiers are the account's own: another account's is not this one's.
    h.registerUser("other@example.com", "pw");
    EXPECT_EQ(h.as("other@example.com", "pw", "&addProgram=yes&program=Beta" + kId), "yes");
    EXPECT_EQ(h.as("other@example.com", "pw", "&addProgram=yes&program=Beta" + kId), "yes");
    EXPECT_EQ(h.as("other@example.com", "pw", "&addProgram=yes&program=Beta"), "exists");

    // No console makes an empty or an overlong identifier.
    EXPECT_EQ(h.call("&addProgram=yes&program=Delta&requestID="), "no");
    EXPECT_EQ(h.call("&addProgram=yes&program=Delta&requestID=" + std::string(65, 'a')), "no");
    EXPECT_EQ(h.call("&addProgram=yes&program=Delta"), "yes");
}

TEST(RequestAnswers, AMailOrABatchAskedAgainIsNotSentOrRunAgain)
{
    Harness h{Harness::testConfig()};
    h.seed();
    const std::string mail = "sendMail=yes&mailFrom=author%40example.com&mailTo=ann%40example.com"
                             "&mailSubject=Hi&mailMessage=Hello&clientID=1&programID=1";
    EXPECT_EQ(post(h, mail + kId), "yes");
    EXPECT_EQ(post(h, mail + kId), "yes");
    EXPECT_EQ(h.mailer().sent.size(), 1u);

    const std::vector<std::string> items = {
        "backup=upload&restoreProgram=yes&programID=7&program=P7&ban=No&requestID=item1aaaaaaaaaaaaaaaaa",
        mail + "&requestID=item2aaaaaaaaaaaaaaaaa",
    };
    const std::string first = post(h, batchOf(items) + kOtherId);
    EXPECT_EQ(first, "yes\n3\nyes\n3\nyes\n");
    const std::string before = h.snapshot();
    EXPECT_EQ(post(h, batchOf(items) + kOtherId), first);
    EXPECT_EQ(h.mailer().sent.size(), 2u);
    EXPECT_EQ(h.snapshot(), before);
    // Sent anew without its identifier, or under another, the batch's items carry theirs: each gets the
    // answer it had, and none runs again.
    EXPECT_EQ(post(h, batchOf(items)), first);
    EXPECT_EQ(post(h, batchOf(items) + "&requestID=another1aaaaaaaaaaaaaa"), first);
    EXPECT_EQ(h.mailer().sent.size(), 2u);
    EXPECT_EQ(h.snapshot(), before);
    // Items without identifiers run again: the program exists by now.
    const std::vector<std::string> bare = {"backup=upload&restoreProgram=yes&programID=7&program=P7&ban=No",
                                           mail};
    EXPECT_EQ(post(h, batchOf(bare)), "yes\n6\nexists\n3\nyes\n");
    EXPECT_EQ(h.mailer().sent.size(), 3u);
}

// The answers live in the database: a restarted server, or another one on the same database (PostgreSQL
// in the suite's second run), answers an identifier the first one answered.
TEST(RequestAnswers, AnotherServerOnTheSameDatabaseAnswersTheSame)
{
    Harness first{Harness::testConfig()};
    first.seed();
    EXPECT_EQ(first.call("&addProgram=yes&program=Beta" + kId), "yes");
    ServerConfig config = Harness::testConfig();
    config.databasePath = first.database();
    Harness second(config);
    second.login(first.user(), first.password());
    EXPECT_EQ(second.call("&addProgram=yes&program=Beta" + kId), "yes");
    EXPECT_EQ(second.call("&addProgram=yes&program=Gamma" + kId), "no");
    EXPECT_EQ(second.call("&addProgram=yes&program=Beta"), "exists");
}

} // namespace
} // namespace nolt::test
