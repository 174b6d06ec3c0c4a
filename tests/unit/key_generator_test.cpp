/*
 * Tests generateKey: the default shape and alphabet, that 2000 keys are all different, and custom
 * formats in which each '#' is filled and other characters stay as written.
 */
#include "common/key_generator.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace nolt {
namespace {

TEST(KeyGenerator, DefaultIsFiveGroupsOfFiveFromTheUnmistakableAlphabet)
{
    // The alphabet is A to Z without I, L and O (23 letters) plus 2 to 9 (8 digits), 31 characters
    // in all. With the dash that makes 32 distinct characters.
    const QRegularExpression shape(QStringLiteral("^([A-HJKMNP-Z2-9]{5}-){4}[A-HJKMNP-Z2-9]{5}$"));
    QSet<QString> seen;
    QSet<QChar> used;
    for (int i = 0; i < 2000; ++i) {
        const QString key = generateKey();
        ASSERT_TRUE(shape.match(key).hasMatch()) << key.toStdString();
        seen.insert(key);
        for (QChar c : key)
            used.insert(c);
    }
    EXPECT_EQ(seen.size(), 2000);
    // 2000 keys of 25 alphabet characters each are expected to use every one of the 31, plus the
    // dash.
    EXPECT_EQ(used.size(), 32) << "every letter of the alphabet and the dash appear";
}

TEST(KeyGenerator, FormatsKeepTheirLiteralsAndRefuseWhatMakesNoKey)
{
    // The format has six marks; the literal "APP-" stays at the front and "/" at index 8.
    const QString key = generateKey(QStringLiteral("APP-####/##"));
    ASSERT_EQ(key.size(), 11);
    EXPECT_TRUE(key.startsWith(QStringLiteral("APP-")));
    EXPECT_EQ(key.at(8), QLatin1Char('/'));
    // A format with no '#' gives an empty string, and so does one of 201 marks.
    EXPECT_EQ(generateKey(QStringLiteral("no marks")), QString());
    EXPECT_EQ(generateKey(QString(201, QLatin1Char('#'))), QString());
}

} // namespace
} // namespace nolt
