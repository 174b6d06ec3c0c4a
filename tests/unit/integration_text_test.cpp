/*
 * Checks that the C and Python integration snippets carry each detail as a quoted literal, with
 * quotes and backslashes escaped.
 */
#include "common/integration_text.h"

#include <gtest/gtest.h>

namespace nolt {
namespace {

TEST(IntegrationText, SnippetsCarryTheValuesAsSafeLiterals)
{
    // The program name holds quotes and a backslash, so escaping is visible: '"' must become \"
    // and '\' must become \\. The key's +, / and = pass unchanged.
    const IntegrationDetails details{QStringLiteral("http://keys.example/NoltSystem/index.php?access=yes"),
                                     QStringLiteral("author@example.com"), QStringLiteral("Say \"Hi\" \\ Co"),
                                     QStringLiteral("PUBKEY+/=")};
    const QString c = integrationSnippetC(details);
    EXPECT_TRUE(c.contains(
        QStringLiteral("options.server_url = \"http://keys.example/NoltSystem/index.php?access=yes\";")));
    EXPECT_TRUE(c.contains(QStringLiteral("options.account = \"author@example.com\";")));
    EXPECT_TRUE(c.contains(QStringLiteral("options.program = \"Say \\\"Hi\\\" \\\\ Co\";")));
    EXPECT_TRUE(c.contains(QStringLiteral("static const char* keys[] = {\"PUBKEY+/=\"};")));
    const QString python = integrationSnippetPython(details);
    EXPECT_TRUE(python.contains(QStringLiteral("\"author@example.com\", \"Say \\\"Hi\\\" \\\\ Co\",")));
    EXPECT_TRUE(python.contains(QStringLiteral("[\"PUBKEY+/=\"]")));
}

} // namespace
} // namespace nolt
