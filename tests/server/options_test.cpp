#include "options.h"

#include <gtest/gtest.h>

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
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseOptions(c.args).error, c.error) << c.args[0];
}

} // namespace
} // namespace nolt
