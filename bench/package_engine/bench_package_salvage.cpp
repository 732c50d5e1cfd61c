// Salvage speed on a generated 50 MB package: the whole run (scan, extraction, consistency pass,
// rebuild and both packages) and the signature scan alone. Prints MB/s of source package.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "package_engine/salvage/CDirectoryManager.h"
#include "package_engine/salvage/CZipSalvager.h"
#include "platform/zip/ZipWriter.h"

namespace {

constexpr uint64_t kPackageBytes = 50ull * 1000 * 1000;

std::string SheetXml(int sheet, std::size_t rows)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    std::mt19937 rng(static_cast<unsigned>(sheet));
    for (std::size_t r = 1; r <= rows; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\">";
        for (char c = 'A'; c <= 'H'; ++c) {
            xml += std::string("<c r=\"") + c + std::to_string(r) + "\"";
            if (c == 'A')
                xml += " t=\"s\"><v>" + std::to_string(rng() % 5000) + "</v></c>";
            else
                xml += "><v>" + std::to_string(rng() % 1000000) + "." + std::to_string(rng() % 100) + "</v></c>";
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// A workbook package of about 50 MB: worksheets with numbers and shared strings, and media.
const std::filesystem::path& Package()
{
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-bench-package-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        const std::filesystem::path folder = pattern;
        std::atexit([] {});
        const std::filesystem::path file = folder / "generated.xlsx";
        HZIP h = ZipWriterCreate(file);
        const std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
        ZipWriterAddMemory(h, "[Content_Types].xml", types.data(), types.size());
        std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (int i = 0; i < 5000; ++i)
            strings += "<si><t>Label " + std::to_string(i) + "</t></si>";
        strings += "</sst>";
        ZipWriterAddMemory(h, "xl/sharedStrings.xml", strings.data(), strings.size());
        std::mt19937 rng(7);
        for (int i = 1; std::filesystem::file_size(file) < kPackageBytes; ++i) {
            const std::string sheet = SheetXml(i, 60000);
            const std::string name = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
            ZipWriterAddMemory(h, name, sheet.data(), sheet.size());
            std::string media(3u << 20, '\0');
            for (char& b : media)
                b = static_cast<char>(rng());
            const std::string mediaName = "xl/media/image" + std::to_string(i) + ".zip"; // stored: compressed already
            ZipWriterAddMemory(h, mediaName, media.data(), media.size());
        }
        ZipWriterClose(h);
        return file;
    }();
    return path;
}

void BM_SalvageWholeRun(benchmark::State& state)
{
    const auto& package = Package();
    const uint64_t size = std::filesystem::file_size(package);
    for (auto _ : state) {
        CZipSalvager salvager(package.parent_path());
        std::filesystem::path first, second;
        if (!salvager.Salvage(package, first, second))
            state.SkipWithError("salvage failed");
        benchmark::DoNotOptimize(first);
    }
    const double total = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["bytes"] = benchmark::Counter(total, benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
    state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
    state.counters["package_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_SalvageWholeRun)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SignatureScan(benchmark::State& state)
{
    const auto& package = Package();
    const uint64_t size = std::filesystem::file_size(package);
    std::string bytes(size, '\0');
    FILE* f = std::fopen(package.c_str(), "rb");
    if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        state.SkipWithError("cannot read the package");
    if (f != nullptr)
        std::fclose(f);
    for (auto _ : state) {
        CZipSalvager salvager(package.parent_path());
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        for (std::size_t at = 0; at < bytes.size(); at += 65536)
            salvager.ScanBlock(p + at, std::min<std::size_t>(65536, bytes.size() - at), at);
        benchmark::DoNotOptimize(salvager.GetLocalHeaderOffsets().size());
    }
    const double total = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["bytes"] = benchmark::Counter(total, benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
    state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SignatureScan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto folder = Package().parent_path();
    CDirectoryManager().DeleteFolderTree(folder);
    return 0;
}
