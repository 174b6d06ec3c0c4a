/*
 * Drives the key generator and the add button of the keys tab: a default-format key, a second key
 * that differs from it, then a format taken from the settings store, whose result goes unchanged
 * into the "addKey" request.
 */
#include "keys_fixture.h"

#include <QRegularExpression>
#include <QSettings>

namespace nolt::test {

TEST_F(KeysTest, GenerateFillsTheAddKeyFieldInTheChosenFormatAndAddSendsIt)
{
    h.server.on(QStringLiteral("getClientData"), userAnswer(QStringLiteral("Ann"), {}));
    loadUser(QStringLiteral("Ann"));
    tab().ui().generateKey->click();
    const QString first = tab().ui().newKey->text();
    // Five groups of five characters, joined by dashes, from an alphabet that leaves out I, L, O,
    // 0 and 1.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([A-HJKMNP-Z2-9]{5}-){4}[A-HJKMNP-Z2-9]{5}$"))
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    tab().ui().generateKey->click();
    EXPECT_NE(tab().ui().newKey->text(), first);

    // Each # becomes one generated character. The entry is removed right after the click so that
    // later tests see the default format.
    QSettings().setValue(QStringLiteral("keys/format"), QStringLiteral("TOOL-####"));
    tab().ui().generateKey->click();
    QSettings().remove(QStringLiteral("keys/format"));
    const QString key = tab().ui().newKey->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^TOOL-[A-HJKMNP-Z2-9]{4}$")).match(key).hasMatch());
    tab().ui().addKey->click();
    EXPECT_EQ(last("addKey"), target("&addKey=yes&key=" + key.toStdString() + "&program=Tool&client=Ann"));
}

} // namespace nolt::test
