/*
 * Tests Document, which reads text made of bracketed groups holding key=value lines. A
 * parameterised table covers name matching, blanks, line endings, comments, encodings and byte
 * order marks. Other tests cover number reads with defaults, enumeration in file order, empty and
 * missing groups, large documents read one after another, missing files, and huge or random input.
 * readText, readNumber and startEnumeration act on the group chosen by selectGroup; values and
 * valueCount name their group themselves.
 */
#include "service/document.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using nolt::Document;

namespace {

// One table row: bytes to parse, the group to select and the key to read, with "<default>" passed
// as the fallback.
struct ReadCase
{
    const char* name;
    QByteArray bytes;
    QString group;
    QString key;
    QString expected; // "<default>" when the key must not be found
};

// gtest calls PrintTo to show a failing parameter; printing only the name keeps raw bytes out of
// the output.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class DocumentRead : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(DocumentRead, ReadsTheKeyOfTheGroup)
{
    const ReadCase& c = GetParam();
    Document doc = Document::fromBytes(c.bytes);
    doc.selectGroup(c.group);
    // The fallback comes back when either the group or the key is absent.
    EXPECT_EQ(doc.readText(c.key, QStringLiteral("<default>")), c.expected);
}

// The cases fix these rules. Names match without regard to case; blanks around names and values
// are trimmed, but blanks inside brackets belong to the name. Only the first '=' splits a line,
// and the first of two same-named groups wins. A line without '=' is a key with an empty value,
// lines starting with ';' are skipped, and CR, LF or CRLF each end a line. Each value reads as
// UTF-8 if valid and as Latin-1 otherwise; a leading document mark is dropped, but a mark inside a
// value stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentRead,
    ::testing::Values(
        ReadCase{"GroupAndKeyIgnoreCase", "[clients]\nName=x\n", "CLIENTS", "name", "x"},
        ReadCase{"BlanksAroundNameAndValue", "[A]\n  \t key \t =  \t value \t \n", "a", "key", "value"},
        ReadCase{"ValueHoldsEquals", "[A]\na=b=c\n", "A", "a", "b=c"},
        ReadCase{"ValueHoldsMarkers", "[A]\na=x;[y]=z\n", "A", "a", "x;[y]=z"},
        ReadCase{"FirstOfTwoGroups", "[A]\nk=1\n[A]\nk=2\n", "A", "k", "1"},
        ReadCase{"BlanksInsideBracketsArePartOfName", "[ A ]\nk=1\n", "A", "k", "<default>"},
        ReadCase{"BlanksInsideBracketsFoundWithThem", "[ A ]\nk=1\n", " A ", "k", "1"},
        ReadCase{"RestAfterBracketIgnored", "[A] trailing\nk=1\n", "A", "k", "1"},
        ReadCase{"UnclosedBracket", "[A\nk=1\n", "A", "k", "1"},
        ReadCase{"LineWithoutEquals", "[A]\nlonely  \n", "A", "lonely", ""},
        ReadCase{"KeyStopsAtNextGroup", "[A]\n[B]\nk=1\n", "A", "k", "<default>"},
        ReadCase{"CommentSkipped", "[A]\n; k=2\nk=1\n", "A", "k", "1"},
        ReadCase{"ByteOrderMarkNotInName", "\xEF\xBB\xBFk=1\n", "", "k", "1"},
        ReadCase{"StatusThenLoneLf", "yes\n[SERVER]\nserverName=Main\n", "SERVER", "serverName", "Main"},
        ReadCase{"StatusThenCrLf", "yes\r\n[SERVER]\r\nserverName=Main\r\n", "SERVER", "serverName", "Main"},
        ReadCase{"CrAloneEndsLines", "x=1\r[A]\r\t k =2\rk=3\r", "A", "k", "2"},
        ReadCase{"TopHoldsStatusLine", "yes\n[SERVER]\n", "", "yes", ""},
        ReadCase{"MissingGroupGivesDefault", "[A]\nk=1\n", "B", "k", "<default>"},
        ReadCase{"Utf8Value",
                 "[A]\nk=\xC3\x86r\xC3\xB8sk\xC3\xB8"
                 "bing\n",
                 "A", "k", QStringLiteral("Ærøskøbing")},
        ReadCase{"Latin1Value",
                 "[A]\nk=\xC6r\xF8sk\xF8"
                 "bing\n",
                 "A", "k", QStringLiteral("Ærøskøbing")},
        ReadCase{"MarkedUtf8KeepsAllCharacters", "\xEF\xBB\xBF[A]\nk=\xE6\x9D\xB1\xE4\xBA\xAC\n", "A", "k",
                 QStringLiteral("東京")},
        ReadCase{"TruncatedUtf8ReadsAsLatin1", "[A]\nk=ab\xE6\x9D\n", "A", "k",
                 QStringLiteral("ab\u00E6\u009D")},
        ReadCase{"MarkedDocumentLatin1ValueKeepsItsCharacters", "\xEF\xBB\xBF[A]\nk=Caf\xE9\n", "A", "k",
                 QStringLiteral("Caf\u00E9")},
        ReadCase{"ValueStartingWithFeffKeepsIt", "[A]\nk=\xEF\xBB\xBFx\n", "A", "k",
                 QStringLiteral("\uFEFFx")},
        ReadCase{"MarkedDocumentValueStartingWithFeffKeepsIt", "\xEF\xBB\xBF[A]\nk=\xEF\xBB\xBFx\n", "A", "k",
                 QStringLiteral("\uFEFFx")}),
    [](const auto& info) { return std::string(info.param.name); });

