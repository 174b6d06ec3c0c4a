#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QString>

namespace nolt::test {

// A stored backup as the server writes it: every plain line encoded twice, one per stored line.
inline QByteArray storedBackup(const QByteArrayList& plainLines, const QByteArray& lineEnd = "\r\n")
{
    QByteArray stored;
    for (const QByteArray& line : plainLines)
        stored += line.toBase64().toBase64() + lineEnd;
    return stored;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace nolt::test
