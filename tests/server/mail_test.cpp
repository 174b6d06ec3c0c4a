#include "server_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace nolt::test {
namespace {

TEST(SendMail, SendsToTheUsersStoredAddressWithLineBreaks)
{
    Harness h(Harness::testConfig());
    h.seed();
    ASSERT_EQ(h.call("&sendMail=yes&mailFrom=author%40example.com&mailTo=ann%40example.com&mailSubject=" +
                     enc("Your key & more: 100%") +
                     "&mailMessage=" + enc("Hello Ann,<br /><br />Key: K-ANN") + "&clientID=1&programID=1"),
              "yes");
    ASSERT_EQ(h.mailer().sent.size(), 1u);
    const Mail& mail = h.mailer().sent[0];
    EXPECT_EQ(mail.from, "author@example.com");
    EXPECT_EQ(mail.to, "ann@example.com");
    EXPECT_EQ(mail.subject, "Your key & more: 100%");
    EXPECT_EQ(mail.body, "Hello Ann,\n\nKey: K-ANN");

    for (const char* refused : {
             "&mailTo=stranger%40example.org&mailSubject=s&mailMessage=m&clientID=1&programID=1",
             "&mailTo=ann%40example.com&mailSubject=s%0ABcc%3A%20x%40y.z&mailMessage=m&clientID=1&programID="
             "1",
             "&mailTo=&mailSubject=s&mailMessage=m&clientID=2&programID=1",
             "&mailTo=ann%40example.com&mailSubject=s&mailMessage=m&clientID=1&programID=2",
         })
        EXPECT_EQ(h.call(std::string("&sendMail=yes&mailFrom=author%40example.com") + refused), "no")
            << refused;
    h.mailer().fail = true;
    EXPECT_EQ(h.call("&sendMail=yes&mailFrom=a%40b.c&mailTo=ann%40example.com&mailSubject=s&mailMessage=m"
                     "&clientID=1&programID=1"),
              "no");
    EXPECT_EQ(h.mailer().sent.size(), 1u);
}

TEST(Outbox, AppendsMboxMessagesWithFromLinesQuoted)
{
    auto path =
        std::filesystem::temp_directory_path() / ("nolt-outbox-" + std::to_string(::getpid()) + ".mbox");
    std::filesystem::remove(path);
    OutboxMailer outbox(path.string());
    ASSERT_TRUE(outbox.send(Mail{"a@example.com", "b@example.com", "Grüße", "one\nFrom here on\nthree"}));
    ASSERT_TRUE(outbox.send(Mail{"a@example.com", "c@example.com", "second", "x"}));
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::string mbox = text.str();
    std::filesystem::remove(path);

    EXPECT_EQ(mbox.rfind("From a@example.com ", 0), 0u);
    EXPECT_NE(mbox.find("\nTo: b@example.com\n"), std::string::npos);
    EXPECT_NE(mbox.find("\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\n"), std::string::npos);
    EXPECT_NE(mbox.find("\n\none\n>From here on\nthree\n\nFrom a@example.com "), std::string::npos);
    EXPECT_NE(mbox.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos);
    EXPECT_EQ(mbox.find('\r'), std::string::npos);
}

} // namespace
} // namespace nolt::test
