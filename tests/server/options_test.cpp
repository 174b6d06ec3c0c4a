#include "app/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace nolt {
namespace {

TEST(Options, DefaultsAndRefusals)
{
    ParsedOptions plain = parseOptions({"--database", "/srv/nolt/db.sqlite"});
    ASSERT_EQ(plain.error, "");
    EXPECT_EQ(plain.config.address, "127.0.0.1");
    EXPECT_EQ(plain.config.port, 8750);
    EXPECT_TRUE(plain.config.registrationsOpen);
    EXPECT_FALSE(plain.config.trustForwardedFor);
    EXPECT_EQ(plain.config.outboxPath, "/srv/nolt/outbox.mbox");
    EXPECT_EQ(plain.config.bodyLimit, 32u * 1024 * 1024);

    // A PostgreSQL address has no directory for the outbox: it goes to the data directory.
    ParsedOptions postgres = parseOptions({"--database", "postgresql://db.example/nolt?sslmode=require"});
    ASSERT_EQ(postgres.error, "");
    EXPECT_EQ(postgres.config.databasePath, "postgresql://db.example/nolt?sslmode=require");
    EXPECT_EQ(postgres.config.outboxPath, defaultDataDirectory() + "/outbox.mbox");
    ParsedOptions copy = parseOptions({"--copy-database", "/srv/nolt/db.sqlite", "postgres:///nolt"});
    ASSERT_EQ(copy.error, "");
    EXPECT_EQ(copy.copyFrom, "/srv/nolt/db.sqlite");
    EXPECT_EQ(copy.copyTo, "postgres:///nolt");

    ParsedOptions set = parseOptions({"--port", "0", "--registrations", "closed", "--trust-forwarded-for"});
    ASSERT_EQ(set.error, "");
    EXPECT_EQ(set.config.port, 0);
    EXPECT_FALSE(set.config.registrationsOpen);
    EXPECT_TRUE(set.config.trustForwardedFor);

    struct Case
    {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--port"}, "option --port needs a value"},
        {{"--port", "70000"}, "bad value for --port: 70000"},
        {{"--registrations", "maybe"}, "--registrations takes open or closed"},
        {{"--smtp-url", "http://relay"}, "--smtp-url must start with smtp:// or smtps://"},
        {{"--hash", "minimum"}, "--hash takes interactive or moderate"},
        {{"--log-level", "loud"}, "--log-level takes error, warning, info or debug"},
        {{"--body-limit", "1000"}, "bad value for --body-limit: 1000"},
        // Secrets on the command line would show in every user's process list.
        {{"--connect-password", "x"}, "unknown option --connect-password"},
        {{"--smtp-password", "x"}, "unknown option --smtp-password"},
        {{"--connect-password-file", "/nonexistent/secret"}, "cannot read /nonexistent/secret"},
        {{"--config", "/nonexistent/nolt.conf"}, "cannot read /nonexistent/nolt.conf"},
        // An engine the server does not know is no file name either.
        {{"--database", "mysql://db.example/nolt"},
         "--database: unknown database engine mysql:// (a SQLite file name or a postgresql:// address)"},
        {{"--database", "postgresql://nolt:secret@db.example/nolt"},
         "--database: the database password goes in PGPASSWORD or a password file (PGPASSFILE), not in the "
         "address"},
        {{"--database", "postgresql:///nolt?host=/run/postgresql&password=secret"},
         "--database: the database password goes in PGPASSWORD or a password file (PGPASSFILE), not in the "
         "address"},
        {{"--copy-database", "a.db"}, "option --copy-database needs two values: FROM TO"},
        {{"--copy-database", "a.db", "sqlserver://x"},
         "--copy-database: unknown database engine sqlserver:// (a SQLite file name or a postgresql:// "
         "address)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseOptions(c.args).error, c.error) << c.args[0];
}

class ConfigFile : public ::testing::Test
{
protected:
    void TearDown() override
    {
        std::filesystem::remove_all(m_dir);
        ::unsetenv("NOLT_CONNECT_PASSWORD");
        ::unsetenv("NOLT_SMTP_PASSWORD");
    }
    std::string write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / name) << text;
        return (m_dir / name).string();
    }
    std::filesystem::path m_dir =
        std::filesystem::temp_directory_path() / ("nolt-options-" + std::to_string(::getpid()));
};

TEST_F(ConfigFile, EveryOptionByNameTheCommandLineWinsSecretsFromFilesOrEnvironment)
{
    std::string relaySecret = write("relay", "relay-secret\r\nsecond line\n");
    std::string conf = write("nolt.conf", "# production\n"
                                          "address = 0.0.0.0\n"
                                          "port = 9000\n"
                                          "  server-name =  Keys of Example  \n"
                                          "\n"
                                          "trust-forwarded-for = yes\n"
                                          "smtp-password-file = " +
                                              relaySecret +
                                              "\n"
                                              "limit-login-failures = 3\n"
                                              "request-timeout = 20\n"
                                              "body-limit = 1048576\n"
                                              "log-level = warning\n");
    ::setenv("NOLT_CONNECT_PASSWORD", "gate", 1);
    ParsedOptions parsed = parseOptions({"--port", "9100", "--config", conf});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.config.address, "0.0.0.0");
    EXPECT_EQ(parsed.config.port, 9100);
    EXPECT_EQ(parsed.config.serverName, "Keys of Example");
    EXPECT_TRUE(parsed.config.trustForwardedFor);
    EXPECT_EQ(parsed.config.smtpPassword, "relay-secret");
    EXPECT_EQ(parsed.config.connectPassword, "gate");
    EXPECT_EQ(parsed.config.loginFailures, 3);
    EXPECT_EQ(parsed.config.requestTimeout, std::chrono::seconds(20));
    EXPECT_EQ(parsed.config.bodyLimit, 1048576u);
    EXPECT_EQ(parsed.config.logLevel, LogLevel::Warning);

    struct Case
    {
        std::string text;
        std::string error;
    } cases[] = {
        {"port = 1\nbogus = 2\n", ":2: unknown option bogus"},
        {"port\n", ":1: expected name = value"},
        {"config = other.conf\n", ":1: unknown option config"},
        {"connect-password = plain\n", ":1: unknown option connect-password"},
        {"threads = 0\n", "bad value for --threads: 0"},
        {"trust-forwarded-for = maybe\n", "--trust-forwarded-for takes yes or no"},
    };
    for (const Case& c : cases) {
        std::string path = write("bad.conf", c.text);
        std::string error = parseOptions({"--config", path}).error;
        std::string expected = c.error[0] == ':' ? path + c.error : c.error;
        EXPECT_EQ(error, expected) << c.text;
    }
}

} // namespace
} // namespace nolt
