// The headless repair tool over whole folders: the multi-file worker with the real parse and
// save roads, as `scripts/run.sh FILE...` runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "tests/xlsx_road/XlsxRoadTestUtil.h"

using namespace xlsxroad;

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string out;
};

ToolRun RunTool(const std::vector<std::string>& args) {
    std::string command = "timeout 900 '" + std::string(VX_XLSREPAIR_PATH) + "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " 2>/dev/null";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.out += buffer;
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// status line per source: "STATUS<TAB>source[<TAB>output...]"
std::map<std::string, std::vector<std::string>> StatusLines(const std::string& out) {
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        std::string field;
        while (std::getline(f, field, '\t')) fields.push_back(field);
        if (fields.size() >= 2 && (fields[0] == "Saved" || fields[0] == "Failed" || fields[0] == "Skipped"))
            lines[fields[1]] = fields;
    }
    return lines;
}

std::vector<std::string> Files(const fs::path& folder, const std::string& ext) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ext) out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(RepairTool, CorpusXlsAndXlsxTogetherEndSavedOrFailed) {
    std::vector<std::string> sources = Files(fs::path(VX_CORPUS) / "xls", ".xls");
    const auto xlsx = Files(fs::path(VX_CORPUS) / "xlsx", ".xlsx");
    sources.insert(sources.end(), xlsx.begin(), xlsx.end());
    if (sources.empty()) GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    TempDir dir;
    // A damaged copy and a file that is no workbook at all go along.
    const fs::path damaged = dir.path() / "damaged.xlsx";
    std::string bytes = ReadFile(xlsx.empty() ? sources.front() : xlsx.front());
    bytes.resize(bytes.size() * 8 / 10);
    WriteFile(damaged, bytes);
    const fs::path notes = dir.path() / "notes.txt";
    WriteFile(notes, "not a workbook");
    sources.push_back(damaged.string());
    sources.push_back(notes.string());

    std::vector<std::string> args = {"-d", (dir.path() / "out").string()};
    args.insert(args.end(), sources.begin(), sources.end());
    const ToolRun run = RunTool(args);
    const auto lines = StatusLines(run.out);
    int failed = 0;
    for (const auto& source : sources) {
        auto it = lines.find(source);
        ASSERT_NE(it, lines.end()) << "no status line for " << source << "\n" << run.out;
        const auto& fields = it->second;
        EXPECT_TRUE(fields[0] == "Saved" || fields[0] == "Failed") << source;
        if (fields[0] == "Failed") ++failed;
        if (fields[0] == "Saved") {
            EXPECT_GE(fields.size(), 3u) << source;
            for (size_t i = 2; i < fields.size(); ++i) EXPECT_GT(fs::file_size(fields[i]), 0u) << fields[i];
        } else {
            // A failed file lists no output; its one further field is the reason, when the
            // engine gave one.
            EXPECT_LE(fields.size(), 3u) << "a failed file lists no output: " << source;
            if (fields.size() == 3) EXPECT_FALSE(fs::exists(fields[2])) << source;
        }
    }
    ASSERT_EQ(lines.at(notes.string()).size(), 3u);
    EXPECT_EQ(lines.at(notes.string())[0], "Failed");
    EXPECT_NE(lines.at(notes.string())[2].find("is not an Excel workbook"), std::string::npos);
    EXPECT_GE(failed, 1);
    EXPECT_EQ(run.exitCode, 1) << "a failed file makes the run fail";
}

TEST(RepairTool, SingleSourceAndCommandLines) {
    const fs::path xls = fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls";
    TempDir dir;
    // The two-argument form names the destination folder.
    ToolRun run = RunTool({xls.string(), (dir.path() / "a").string()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(fs::exists(dir.path() / "a" / "namesdemo(Vexmora).xls")) << run.out;
    auto lines = StatusLines(run.out);
    ASSERT_EQ(lines.count(xls.string()), 1u);
    EXPECT_EQ(lines.at(xls.string())[0], "Saved");

    // -d before the sources.
    run = RunTool({"-d", (dir.path() / "b").string(), xls.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(fs::exists(dir.path() / "b" / "namesdemo(Vexmora).xls"));

    // Wrong command lines.
    EXPECT_EQ(RunTool({}).exitCode, 2);
    EXPECT_EQ(RunTool({"-d"}).exitCode, 2);
    EXPECT_EQ(RunTool({"-d", (dir.path() / "c").string()}).exitCode, 2);
}
