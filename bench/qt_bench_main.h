#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

namespace nolt::bench {

// The benchmarks that drive real windows need one QApplication, offscreen, and loopback without a proxy.
inline int runQtBenchmarks(int argc, char** argv)
{
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace nolt::bench
