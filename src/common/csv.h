#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class QSettings;

namespace nolt::csv {

// Files as spreadsheet programs read them: RFC 4180 records ended by CR LF, UTF-8, a cell quoted when it
// holds a comma, a quote, a line break or outer blanks.
//
// A cell a spreadsheet would run as a formula (first character =, +, -, @, tab or CR) is written with an
// apostrophe in front, and so is a cell that already begins with an apostrophe. Reading takes a leading
// apostrophe off only where writing put one, before one of those characters, so every value comes back as it
// was written ("'=1" is "=1", "''x" is "'x") and another program's "'s-Hertogenbosch" stays as it is.
QString protect(const QString& value);
QString unprotect(const QString& cell);

class Writer final
{
public:
    // The byte-order mark lets spreadsheet programs that guess the encoding see UTF-8.
    explicit Writer(bool byteOrderMark = false);

    // Cells are written as given; values pass through protect() first.
    void header(const QStringList& names);
    void row(const QStringList& values);

    const QByteArray& bytes() const { return m_bytes; }
    QByteArray take() { return std::move(m_bytes); }

private:
    void appendCell(const QString& text);
    QByteArray m_bytes;
};

struct Record
{
    int line = 0; // the line the record begins on, the header being line 1
    QStringList cells;
};

struct Problem
{
    int line = 0;
    QString text; // the whole message, line number included
    bool operator==(const Problem&) const = default;
};

// A file read strictly: a record whose structure or encoding is wrong is left out of records and named in
// problems with its line number, so the caller can refuse exactly those rows. Cells are unprotected.
struct Table
{
    QStringList header;
    std::vector<Record> records;
    std::vector<Problem> problems;
    bool hasHeader = false;
};

// An optional byte-order mark is skipped; lines may end in CR LF or LF; empty lines are skipped.
Table read(const QByteArray& bytes);

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(QByteArrayView bytes);

// Written through QSaveFile, so a failed write never leaves half a file in place of an old one; the file is
// readable by its owner only.
bool saveFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The author's choice of a byte-order mark, kept with the other settings.
bool byteOrderMarkWanted(QSettings& settings);
void setByteOrderMarkWanted(QSettings& settings, bool wanted);

// Multi-line texts (notes, templates) travel with "~|~" for a line break; a file holds real line breaks.
QString breaksFromServer(const QString& text);
QString breaksToServer(const QString& text);

} // namespace nolt::csv
