#include "server_harness.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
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

std::string fromHex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// What a standard reader makes of the outbox: Python's mailbox and its strict RFC 5322
// parser, run by check_outbox.py, which also checks line lengths and encoded words.
std::vector<std::map<std::string, std::string>> readOutbox(const std::string& path, int& status)
{
    std::string command = std::string("python3 ") + NOLT_OUTBOX_CHECK + " " + path;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    status = ::pclose(pipe);
    std::vector<std::map<std::string, std::string>> messages(1);
    std::istringstream lines(text);
    std::string field, hex;
    while (lines >> field) {
        if (field == "end") {
            messages.emplace_back();
            continue;
        }
        lines >> hex;
        messages.back()[field] = fromHex(hex);
    }
    messages.pop_back();
    return messages;
}

TEST(Outbox, EveryMessageIsStandardAndReadsBackAsSent)
{
    auto path =
        std::filesystem::temp_directory_path() / ("nolt-outbox-" + std::to_string(::getpid()) + ".mbox");
    std::filesystem::remove(path);
    std::string paragraph;
    while (paragraph.size() < 1100)
        paragraph += "Grüße aus Köln, lieber Kunde = 100% zufrieden? ";
    const Mail mails[] = {
        {"Jürgen Müller-Lüdenscheidt <juergen@example.com>", "ann@example.com",
         "Ihr Schlüssel für Programm Ääää, gültig bis zum Ende des nächsten Jahres, bitte aufbewahren",
         paragraph + "\nFrom here on\n.\ntrailing blank \nsingle=sign\n\n"},
        {"\"O'Brien, Pat\" <pat@example.com>", "Bob <bob@example.com>",
         "A plain subject that is long enough to need folding across more than one header line, surely", "x"},
        {"keys@example.com", "cy@example.com", std::string(100, 'W') + " and  two blanks",
         "tab\tin the middle\nand at the end\t"},
    };
    OutboxMailer outbox(path.string());
    for (const Mail& mail : mails)
        ASSERT_TRUE(outbox.send(mail));

    int status = -1;
    auto read = readOutbox(path.string(), status);
    std::ifstream file(path, std::ios::binary);
    std::string mbox((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(read.size(), std::size(mails));
    EXPECT_EQ(read[0]["From"], "Jürgen Müller-Lüdenscheidt <juergen@example.com>");
    EXPECT_EQ(read[1]["From"], "\"O'Brien, Pat\" <pat@example.com>");
    EXPECT_EQ(read[1]["To"], "Bob <bob@example.com>");
    for (std::size_t i = 0; i < std::size(mails); ++i) {
        EXPECT_EQ(read[i]["Subject"], mails[i].subject) << i;
        EXPECT_EQ(read[i]["Body"], mails[i].body + "\n") << i;
    }
    // The separator names the address alone; a body line that starts "From " cannot pass for one.
    EXPECT_EQ(mbox.rfind("From juergen@example.com ", 0), 0u);
    EXPECT_NE(mbox.find("\n=46rom here on\n"), std::string::npos);
}

TEST(Outbox, TheMessageIsWhatARelayWouldGet)
{
    const Mail mail{"Ann <ann@example.com>", "bob@example.com", "Hi", "Grüße\n"};
    std::string message = formatMessage(mail, "Sun, 13 Dec 2026 01:02:03 +0000");
    std::size_t id = message.find("Message-ID: <");
    ASSERT_NE(id, std::string::npos);
    EXPECT_EQ(message.substr(id + 13 + 32, 14), "@example.com>\r");
    message.erase(id, message.find("\r\n", id) + 2 - id);
    EXPECT_EQ(message, "Date: Sun, 13 Dec 2026 01:02:03 +0000\r\n"
                       "From: \"Ann\" <ann@example.com>\r\n"
                       "To: bob@example.com\r\n"
                       "Subject: Hi\r\n"
                       "MIME-Version: 1.0\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n"
                       "\r\n"
                       "Gr=C3=BC=C3=9Fe\r\n"
                       "\r\n");

    auto path =
        std::filesystem::temp_directory_path() / ("nolt-relay-" + std::to_string(::getpid()) + ".mbox");
    std::filesystem::remove(path);
    ASSERT_TRUE(OutboxMailer(path.string()).send(mail));
    std::ifstream file(path, std::ios::binary);
    std::string mbox((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // The same message, with the LF line ends of mbox files, and a blank line after it.
    std::size_t start = mbox.find('\n') + 1;
    std::string stored = mbox.substr(start);
    auto drop = [](std::string& text, const std::string& header, const std::string& end) {
        std::size_t at = text.find(header);
        text.erase(at, text.find(end, at) + end.size() - at);
    };
    drop(stored, "Date: ", "\n");
    drop(stored, "Message-ID: ", "\n");
    drop(message, "Date: ", "\r\n");
    message = replaceAll(message, "\r\n", "\n") + "\n";
    EXPECT_EQ(stored, message);
}

} // namespace
} // namespace nolt::test
