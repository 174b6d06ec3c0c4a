#include "common/csv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace nolt::csv {
namespace {

// An export holds customers' data: owner-only like a backup, also in place of a file others could read.
TEST(CsvFile, IsReadableByItsOwnerOnlyAlsoWhereItReplacesAReadableFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("users.csv"));
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over a file readable by all" : "a new file");
        if (existed)
            ASSERT_TRUE(QFile::setPermissions(path, ownerOnly | QFile::ReadGroup | QFile::ReadOther));
        ASSERT_TRUE(saveFile(path, "Name\r\nAnn\r\n"));
        EXPECT_EQ(QFile::permissions(path) & (ownerOnly | others), ownerOnly);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "Name\r\nAnn\r\n");
    }
}

} // namespace
} // namespace nolt::csv
