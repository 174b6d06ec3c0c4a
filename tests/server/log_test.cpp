/*
 * Checks what the server writes to its log. A seeded harness is driven through saves, a read, a
 * mail, a backup download, a refused login, a password reset with a change of password and a reset
 * whose mail fails. The captured lines are then read back. Their joined text must hold none of the
 * passwords, their MD5 hex, or the wording of notes, templates, mails and backup passwords, and
 * each expected event must appear as exactly one timestamped line. The capture is cleared before
 * the harness is built, so only lines from this test are checked.
 */
#include "server_harness.h"

#include "wire/md5.h"

#include <gtest/gtest.h>

#include <regex>

namespace nolt::test {
namespace {

// Concatenates with no separator; each line keeps its own ending, so one find() on the result
// searches every line at once.
std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line;
    return all;
}

TEST(Log, OneLinePerRequestAndPerFailureWithoutSecrets)
{
    clearCapturedLog();
    Harness h(Harness::testConfig());
    h.seed();
    ASSERT_EQ(
        h.call("&saveKeyNotes=yes&newNotes=" + enc("private key note") + "&programID=1&clientID=1&key=K-ANN"),
        "yes");
    ASSERT_EQ(h.call("&saveTemplate=yes&newTemplate=" + enc("template wording") + "&templateID=1"), "yes");
    ASSERT_EQ(h.call("&getKeyNotes=yes&programID=1&clientID=1&key=K-ANN"), "private key note");
    ASSERT_EQ(h.call("&sendMail=yes&mailFrom=a%40b.c&mailTo=ann%40example.com&mailSubject=" +
                     enc("subject line") + "&mailMessage=" + enc("mail wording") + "&clientID=1&programID=1"),
              "yes");
    ASSERT_NE(h.call("&backup=download&version=3.5&backuppassword=" + enc("backup phrase")), "no");
    EXPECT_EQ(h.as("author@example.com", "not-the-secret", "&checkLogin=yes"), "no");
    ASSERT_EQ(h.open("&forgotPassword=yes&email=author%40example.com"), "yes");
    std::string mailed = h.mailer().sent.back().body;
    // The reset mail carries the new password after "Password: "; 10 skips that marker and 12
    // characters are taken. It is then used to change the password, so both it and its hash are
    // also searched for below.
    std::string fresh = mailed.substr(mailed.find("Password: ") + 10, 12);
    ASSERT_EQ(h.as("author@example.com", fresh, "&changePassword=yes&newPassword=" + md5Hex("next-secret")),
              "yes");
    // With the mailer failing, the next reset answers "no"; that refusal must still give a request
    // line, checked at the end.
    h.mailer().fail = true;
    EXPECT_EQ(h.open("&forgotPassword=yes&email=ann%40example.com"), "no");

    std::vector<std::string> lines = capturedLog();
    std::string all = joined(lines);
    // A failing check prints the string it found, so the leaked value is named in the output.
    for (const std::string& secret :
         {std::string("secret"), md5Hex("secret"), std::string("not-the-secret"), md5Hex("not-the-secret"),
          fresh, md5Hex(fresh), md5Hex("next-secret"), std::string("private key note"),
          std::string("note~|~two"), std::string("template wording"), std::string("mail wording"),
          std::string("backup phrase"), md5Hex("backup phrase")})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;

    // A four-digit year, month and day, "T", the time with three-digit milliseconds, "Z" and one
    // space open every line.
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )";
    auto has = [&](const std::string& pattern) {
        // Anchored at both ends and ending in "\n", so a pattern must match one whole line, not a
        // part of the joined text.
        std::regex re("^" + stamp + pattern + "\n$");
        for (const std::string& line : lines)
            if (std::regex_match(line, re))
                return true;
        return false;
    };
    // No register or checkKey call is made in the test body, so these lines come from building or
    // seeding the harness.
    EXPECT_TRUE(has(R"(info 127\.0\.0\.1 register yes \d+ms)"));
    EXPECT_TRUE(has(R"(info 10\.0\.0\.1 checkKey yes \(ok\) \d+ms)"));
    EXPECT_TRUE(has(R"(info 127\.0\.0\.1 getKeyNotes text \d+ms)"));
    EXPECT_TRUE(has(R"(info 127\.0\.0\.1 backup file \d+ms)"));
    // The refused login gives two lines: a warning naming the account but not the password tried,
    // and the usual request line with the reason in brackets.
    EXPECT_TRUE(has(R"(warning 127\.0\.0\.1 checkLogin: refused credentials for author@example\.com)"));
    EXPECT_TRUE(has(R"(info 127\.0\.0\.1 checkLogin no \(refused credentials\) \d+ms)"));
    EXPECT_TRUE(has(R"(info 127\.0\.0\.1 forgotPassword no \d+ms)"));
}

} // namespace
} // namespace nolt::test
