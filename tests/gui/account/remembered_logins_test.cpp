#include "account_fixture.h"

#include "account/remembered_logins.h"

#include <QFile>
#include <QSettings>

namespace nolt::test {
namespace {

// Server names may hold characters that the settings library treats as key separators; each must be
// remembered after a restart and forgotten by forgetAll, keychain included.
TEST_F(AccountFixture, RememberedLoginsSurviveARestartAndAreAllForgottenWhateverTheServerName)
{
    const QStringList names{QStringLiteral("my/server"), QStringLiteral("back\\slash"),
                            QStringLiteral("a//b/"), QStringLiteral("100% %2F"), QStringLiteral("Plain One")};
    {
        RememberedLogins logins(settings(), h.secrets);
        for (const QString& name : names)
            ASSERT_TRUE(
                logins.remember(name, name + QStringLiteral("@example.com"), name + QStringLiteral("pw")));
    }
    // An older console wrote this one as a nested key.
    settings().setValue(QStringLiteral("usernameold/style"), QStringLiteral("old@example.com"));
    h.secrets.secrets.insert(QStringLiteral("passwordold/style"), QStringLiteral("oldpw"));
    settings().sync();

    QSettings reread(settings().fileName(), QSettings::IniFormat);
    RememberedLogins restarted(reread, h.secrets);
    for (const QString& name : names) {
        const std::optional<RememberedLogins::Login> login = restarted.login(name);
        ASSERT_TRUE(login) << name.toStdString();
        EXPECT_EQ(login->email, name + QStringLiteral("@example.com"));
        EXPECT_EQ(login->password, name + QStringLiteral("pw"));
    }
    EXPECT_FALSE(restarted.login(QStringLiteral("my\\server"))) << "a backslash is not a slash";

    restarted.forgetAll();
    for (const QString& name : names)
        EXPECT_FALSE(restarted.login(name)) << name.toStdString();
    EXPECT_TRUE(h.secrets.secrets.isEmpty()) << h.secrets.secrets.keys().join(QLatin1Char(' ')).toStdString();
    QFile file(settings().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("username"));
}

} // namespace
} // namespace nolt::test