// Leading blanks and a sign are accepted, and text without digits gives 0, not the default. Only
// an absent key or a missing group gives the default.
TEST(Document, NumbersReadLeadingDigitsWithDefaults)
{
    Document doc = Document::fromBytes("[A]\nn= -42abc\nz=abc\nplus=+7\n");
    doc.selectGroup(QStringLiteral("A"));
    EXPECT_EQ(doc.readNumber(QStringLiteral("n"), 5), -42);
    EXPECT_EQ(doc.readNumber(QStringLiteral("z"), 5), 0);
    EXPECT_EQ(doc.readNumber(QStringLiteral("plus"), 5), 7);
    EXPECT_EQ(doc.readNumber(QStringLiteral("absent"), 5), 5);
    doc.selectGroup(QStringLiteral("nothing"));
    // Selecting a group that does not exist sets groupMissing, and every read then returns its
    // default.
    EXPECT_TRUE(doc.groupMissing());
    EXPECT_EQ(doc.readNumber(QStringLiteral("n"), 9), 9);
}

TEST(Document, EnumeratesValuesInFileOrderKeepingDuplicates)
{
    // Enumeration yields the values in file order, skipping the status line and the ';' line. The
    // duplicate key and the empty value are kept.
    Document doc =
        Document::fromBytes("yes\n[CLIENTS]\nname=Ann\nemail=a@x\nname=Bob\n;c\nemail=\n[KEYS]\nk=1\n");
    ASSERT_TRUE(doc.selectGroup(QStringLiteral("clients")));
    ASSERT_TRUE(doc.startEnumeration());
    QStringList seen;
    while (doc.next())
        seen << doc.currentValue();
    EXPECT_EQ(seen, (QStringList{"Ann", "a@x", "Bob", ""}));
    // values reads a named group directly, without selectGroup.
    EXPECT_EQ(doc.values(QStringLiteral("KEYS")), QStringList{"1"});
}

TEST(Document, EmptyOrMissingGroupEnumeratesNothing)
{
    Document doc = Document::fromBytes("[EMPTY]\n[NEXT]\nk=1\n");
    EXPECT_TRUE(doc.values(QStringLiteral("EMPTY")).isEmpty());
    EXPECT_TRUE(doc.values(QStringLiteral("ABSENT")).isEmpty());
    // No group has been selected on this document, and startEnumeration reports false.
    EXPECT_FALSE(doc.startEnumeration());
    // A default-constructed Document acts as empty: no values, and reads return their default.
    Document none;
    EXPECT_TRUE(none.values(QStringLiteral("A")).isEmpty());
    EXPECT_EQ(none.readText(QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
}

TEST(Document, LargeDocumentsReadAfterEachOtherKeepNothingOfTheOneBefore)
{
    // Large indexes are handed from a closed document to the next one; what the first held must not show.
    QByteArray first = "[A]\n";
    for (int i = 0; i < 100000; ++i)
        first += "k=" + QByteArray::number(i) + "\n";
    {
        Document doc = Document::fromBytes(first);
        // valueCount counts every entry of the group: 100000 here.
        EXPECT_EQ(doc.valueCount(QStringLiteral("A")), 100000);
    }
    Document second = Document::fromBytes("[B]\nname = Ann\nk=" + QByteArray(1024 * 1024, 'x') + "\n");
    // Nothing of the first document's group A may be found in the second.
    EXPECT_FALSE(second.selectGroup(QStringLiteral("A")));
    // Two values: name, and k with its 1 MiB value.
    EXPECT_EQ(second.valueCount(QStringLiteral("B")), 2);
    EXPECT_EQ(second.readText(QStringLiteral("name")), QStringLiteral("Ann"));
    {
        // A copy and another large document are made and destroyed while second is alive. second
        // must still read its own data afterwards.
        Document copy = second;
        Document third = Document::fromBytes(first);
        EXPECT_EQ(third.valueCount(QStringLiteral("A")), 100000);
    }
    EXPECT_EQ(second.values(QStringLiteral("B")).at(0), QStringLiteral("Ann"));
}

TEST(Document, OpensFilesAndRefusesMissingOnes)
{
    // An unreadable path gives an empty optional rather than an empty document.
    EXPECT_FALSE(Document::openFile(QStringLiteral("/nonexistent/nolt/answer.txt")).has_value());
}

TEST(Document, SurvivesHugeAndHostileInput)
{
    // A 50 MB answer, a 1 MB line, random bytes: read without a crash or sanitizer report.
    QByteArray big;
    // Reserving once avoids repeated growth while about 50 MiB is appended.
    big.reserve(50 * 1024 * 1024 + 64);
    big += "yes\n[CLIENTS]\n";
    while (big.size() < 50 * 1024 * 1024)
        big += "name=Customer number 1234567\nemail=someone@example.com\n";
    Document doc = Document::fromBytes(big);
    // Each loop pass adds two values, so 50 MiB yields well over a million.
    EXPECT_GT(doc.values(QStringLiteral("CLIENTS")).size(), 1000000);

    QByteArray longLine = "[A]\nk=" + QByteArray(1024 * 1024, 'x') + "\n";
    Document longDoc = Document::fromBytes(longLine);
    longDoc.selectGroup(QStringLiteral("A"));
    EXPECT_EQ(longDoc.readText(QStringLiteral("k")).size(), 1024 * 1024);

    // A fixed seed gives the same noise on every run, so a failure reproduces.
    QRandomGenerator random(42);
    for (int round = 0; round < 50; ++round) {
        QByteArray noise(4096, '\0');
        for (char& c : noise)
            c = static_cast<char>(random.bounded(256));
        Document noisy = Document::fromBytes(noise);
        noisy.selectGroup(QStringLiteral("A"));
        noisy.readText(QStringLiteral("k"));
        // The empty group name reaches any text before the first bracket.
        noisy.selectGroup(QString());
        noisy.startEnumeration();
        while (noisy.next())
            noisy.currentValue();
    }
}

} // namespace
