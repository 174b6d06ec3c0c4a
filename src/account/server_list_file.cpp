/*
 * Reads and writes the server list as pairs of lines, a name and then a URL, each line the Base64
 * of UTF-8 text ended by CRLF. Saving goes through QSaveFile and restricts the file to the owner's
 * read and write.
 */
#include "account/server_list_file.h"

#include <QFile>
#include <QSaveFile>

namespace nolt {

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString decodeLine(QByteArray line)
{
    // Both CR and LF are chopped, so files with CRLF or LF endings decode alike.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(QByteArray::fromBase64(line));
}

} // namespace

ServerListFile::ServerListFile(QString path) : m_path(std::move(path)) {}

QList<ServerListFile::Entry> ServerListFile::load() const
{
    QList<Entry> entries;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        const QString name = decodeLine(file.readLine());
        // A name on the last line with no URL after it gets an empty URL and is dropped below, as
        // is any pair with an empty half.
        const QString url = file.atEnd() ? QString() : decodeLine(file.readLine());
        if (!name.isEmpty() && !url.isEmpty())
            entries.append({name, url});
    }
    return entries;
}

bool ServerListFile::save(const QList<Entry>& entries) const
{
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(kOwnerOnly);
    for (const Entry& entry : entries) {
        file.write(entry.name.toUtf8().toBase64() + "\r\n");
        file.write(entry.url.toUtf8().toBase64() + "\r\n");
    }
    // If the commit fails, QSaveFile leaves the existing file in place and false is returned.
    if (!file.commit())
        return false;
    QFile::setPermissions(m_path, kOwnerOnly);
    return true;
}

} // namespace nolt
