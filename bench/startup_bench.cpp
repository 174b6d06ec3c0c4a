// Start-up to the first shown window, as a whole process: the console (QApplication, the windows start-up
// builds, main window shown) against a minimal Qt Widgets program that shows one empty window. Each iteration starts
// this executable again in a child mode and stops the clock when the child says its window is on screen, so
// library loading and QApplication set-up count as they do for the author while tearing down does not. Run
// with QT_QPA_PLATFORM=offscreen. The ratio of the two means is the figure to watch (goal: at most 1.5).
// A third child shows one window holding one line of text: the first text loads the font database, which
// the empty window never does, so its ratio is the floor for any window with words in it. The in-process
// cases show what building the windows alone costs once fonts are loaded: as start-up builds them (the
// hidden windows wait for their first use), and with every hidden window built as well.
#include "app/main_window.h"
#include "app/windows.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

QString g_self;

// Tells the parent that the window is painted; what follows (tearing down) is not start-up.
int shown(const QWidget& window)
{
    if (!window.isVisible())
        return 1;
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    return 0;
}

enum class Child
{
    EmptyWindow,
    OneLabel,
    Console
};

int runChild(int argc, char** argv, Child kind)
{
    QApplication app(argc, argv);
    if (kind == Child::Console) {
        nolt::Windows windows;
        windows.resetToLoggedOut();
        windows.main().show();
        QApplication::processEvents();
        return shown(windows.main());
    }
    std::unique_ptr<QWidget> window;
    if (kind == Child::OneLabel) {
        window = std::make_unique<QLabel>(QStringLiteral("Please login."));
    } else {
        window = std::make_unique<QWidget>();
    }
    window->resize(773, 538);
    window->show();
    QApplication::processEvents();
    return shown(*window);
}

void startChild(benchmark::State& state, const char* mode)
{
    for (auto _ : state) {
        QProcess child;
        const auto start = std::chrono::steady_clock::now();
        child.start(g_self, {QString::fromLatin1(mode)});
        const bool said = child.waitForReadyRead(30000);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!said || !child.waitForFinished(30000) || child.exitCode() != 0) {
            state.SkipWithError("child failed");
            break;
        }
        state.SetIterationTime(elapsed.count());
    }
}

void BM_ProcessEmptyWindow(benchmark::State& state)
{
    startChild(state, "--child-empty");
}
void BM_ProcessOneLabel(benchmark::State& state)
{
    startChild(state, "--child-label");
}
void BM_ProcessConsole(benchmark::State& state)
{
    startChild(state, "--child-console");
}
BENCHMARK(BM_ProcessEmptyWindow)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ProcessOneLabel)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ProcessConsole)->Unit(benchmark::kMillisecond)->UseManualTime();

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
void BM_InProcessEveryWindowBuilt(benchmark::State& state)
{
    for (auto _ : state) {
        nolt::Windows windows;
        benchmark::DoNotOptimize(windows.secondary().size());
        windows.resetToLoggedOut();
        windows.main().show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(windows.main().isVisible());
    }
}
BENCHMARK(BM_InProcessEmptyWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcessConsoleWindows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcessEveryWindowBuilt)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--child-empty") == 0)
        return runChild(argc, argv, Child::EmptyWindow);
    if (argc > 1 && std::strcmp(argv[1], "--child-label") == 0)
        return runChild(argc, argv, Child::OneLabel);
    if (argc > 1 && std::strcmp(argv[1], "--child-console") == 0)
        return runChild(argc, argv, Child::Console);
    QApplication app(argc, argv);
    g_self = QApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
