// Start-up to the first shown window, as a whole process: the console (QApplication, every window built,
// main window shown) against a minimal Qt Widgets program that shows one empty window. Each iteration starts
// this executable again in a child mode and waits for it to end, so library loading and QApplication set-up
// count as they do for the author. Run with QT_QPA_PLATFORM=offscreen. The ratio of the two means is the
// figure to watch (goal: at most 1.5); the in-process pair shows what building the windows alone costs.
#include "shell/console_look.h"
#include "shell/main_window.h"
#include "shell/windows.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

QString g_self;

int runChild(int argc, char** argv, bool console)
{
    QApplication app(argc, argv);
    if (console) {
        nolt::applyConsoleLook(app);
        nolt::Windows windows;
        windows.resetToLoggedOut();
        windows.main().show();
        QApplication::processEvents();
        return windows.main().isVisible() ? 0 : 1;
    }
    QWidget window;
    window.resize(773, 538);
    window.show();
    QApplication::processEvents();
    return window.isVisible() ? 0 : 1;
}

void startChild(benchmark::State& state, const char* mode)
{
    for (auto _ : state) {
        QProcess child;
        child.start(g_self, {QString::fromLatin1(mode)});
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            state.SkipWithError("child failed");
            break;
        }
    }
}

void BM_ProcessEmptyWindow(benchmark::State& state)
{
    startChild(state, "--child-empty");
}
void BM_ProcessConsole(benchmark::State& state)
{
    startChild(state, "--child-console");
}
BENCHMARK(BM_ProcessEmptyWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessConsole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InProcessEmptyWindow(benchmark::State& state)
{
    for (auto _ : state) {
        QWidget window;
        window.resize(773, 538);
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.isVisible());
    }
}
void BM_InProcessConsoleWindows(benchmark::State& state)
{
    for (auto _ : state) {
        nolt::Windows windows;
        windows.resetToLoggedOut();
        windows.main().show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(windows.main().isVisible());
    }
}
BENCHMARK(BM_InProcessEmptyWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcessConsoleWindows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--child-empty") == 0)
        return runChild(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--child-console") == 0)
        return runChild(argc, argv, true);
    QApplication app(argc, argv);
    nolt::applyConsoleLook(app);
    g_self = QApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
