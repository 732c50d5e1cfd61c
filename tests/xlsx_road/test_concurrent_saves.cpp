// Repairs that run at the same time into one folder: each result is put in place under a name
// no one else holds at that moment, so two runs never claim one file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "engine/automation/CSaveProcessManagerExcel.h"
#include "engine/automation/CSaveProcessManagerExcel2007.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"

using namespace xlsxroad;

namespace {

std::vector<fs::path> FolderFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Starts xlsrepair SOURCE DEST with its standard output in a file; returns its pid.
pid_t StartTool(const fs::path& source, const fs::path& dest, const fs::path& outFile) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::freopen(outFile.c_str(), "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
            ::_exit(127);
        ::execl(VX_XLSREPAIR_PATH, VX_XLSREPAIR_PATH, source.c_str(), dest.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The path of the "output" line xlsrepair printed.
// The result a "Saved" status line names (SOURCE, then the result, tab-separated).
std::string OutputLine(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Saved\t", 0) != 0) continue;
        std::istringstream fields(line);
        std::string status, source, result;
        std::getline(fields, status, '\t');
        std::getline(fields, source, '\t');
        std::getline(fields, result, '\t');
        return result;
    }
    return {};
}

}  // namespace

TEST(ConcurrentSaves, ResultsPutInPlaceAtOnceTakeDistinctNames) {
    // Eight threads put their finished file in place under one name at the same moment, on
    // each road: every file lands under a name of its own and keeps its own content.
    FakeConversions conversions;
    struct Road {
        const char* what;
        const char* target;
        std::function<bool(const fs::path& finished, const fs::path& target, fs::path& placed)> place;
    };
    const Road roads[] = {
        {".xls result", "book(R).xls",
         [](const fs::path& finished, const fs::path& target, fs::path& placed) {
             std::wstring error;
             return CSaveProcessManagerExcel::MoveIntoPlace(finished, target, placed, error);
         }},
        {".xlsx result", "book(R)_01.xlsx",
         [](const fs::path& finished, const fs::path& target, fs::path& placed) {
             const bool ok = CSaveProcessManagerExcel2007::ConvertInto(finished, target, placed);
             fs::remove(finished);
             return ok;
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        TempDir dir;
        fs::create_directories(dir.path() / "out");
        constexpr int kThreads = 8;
        std::vector<fs::path> placed(kThreads);
        std::vector<bool> ok(kThreads);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            const fs::path finished = dir.path() / ("finished" + std::to_string(i));
            WriteFile(finished, "result " + std::to_string(i));
            threads.emplace_back([&, i, finished] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                ok[i] = road.place(finished, dir.path() / "out" / road.target, placed[i]);
            });
        }
        for (auto& t : threads) t.join();
        std::set<fs::path> names;
        for (int i = 0; i < kThreads; ++i) {
            ASSERT_TRUE(ok[i]) << i;
            names.insert(placed[i]);
            EXPECT_EQ(ReadFile(placed[i]), "result " + std::to_string(i));
        }
        EXPECT_EQ(names.size(), size_t(kThreads));
        EXPECT_EQ(FolderFiles(dir.path() / "out").size(), size_t(kThreads)) << "no partial file is left";
        EXPECT_EQ(names.count(dir.path() / "out" / road.target), 1u);
    }
}

TEST(ConcurrentSaves, TwoRepairToolsOfSameNamedWorkbooksGiveTwoFiles) {
    // Two different workbooks, both named book.xls, repaired into one folder at the same time.
    const fs::path data = fs::path(VX_TEST_DATA) / "xls";
    const fs::path books[2] = {data / "50756.xls", data / "61045_govdocs1_626534.xls"};
    for (const fs::path& b : books) ASSERT_TRUE(fs::exists(b)) << b;
    TempDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        pid_t pids[2];
        fs::path logs[2];
        for (int i = 0; i < 2; ++i) {
            const fs::path folder = dir.path() / ("src" + std::to_string(i));
            fs::create_directories(folder);
            fs::copy_file(books[i], folder / "book.xls", fs::copy_options::overwrite_existing);
            logs[i] = dir.path() / ("log" + std::to_string(i));
        }
        for (int i = 0; i < 2; ++i) pids[i] = StartTool(dir.path() / ("src" + std::to_string(i)) / "book.xls", out, logs[i]);
        std::string reported[2];
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(pids[i], &status, 0), pids[i]);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(logs[i]);
            reported[i] = OutputLine(ReadFile(logs[i]));
            ASSERT_FALSE(reported[i].empty()) << ReadFile(logs[i]);
            EXPECT_TRUE(fs::is_regular_file(reported[i])) << reported[i];
            EXPECT_NE(ReadFile(logs[i]).find("Saved\t"), std::string::npos);
        }
        EXPECT_NE(reported[0], reported[1]) << "each run reports the file it wrote";
        EXPECT_NE(ReadFile(reported[0]), ReadFile(reported[1])) << "neither result replaced the other";
    }
    EXPECT_EQ(FolderFiles(out).size(), 6u) << "two results per round, nothing else";
}
