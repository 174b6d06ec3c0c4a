#pragma once

#include <QList>
#include <QString>

namespace nolt {

// "serverlist.txt": per entry a Base64 name line and a Base64 URL line, each ended by CR LF. The default
// server is never written.
class ServerListFile final
{
public:
    struct Entry
    {
        QString name;
        QString url;
    };

    explicit ServerListFile(QString path);

    // Absent or empty file: no entries. A pair whose name or URL decodes empty is skipped.
    QList<Entry> load() const;
    // Replaces the file as a whole, readable by its owner only; false when it could not be written.
    bool save(const QList<Entry>& entries) const;

private:
    QString m_path;
};

} // namespace nolt
