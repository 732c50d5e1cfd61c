// Reading on after damage, part by part: the package engine's mender and its yield count, and the
// package reader's resynchronising parse, each on a sheet part that holds a sound row, then
// "<row <" N times, then a second sound row. Each reports CPU per KB of the part and the faults
// it read past; a reading linear in the part keeps CPU per KB flat as N grows. The same on a part
// whose root start tag is long, with a few hundred or thousand broken rows after it. run_bench.py
// beside this measures the whole repair (both processes) and damaged copies of real workbooks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "package_engine/ooxml/CPartYield.h"
#include "package_engine/ooxml/CXmlPartMender.h"
#include "platform/xlsxreader/XmlPartParser.h"

namespace {

std::string BrokenRows(int64_t n)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                       "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    for (int64_t i = 0; i < n; ++i)
        text += "<row <";
    return text + "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row></sheetData></worksheet>";
}

// A sheet part whose root start tag is long (100,000 attributes, or one attribute of 1 MB), then
// 20,000 rows of one cell with a broken row start tag after every 20,000 / nBreaks rows.
std::string LongRootTag(bool bOneLongAttribute, int64_t nBreaks)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    if (bOneLongAttribute)
        text += " long=\"" + std::string(1 << 20, 'x') + "\"";
    else
        for (int i = 0; i < 100000; ++i)
            text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    text += "><sheetData>";
    constexpr int64_t kRows = 20000;
    const int64_t nStep = nBreaks > 0 ? kRows / nBreaks : 0;
    for (int64_t r = 1; r <= kRows; ++r) {
        const std::string n = std::to_string(r);
        text += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
        if (nStep > 0 && r % nStep == 0 && r / nStep <= nBreaks)
            text += "<row#&<\"2\">";
    }
    return text + "</sheetData></worksheet>";
}

void Report(benchmark::State& state, std::size_t nBytes, uint64_t nFaults)
{
    const double kb = static_cast<double>(nBytes) / 1024.0 * static_cast<double>(state.iterations());
    // Seconds of CPU per KB, shown as ms/KB.
    state.counters["CPU_ms/KB"] = benchmark::Counter(kb / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["part_KB"] = static_cast<double>(nBytes) / 1024.0;
    state.counters["faults"] = static_cast<double>(nFaults);
}

class PartFile {
public:
    explicit PartFile(const std::string& text)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-bench-resync-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::abort();
        ::close(fd);
        m_path = pattern;
    }
    ~PartFile() { std::filesystem::remove(m_path); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The mender reads the part from its file, as the package engine does.
void MendPart(benchmark::State& state, const std::string& text)
{
    const PartFile file(text);
    int nResyncs = 0;
    for (auto _ : state) {
        CXmlPartMender mender(EXmlPartKind::Worksheet);
        if (!mender.Read(file.Path()))
            state.SkipWithError("cannot read the part");
        nResyncs = mender.Resyncs();
    }
    Report(state, text.size(), static_cast<uint64_t>(nResyncs));
}

void CountYield(benchmark::State& state, const std::string& text)
{
    const auto read = [&](uint64_t nAt, char* p, std::size_t n) -> std::size_t {
        const std::size_t nGot = nAt < text.size() ? std::min<std::size_t>(n, text.size() - nAt) : 0;
        std::copy_n(text.data() + nAt, nGot, p);
        return nGot;
    };
    int nBreaks = 0;
    for (auto _ : state) {
        const CPartYield yield(EXmlPartKind::Worksheet, read, text.size());
        benchmark::DoNotOptimize(yield.Yield());
        nBreaks = yield.Breaks();
    }
    Report(state, text.size(), static_cast<uint64_t>(nBreaks));
}

void BM_MenderResync(benchmark::State& state) { MendPart(state, BrokenRows(state.range(0))); }

void BM_PartYieldResync(benchmark::State& state) { CountYield(state, BrokenRows(state.range(0))); }

class CountingHandler : public XmlPartHandler {
public:
    void OnStart(std::string_view, const std::vector<Attribute>&) override { ++starts; }
    void OnEnd(std::string_view) override {}
    uint64_t starts = 0;
};

void BM_ReaderResync(benchmark::State& state)
{
    const std::string text = BrokenRows(state.range(0));
    unsigned nBreaks = 0;
    for (auto _ : state) {
        CountingHandler handler;
        const XmlPartResult r = ParseXmlPart(text, handler, {"row", "c", "col", "mergeCell"}, true);
        benchmark::DoNotOptimize(handler.starts);
        nBreaks = r.breaks;
    }
    Report(state, text.size(), nBreaks);
}

// A part whose root start tag is long: range(0) 0 for 100,000 attributes, 1 for one of 1 MB;
// range(1) the broken rows.
void BM_MenderLongRootTag(benchmark::State& state) { MendPart(state, LongRootTag(state.range(0) != 0, state.range(1))); }

void BM_PartYieldLongRootTag(benchmark::State& state)
{
    CountYield(state, LongRootTag(state.range(0) != 0, state.range(1)));
}

void LongRootShapes(benchmark::internal::Benchmark* b)
{
    for (const int64_t nLong : {0, 1})
        for (const int64_t n : {0, 300, 3000})
            b->Args({nLong, n});
    b->Unit(benchmark::kMillisecond);
}

// The shapes of the whole-repair measure; the clean part (N = 0) for the fixed cost.
void Shapes(benchmark::internal::Benchmark* b)
{
    for (const int64_t n : {0, 10000, 20000, 40000, 100000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MenderResync)->Apply(Shapes);
BENCHMARK(BM_PartYieldResync)->Apply(Shapes);
BENCHMARK(BM_ReaderResync)->Apply(Shapes);
BENCHMARK(BM_MenderLongRootTag)->Apply(LongRootShapes);
BENCHMARK(BM_PartYieldLongRootTag)->Apply(LongRootShapes);

} // namespace

BENCHMARK_MAIN();
