// Sources far larger than what they hold: files of zeros and sparse files (holes, which read
// as zeros) of any size end as a small file of zeros does and in seconds; packages that claim
// billions of cells, hold hundreds of megabytes of comments or repeat one long string two
// million times are repaired within the memory the README states. Each run is a child
// process: its peak memory is what wait4 reports for it and its own children.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/cmdline/PackageEngineCommandLine.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"

using namespace xlsxroad;

namespace {

struct ChildRun {
    bool ended = false;        // false: stopped at the hang guard
    int exitCode = -1;
    long peakKiB = 0;          // the largest resident set of the child and its children
    std::string out;
};

// Runs program with args and TMPDIR=tmp, standard output kept in a file; ended by SIGKILL
// when it runs past the guard (a hang, not a speed limit).
ChildRun RunChild(const std::string& program, const std::vector<std::string>& args, const fs::path& tmp,
                  std::chrono::seconds guard = std::chrono::seconds(60)) {
    ChildRun run;
    const fs::path outFile = tmp / "child-stdout.txt";
    const pid_t pid = ::fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) ::dup2(fd, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + guard;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
        if (got == pid) {
            run.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    run.out = ReadFile(outFile);
    return run;
}

// The tab-separated fields of the tool's status line.
std::vector<std::string> StatusFields(const std::string& out) {
    std::vector<std::string> fields;
    std::istringstream line(out.substr(0, out.find('\n')));
    for (std::string f; std::getline(line, f, '\t');) fields.push_back(f);
    return fields;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A file of size bytes whose first written bytes are zeros and the rest a hole. False when
// this file system cannot hold a file that large.
bool MakeZeros(const fs::path& path, uint64_t written, uint64_t size) {
    WriteFile(path, std::string(written, '\0'));
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

}  // namespace

TEST(LargeSources, SparseAndZeroFilesEndAsASmallFileOfZerosDoes) {
    struct Case {
        const char* name;
        uint64_t written;
        uint64_t size;
    };
    const Case cases[] = {
        {"written-4m", 4 * kMiB, 4 * kMiB},
        {"hole-4m", 0, 4 * kMiB},
        {"hole-100g", 0, 100 * kGiB},
        {"head-then-hole-100g", 3 * kMiB + 17, 100 * kGiB},
    };
    for (const char* ext : {".xls", ".xlsx"}) {
        // What a small file of zeros gets is what every other gets, its name aside.
        std::string expected;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ext);
            TempDir dir;
            const fs::path source = dir.path() / (std::string(c.name) + ext);
            if (!MakeZeros(source, c.written, c.size)) GTEST_SKIP() << "no sparse file of that size here";
            fs::create_directories(dir.path() / "tmp");
            const ChildRun run =
                RunChild(VX_XLSREPAIR_PATH, {source.string(), (dir.path() / "out").string()}, dir.path() / "tmp");
            ASSERT_TRUE(run.ended) << "still running after the guard";
            EXPECT_EQ(run.exitCode, 1);
            const std::vector<std::string> fields = StatusFields(run.out);
            ASSERT_EQ(fields.size(), 3u) << run.out;
            EXPECT_EQ(fields[0], "Failed");
            EXPECT_NE(fields[2].find("is not a workbook at all: it holds neither Excel records nor ZIP entries; it cannot be repaired."),
                      std::string::npos) << fields[2];
            const std::string reason = Replace(fields[2], source.string(), "SOURCE");
            if (expected.empty()) expected = Replace(reason, source.filename().string(), "SOURCE");
            EXPECT_EQ(Replace(reason, source.filename().string(), "SOURCE"), expected);
        }
    }
    // The package engine alone: the same exit status and the same packages for each.
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir.path() / (std::string(c.name) + ".xlsx");
        if (!MakeZeros(source, c.written, c.size)) GTEST_SKIP() << "no sparse file of that size here";
        fs::create_directories(dir.path() / "tmp");
        const fs::path first = dir.path() / "first.xlsx", second = dir.path() / "second.xlsx";
        const ChildRun run = RunChild(VX_PACKAGE_ENGINE_PROGRAM_PATH,
                                      {VxBuildPackageEngineParameters(source.string(), first.string(), second.string())},
                                      dir.path() / "tmp");
        ASSERT_TRUE(run.ended) << "still running after the guard";
        std::error_code ec;
        const std::string outcome = std::to_string(run.exitCode) + " " + std::to_string(fs::exists(first)) + " " +
                                    std::to_string(fs::exists(second)) + " " +
                                    std::to_string(fs::exists(second) ? fs::file_size(second, ec) : 0);
        if (expected.empty()) expected = outcome;
        EXPECT_EQ(outcome, expected);
    }
}

