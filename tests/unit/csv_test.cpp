/*
 * Tests the CSV Writer and read. The first test writes awkward values and reads them back, with
 * and without a byte order mark. Others fix the exact bytes written per cell, including the
 * apostrophe guard in front of formula-like cells, and check that reading removes only that guard.
 * The rest cover problems reported per line while faulty records are left out, and UTF-8
 * validation. Writer builds the bytes row by row, and read returns a Table with the header, the
 * records (each with its first physical line) and the problems.
 */
#include "common/csv.h"

#include <gtest/gtest.h>

namespace nolt::csv {
namespace {

TEST(Csv, EveryValueComesBackAsWritten)
{
    // The values cover the separator, quotes, both line-break forms, the line marker and non-ASCII
    // text. They also include every leading character the writer guards, an existing leading
    // apostrophe, outer blanks and an empty string, and each must come back unchanged.
    const QStringList values{QStringLiteral("plain"),
                             QStringLiteral("a,b"),
                             QStringLiteral("say \"hi\""),
                             QStringLiteral("two\r\nlines"),
                             QStringLiteral("two\nlines"),
                             QStringLiteral("one~|~two"),
                             QStringLiteral("Ωμέγα 東京 Ёж"),
                             QStringLiteral("=1+2"),
                             QStringLiteral("+1 555 0100"),
                             QStringLiteral("-5"),
                             QStringLiteral("@SUM(A1)"),
                             QStringLiteral("\tx"),
                             QStringLiteral("\rx"),
                             QStringLiteral("'already"),
                             QStringLiteral(" outer blanks "),
                             QString()};
    // Runs once with a byte order mark and once without. read must skip the mark, or the first
    // header name would no longer equal "c0".
    for (const bool bom : {false, true}) {
        Writer writer(bom);
        QStringList header;
        for (qsizetype i = 0; i < values.size(); ++i)
            header << QStringLiteral("c%1").arg(i);
        writer.header(header);
        writer.row(values);
        writer.row(values);
        const Table table = read(writer.bytes());
        EXPECT_TRUE(table.problems.empty());
        EXPECT_EQ(table.header, header);
        ASSERT_EQ(table.records.size(), 2u);
        EXPECT_EQ(table.records[0].cells, values);
        EXPECT_EQ(table.records[0].line, 2);
        // The first record spans three physical lines (two cells hold a line break).
        EXPECT_EQ(table.records[1].line, 5);
        // The mark must be present exactly when the Writer was asked for it.
        EXPECT_EQ(writer.bytes().startsWith("\xEF\xBB\xBF"), bom);
    }
}

TEST(Csv, CellsAreWrittenAsSpreadsheetsExpect)
{
    struct Case
    {
        QString value;
        QByteArray written;
    };
    // Cells with a comma, quote or line break are quoted, with inner quotes doubled. A leading =,
    // -, @, + or tab gets an apostrophe in front. "\rx" is both guarded and quoted because of its
    // CR, and a leading apostrophe is itself guarded, giving "''x". An '=' that does not lead
    // needs nothing, and text is written as UTF-8.
    const Case cases[] = {
        {QStringLiteral("plain"), "plain"},
        {QStringLiteral("a,b"), "\"a,b\""},
        {QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
        {QStringLiteral("a\nb"), "\"a\nb\""},
        {QStringLiteral("=1+2"), "'=1+2"},
        {QStringLiteral("-5"), "'-5"},
        {QStringLiteral("@x"), "'@x"},
        {QStringLiteral("+x"), "'+x"},
        {QStringLiteral("\tx"), "'\tx"},
        {QStringLiteral("\rx"), "\"'\rx\""},
        {QStringLiteral("'x"), "''x"},
        {QStringLiteral("a=b"), "a=b"},
        {QStringLiteral("é"), "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        Writer writer;
        // The second cell "z" shows the comma and the CRLF row end that follow the tested cell.
        writer.row({c.value, QStringLiteral("z")});
        EXPECT_EQ(writer.bytes(), c.written + ",z\r\n") << c.value.toStdString();
    }
}

// Another program's file may hold an apostrophe of its own: only the one the formula guard puts in front
// of a cell is taken off.
TEST(Csv, OnlyTheGuardsApostropheIsTakenOff)
{
    // One apostrophe is removed only when a guarded character or another apostrophe follows it. So
    // "'s-Hertogenbosch", "'tis" and a lone "'" keep theirs, while "''x" reads as "'x" and "''" as
    // "'".
    const std::pair<QByteArray, QString> cases[] = {
        {"'s-Hertogenbosch", QStringLiteral("'s-Hertogenbosch")},
        {"'tis", QStringLiteral("'tis")},
        {"'", QStringLiteral("'")},
        {"'=1", QStringLiteral("=1")},
        {"'+1", QStringLiteral("+1")},
        {"'-5", QStringLiteral("-5")},
        {"'@x", QStringLiteral("@x")},
        {"'\tx", QStringLiteral("\tx")},
        {"\"'\rx\"", QStringLiteral("\rx")},
        {"''x", QStringLiteral("'x")},
        {"''", QStringLiteral("'")},
    };
    for (const auto& [cell, value] : cases) {
        // Each cell is read under a two-column header and beside "z", so exactly one record is
        // expected.
        const Table table = read("c,d\r\n" + cell + ",z\r\n");
        ASSERT_EQ(table.records.size(), 1u) << cell.toStdString();
        EXPECT_EQ(table.records[0].cells, (QStringList{value, QStringLiteral("z")})) << cell.toStdString();
    }
}

TEST(Csv, FaultyRecordsAreNamedByLineAndLeftOut)
{
    const QByteArray file = "name,email\r\n"          // 1
                            "Ann,ann@example.com\r\n" // 2
                            "\"multi\nline\",x\r\n"   // 3-4
                            "Bob\r\n"                 // 5: one column
                            "Cy,\xC0\x80\r\n"         // 6: overlong form
                            "Di,a,b\r\n"              // 7: three columns
                            "Ed,\xED\xA0\x80\r\n"     // 8: surrogate
                            "Fay,x\"y\r\n"            // 9: stray quote
                            "\"Gil\"x,y\r\n"          // 10: text after a quote
                            "\r\n"                    // 11: empty, skipped
                            "Hal,\xE6\x9D\xB1\n"      // 12: LF alone, valid
                            "\"Ivy,never closed\r\n"; // 13
    const Table table = read(file);
    ASSERT_EQ(table.records.size(), 3u);
    EXPECT_EQ(table.records[0].line, 2);
    EXPECT_EQ(table.records[1].line, 3);
    EXPECT_EQ(table.records[1].cells, (QStringList{"multi\nline", "x"}));
    EXPECT_EQ(table.records[2].line, 12);
    EXPECT_EQ(table.records[2].cells, (QStringList{"Hal", QString::fromUtf8("\xE6\x9D\xB1")}));
    // Problems follow file order, each holding its line number and a message that names the same
    // line.
    std::vector<Problem> expected{
        {5, "Line 5 has 1 column; the header has 2."},
        {6, "Line 6 is not valid UTF-8."},
        {7, "Line 7 has 3 columns; the header has 2."},
        {8, "Line 8 is not valid UTF-8."},
        {9, "Line 9: a quote stands inside a cell that is not quoted."},
        {10, "Line 10: text follows the closing quote of a cell."},
        {13, "Line 13: a quoted cell is not closed."},
    };
    EXPECT_EQ(table.problems, expected);
}

TEST(Csv, Utf8Validation)
{
    // Valid text mixing sequences of several lengths must pass.
    EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x98\x80"));
    // Each bad input breaks UTF-8 in a different way; a failure prints its bytes in hex.
    for (const char* bad :
         {"\x80", "\xC3", "\xC1\xBF", "\xE0\x80\xAF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE6\x9D"})
        EXPECT_FALSE(isValidUtf8(bad)) << QByteArray(bad).toHex().toStdString();
}

} // namespace
} // namespace nolt::csv
