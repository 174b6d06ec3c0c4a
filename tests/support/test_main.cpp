#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// One QApplication for the whole run; widgets need it and the offscreen platform keeps it headless.
int main(int argc, char** argv)
{
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