// The stated bound: a headless repair of a package holds at most 256 MiB + 32 times the
// package's size, and 32 KiB per sheet past the first 4,096 (README), the package engine too. The packages are built by the benchmark's
// generator: those that claim much at a tenth of the benchmark's content (their claims stay
// whole), and the hostile shapes as they are: 4 million nested elements, 10 million
// attributes on one cell, 1 GiB of spaces in a sheet part (past the engine's work-folder
// bound), 5,000 one-cell sheets. Each gives its cells whole, or says what a bound left out.
TEST(LargeSources, PackagesThatClaimMuchStayWithinTheMemoryBound) {
    TempDir dir;
    const std::string command = std::string(VX_PYTHON) + " " + VX_SOURCE_DIR + "/bench/memory/make_packages.py '" +
                                (dir.path() / "packages").string() + "' 0.1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    struct Case {
        const char* name;
        const char* note;  // what the status line says was left out, or nullptr
        uint64_t sheets;
    };
    const Case cases[] = {
        {"claimed.xlsx", nullptr, 1},
        {"comments.xlsx", nullptr, 1},
        {"shared.xlsx", nullptr, 1},
        {"nested.xlsx", "Sheet1: elements nested deeper than 256 levels are left out.", 1},
        {"attributes.xlsx", "Sheet1: attributes past the first 512 of a start tag are passed over", 1},
        {"spaces.xlsx", "Sheet1: the part is longer than the reader holds", 1},
        {"sheets.xlsx", nullptr, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = dir.path() / "packages" / c.name;
        // 32 KiB more for each sheet past the first 4,096.
        const uint64_t boundKiB = (256 * kMiB + 32 * fs::file_size(source)) / 1024 +
                                  32 * (c.sheets > 4096 ? c.sheets - 4096 : 0);
        const fs::path tmp = dir.path() / (std::string(c.name) + ".tmp");
        fs::create_directories(tmp);
        const ChildRun run = RunChild(VX_XLSREPAIR_PATH, {source.string(), (dir.path() / "out").string()}, tmp,
                                      std::chrono::seconds(600));
        ASSERT_TRUE(run.ended) << "still running after the guard";
        EXPECT_EQ(run.exitCode, 0) << run.out;
        const std::vector<std::string> fields = StatusFields(run.out);
        EXPECT_EQ(fields.front(), "Saved") << run.out;
        if (c.note) EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
        // The package engine alone (wait4 above takes the largest of the tool and its engine).
        const fs::path first = dir.path() / (std::string(c.name) + ".1.xlsx");
        const fs::path second = dir.path() / (std::string(c.name) + ".2.xlsx");
        const ChildRun engine = RunChild(VX_PACKAGE_ENGINE_PROGRAM_PATH,
                                         {VxBuildPackageEngineParameters(source.string(), first.string(), second.string())},
                                         tmp, std::chrono::seconds(600));
        ASSERT_TRUE(engine.ended) << "the engine still runs after the guard";
        EXPECT_GT(run.peakKiB, 0);
        EXPECT_GT(engine.peakKiB, 0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A sanitizer's shadow memory and quarantine are no part of the program's own needs.
        (void)boundKiB;
#else
        EXPECT_LE(static_cast<uint64_t>(run.peakKiB), boundKiB);
        EXPECT_LE(static_cast<uint64_t>(engine.peakKiB), boundKiB);
#endif
        // No preview files are left behind (nor made: the road makes none without a window).
        for (const auto& entry : fs::recursive_directory_iterator(tmp))
            EXPECT_NE(entry.path().extension(), ".mht") << entry.path();
        fs::remove_all(tmp);
        std::error_code ec;
        fs::remove(first, ec);
        fs::remove(second, ec);
    }
}
