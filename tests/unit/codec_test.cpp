/*
 * Unit tests for the codec and text helpers. They cover MD5 hex digests against fixed vectors,
 * Base64 decoding that tolerates malformed input, date formatting of epoch seconds, line markers,
 * server suffixes, case folding, and parsing of leading numbers.
 */
#include "common/codec.h"
#include "common/text.h"

#include <gtest/gtest.h>

using namespace nolt;

TEST(Codec, Md5MatchesRfc1321Vectors)
{
    // Each pair is an input and its expected lower-case hex digest, compared as QStrings.
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The input is streamed into a failure message, so a failing vector is named.
    for (const auto& [input, digest] : vectors)
        EXPECT_EQ(md5Hex(QString::fromLatin1(input)), QString::fromLatin1(digest)) << input;
}

TEST(Codec, TolerantBase64Decoding)
{
    // The cases fix these rules. Each four-character group gives three bytes, and '=' padding
    // shortens only its own group. A partial group at the end is discarded whatever its length. A
    // decoded zero byte ends the output, and unexpected characters decode as zero bits.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWFuTWE=", "ManMa"},
        {"TWFuTQ", "Man"},    // remainder of two characters dropped
        {"TWFuT", "Man"},     // remainder of one
        {"TWFuTWF", "Man"},   // remainder of three
        {"TQ==TWFu", "MMan"}, // fill ends only its own group
        {"TWEAbWFu", "Ma"},   // zero byte ends the text
        {"", ""},
        {"!!!!", ""}, // unchecked characters read as zero bits
    };
    for (const auto& [encoded, plain] : cases)
        EXPECT_EQ(tolerantBase64Decode(encoded), plain) << encoded.constData();
    // Encoding twice and decoding once must give the single encoding back, so well-formed input
    // decodes exactly.
    EXPECT_EQ(tolerantBase64Decode(base64Encode(base64Encode("[NOLT]"))), base64Encode("[NOLT]"));
}

TEST(Codec, DateValuesAreCalendarTimeInUtc)
{
    // The expected form is month/day/two-digit year in UTC, and the third value checks a leap day.
    EXPECT_EQ(formatDateValue(0), QStringLiteral("01/01/70"));
    EXPECT_EQ(formatDateValue(1700000000), QStringLiteral("11/14/23"));
    EXPECT_EQ(formatDateValue(951782400), QStringLiteral("02/29/00"));
}

TEST(Text, MarkersAndFolding)
{
    // Only the CR of a CRLF pair becomes the marker "~|~", and the LF stays. fromLineMarkers turns
    // each marker back into a lone CR.
    EXPECT_EQ(toLineMarkers(QStringLiteral("a\r\nb")), QStringLiteral("a~|~\nb"));
    EXPECT_EQ(fromLineMarkers(QStringLiteral("a~|~b~|~")), QStringLiteral("a\rb\r"));
    EXPECT_EQ(toMailBreaks(QStringLiteral("a\rb")), QStringLiteral("a<br />b"));
    // Blanks are removed and letters lowered, so differently spaced or cased names give the same
    // suffix.
    EXPECT_EQ(serverSuffix(QStringLiteral(" Main  Server ")), serverSuffix(QStringLiteral("mainserver")));
    EXPECT_EQ(serverSuffix(QStringLiteral("ÆRØ Server")), QStringLiteral("ærøserver"));
    // Folding both sides lets an upper-case fragment match inside a mixed-case word, non-ASCII
    // letters included.
    EXPECT_TRUE(foldCase(QStringLiteral("Ærøskøbing")).contains(foldCase(QStringLiteral("RØSK"))));
}

TEST(Text, LeadingNumbers)
{
    // Reads the longest number at the start after blanks, with sign, fraction and exponent: "1e1x"
    // gives 10. Text with no leading digits gives 0.
    EXPECT_DOUBLE_EQ(leadingDecimal(u"3.50"), 3.5);
    EXPECT_DOUBLE_EQ(leadingDecimal(u" 3.5beta"), 3.5);
    EXPECT_DOUBLE_EQ(leadingDecimal(u"1e1x"), 10.0);
    EXPECT_DOUBLE_EQ(leadingDecimal(u"abc"), 0.0);
    EXPECT_DOUBLE_EQ(leadingDecimal(u"-.5"), -0.5);
    // Integers follow the same rule, so "x12" gives 0 because its digits do not lead.
    EXPECT_EQ(leadingInteger(u" -12x"), -12);
    EXPECT_EQ(leadingInteger(u"x12"), 0);
}
