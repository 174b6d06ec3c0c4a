/*
 * Reads and writes comma-separated text for spreadsheets. Writer builds rows as UTF-8 bytes,
 * quoting cells that need it and prefixing an apostrophe to values that start like formulas;
 * read() undoes both. read() runs a byte-level Scanner one record at a time, checks each record's
 * cells for valid UTF-8, takes the first sound record as the header and keeps later rows only when
 * their column count matches, logging every rejected line as a problem with its starting line
 * number. The rest saves files with owner-only permissions, keeps the byte-order-mark preference
 * in settings, and swaps line breaks with the server's "~|~" marker.
 */
#include "common/csv.h"

#include <QSaveFile>
#include <QSettings>

namespace nolt::csv {

namespace {

// Byte-order mark: written first by Writer when asked for, and stripped by read() when present.
constexpr char kBom[] = "\xEF\xBB\xBF";

// Characters that, as a first character, make protect() add an apostrophe; the apostrophe is
// listed too so an existing leading one survives a round trip.
bool formulaLike(QChar first)
{
    switch (first.unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    case '\'':
        return true;
    default:
        return false;
    }
}

bool needsQuotes(const QString& text)
{
    // An empty cell is written bare, as nothing between delimiters.
    if (text.isEmpty())
        return false;
    // Leading or trailing spaces are quoted so a reader does not trim them.
    if (text.front() == QLatin1Char(' ') || text.back() == QLatin1Char(' '))
        return true;
    for (const QChar c : text)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n'))
            return true;
    return false;
}

// Scans one record from pos; cells are byte ranges, decoded only when the record is sound.
class Scanner
{
public:
    // Holds a reference, so the bytes must outlive the scanner; read() keeps them in a local for
    // the whole loop.
    explicit Scanner(const QByteArray& bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    int line() const { return m_line; }

    // Skips empty lines; false at the end.
    bool skipEmptyLines()
    {
        while (!atEnd()) {
            const char c = m_bytes.at(m_pos);
            if (c == '\n') {
                ++m_pos;
                ++m_line;
            } else if (c == '\r' && m_pos + 1 < m_bytes.size() && m_bytes.at(m_pos + 1) == '\n') {
                m_pos += 2;
                ++m_line;
            } else {
                return true;
            }
        }
        return false;
    }

    // Reads one record; on a structural fault the rest of its physical line is skipped.
    bool record(QList<QByteArray>& cells, QString& fault)
    {
        cells.clear();
        fault.clear();
        for (;;) {
            QByteArray cell;
            if (!atEnd() && m_bytes.at(m_pos) == '"') {
                ++m_pos;
                bool closed = false;
                while (!atEnd()) {
                    const char c = m_bytes.at(m_pos++);
                    if (c == '"') {
                        // A doubled quote inside a quoted cell stands for one quote.
                        if (!atEnd() && m_bytes.at(m_pos) == '"') {
                            cell.append('"');
                            ++m_pos;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    // Line breaks inside a quoted cell still advance the line count, so later
                    // problems point at the right line.
                    if (c == '\n')
                        ++m_line;
                    cell.append(c);
                }
                // An unclosed quote has consumed the rest of the input, so there is no line to
                // skip.
                if (!closed) {
                    fault = QStringLiteral("a quoted cell is not closed");
                    return false;
                }
                // e.g. "ab"c is refused: only a comma, a line end or the end of input may follow
                // the closing quote.
                if (!atEnd() && !atDelimiter()) {
                    fault = QStringLiteral("text follows the closing quote of a cell");
                    skipLine();
                    return false;
                }
            } else {
                while (!atEnd() && !atDelimiter()) {
                    const char c = m_bytes.at(m_pos++);
                    if (c == '"') {
                        fault = QStringLiteral("a quote stands inside a cell that is not quoted");
                        skipLine();
                        return false;
                    }
                    cell.append(c);
                }
            }
            cells.append(cell);
            // Input ending right after a cell ends the record; "a," gives two cells, the second
            // empty.
            if (atEnd())
                return true;
            if (m_bytes.at(m_pos) == ',') {
                ++m_pos;
                continue;
            }
            // Reached only at CR LF or LF, which endLine() consumes.
            endLine();
            return true;
        }
    }

private:
    // A comma, CR LF or LF ends a cell; a lone CR is cell text (a spreadsheet's line break inside a cell).
    bool atDelimiter() const
    {
        // Needs m_pos inside the bytes; every caller checks atEnd() first.
        const char c = m_bytes.at(m_pos);
        return c == ',' || c == '\n' ||
               (c == '\r' && m_pos + 1 < m_bytes.size() && m_bytes.at(m_pos + 1) == '\n');
    }
    void endLine()
    {
        if (m_bytes.at(m_pos) == '\r')
            ++m_pos;
        ++m_pos;
        ++m_line;
    }
    void skipLine()
    {
        while (!atEnd() && m_bytes.at(m_pos) != '\n')
            ++m_pos;
        if (!atEnd()) {
            ++m_pos;
            ++m_line;
        }
    }

    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
    // Lines are counted from 1, as the problem messages show them.
    int m_line = 1;
};

} // namespace

QString protect(const QString& value)
{
    // e.g. "=1+1" becomes "'=1+1", and "'abc" becomes "''abc" so that unprotect() gives back
    // "'abc".
    if (!value.isEmpty() && formulaLike(value.front()))
        return QLatin1Char('\'') + value;
    return value;
}

QString unprotect(const QString& cell)
{
    // Other programs write apostrophes of their own ("'s-Hertogenbosch"): only one that protect() could
    // have put there goes.
    if (cell.size() >= 2 && cell.front() == QLatin1Char('\'') && formulaLike(cell.at(1)))
        return cell.mid(1);
    return cell;
}

Writer::Writer(bool byteOrderMark)
{
    if (byteOrderMark)
        m_bytes.append(kBom);
}

// Quotes are doubled inside a quoted cell, e.g. say "hi" becomes "say ""hi""".
void Writer::appendCell(const QString& text)
{
    if (!needsQuotes(text)) {
        m_bytes.append(text.toUtf8());
        return;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    m_bytes.append('"');
    m_bytes.append(quoted.toUtf8());
    m_bytes.append('"');
}

// Header names are written unprotected, matching read(), which takes the header as it stands.
void Writer::header(const QStringList& names)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            m_bytes.append(',');
        appendCell(names.at(i));
    }
    // Every record ends in CR LF.
    m_bytes.append("\r\n");
}

void Writer::row(const QStringList& values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            m_bytes.append(',');
        appendCell(protect(values.at(i)));
    }
    m_bytes.append("\r\n");
}

// Accepts only well-formed UTF-8: no continuation byte as a lead, no C0, C1 or F5 and higher
// leads, no overlong form, no surrogate and nothing above 0x10FFFF.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        char32_t value = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        // end - p counts the lead byte too, so a lead needing 2 more bytes needs at least 3 left.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // e.g. E2 82 AC builds 0x2 then 0x82 then 0x20AC, which passes the checks below.
            value = (value << 6) | (p[i] & 0x3F);
        }
        // Two-byte overlongs are already excluded by the C2 lower bound; ED A0 80 builds 0xD800
        // and is refused as a surrogate.
        if ((extra == 2 && value < 0x800) || (extra == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
            (value >= 0xD800 && value <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

Table read(const QByteArray& input)
{
    Table table;
    const QByteArray bytes = input.startsWith(kBom) ? input.mid(3) : input;
    Scanner scanner(bytes);
    QList<QByteArray> raw;
    QString fault;
    while (scanner.skipEmptyLines()) {
        // Taken before the record is read, since a quoted cell spanning lines moves the count on.
        const int line = scanner.line();
        const bool sound = scanner.record(raw, fault);
        // A faulty record is logged and skipped; reading goes on with the next line.
        if (!sound) {
            table.problems.push_back({line, QStringLiteral("Line %1: %2.").arg(line).arg(fault)});
            continue;
        }
        bool utf8 = true;
        for (const QByteArray& cell : raw)
            utf8 = utf8 && isValidUtf8(cell);
        if (!utf8) {
            table.problems.push_back({line, QStringLiteral("Line %1 is not valid UTF-8.").arg(line)});
            continue;
        }
        QStringList cells;
        cells.reserve(raw.size());
        // The first sound record becomes the header, so a header line that fails leaves the next
        // good line as the header.
        if (!table.hasHeader) {
            for (const QByteArray& cell : raw)
                cells.append(QString::fromUtf8(cell));
            table.header = cells;
            table.hasHeader = true;
            continue;
        }
        if (raw.size() != table.header.size()) {
            const QString count =
                raw.size() == 1 ? QStringLiteral("1 column") : QStringLiteral("%1 columns").arg(raw.size());
            table.problems.push_back({line, QStringLiteral("Line %1 has %2; the header has %3.")
                                                .arg(line)
                                                .arg(count)
                                                .arg(table.header.size())});
            continue;
        }
        for (const QByteArray& cell : raw)
            cells.append(unprotect(QString::fromUtf8(cell)));
        table.records.push_back({line, std::move(cells)});
    }
    return table;
}

bool saveFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failure
    // leaves any existing file as it was.
    QSaveFile file(path);
    // Customers' names and addresses: readable by the owner only, as backups are, also where an older
    // export was readable by all; set before the rename, so no one can read it even briefly.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        // error is optional; null means the caller wants only the result.
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool byteOrderMarkWanted(QSettings& settings)
{
    // Off unless the setting has been stored as true.
    return settings.value(QStringLiteral("csvByteOrderMark"), false).toBool();
}

void setByteOrderMarkWanted(QSettings& settings, bool wanted)
{
    settings.setValue(QStringLiteral("csvByteOrderMark"), wanted);
}

QString breaksFromServer(const QString& text)
{
    QString out = text;
    // e.g. "a~|~b" becomes "a", a line break, "b".
    out.replace(QLatin1String("~|~"), QLatin1String("\n"));
    return out;
}

QString breaksToServer(const QString& text)
{
    QString out = text;
    // CR LF is replaced first so it becomes one marker, not two; e.g. "a\r\nb\rc" gives
    // "a~|~b~|~c".
    out.replace(QLatin1String("\r\n"), QLatin1String("~|~"));
    out.replace(QLatin1Char('\r'), QLatin1String("~|~"));
    out.replace(QLatin1Char('\n'), QLatin1String("~|~"));
    return out;
}

} // namespace nolt::csv
