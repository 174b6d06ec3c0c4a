#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

// The leak checker's suppressions, read when it starts (before main): from the program rather than
// from the environment, which ctest's discovered tests get only one variable of.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" NOLT_LSAN_SUPPRESSIONS;
}

// One QApplication for the whole run; widgets need it and the offscreen platform keeps it headless.
int main(int argc, char** argv)
{
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The second run of the feature tests, against a server of protocol 2 (see AppHarness). An argument
    // rather than the environment: ctest's list of variables would be split on the way.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--protocol=2") == 0)
            qputenv("NOLT_TEST_PROTOCOL", "2");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
