// Parsing and enumerating a "CLIENTS" answer against a bare line split of the same bytes.
#include "service/document.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// The per-record reserve of 48 bytes is only a hint: record 12345 takes 20 bytes for its name line
// and 32 for its email line, 52 in all, and the array grows past the reserve.
QByteArray clientsAnswer(int records)
{
    QByteArray bytes = "yes\n[PROGRAM]\nban=No\nprogramID=12\n[CLIENTS]\n";
    bytes.reserve(records * 48 + 64);
    for (int i = 0; i < records; ++i) {
        bytes += "name=Customer ";
        bytes += QByteArray::number(i);
        bytes += "\nemail=customer";
        bytes += QByteArray::number(i);
        bytes += "@example.com\n";
    }
    return bytes;
}

// Each pass parses the whole answer, selects CLIENTS and walks every entry, adding up value
// lengths so the enumeration cannot be optimized away.
void ParseAndEnumerate(benchmark::State& state)
{
    const QByteArray bytes = clientsAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        nolt::Document doc = nolt::Document::fromBytes(bytes);
        doc.selectGroup(QStringLiteral("CLIENTS"));
        doc.startEnumeration();
        qsizetype total = 0;
        while (doc.next()) {
            total += doc.currentValue().size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    // Together with Complexity(), this lets the library fit how the time grows across 10,000,
    // 100,000 and 1,000,000 records.
    state.SetComplexityN(state.range(0));
}

// The floor: split the same bytes into lines and copy each line's text into a QString.
void BareLineSplit(benchmark::State& state)
{
    const QByteArray bytes = clientsAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qsizetype total = 0;
        const char* p = bytes.constData();
        const char* end = p + bytes.size();
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            // A final line without a newline ends at the buffer end; then p becomes end + 1, which
            // ends the loop.
            if (!nl)
                nl = end;
            // Each line is copied into a new QString, as the parser has to do for its values.
            total += QString::fromLatin1(p, nl - p).size();
            p = nl + 1;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetComplexityN(state.range(0));
}

BENCHMARK(ParseAndEnumerate)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BareLineSplit)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
