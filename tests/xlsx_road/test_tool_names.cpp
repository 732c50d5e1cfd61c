// The headless tools under every name a Linux file system allows (tabs, line breaks, bytes that
// are not UTF-8), a status line no name can forge, and runs that end early (a signal, a closed
// output pipe, the file size limit) leaving no file no status line named.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/cmdline/PackageEngineCommandLine.h"
#include "tests/xlsx_road/LargeWorkbook.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"

using namespace xlsxroad;
using namespace std::chrono_literals;

namespace {

const fs::path kXls = fs::path(VX_TEST_DATA) / "xls" / "50756.xls";
const fs::path kXlsx = fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx";

// In a child before it runs a tool: the signals as a shell's foreground job has them (a test run
// in the background inherits SIGINT ignored).
void DefaultSignals() {
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct ProgramRun {
    int status = 0;
    std::string out;
};

// Runs program with args (bytes, passed as they are), standard output read from a pipe (or the
// pipe's reading end closed at once), standard error dropped, TMPDIR set, and an optional limit
// on the size of any file it writes. With bReadError, standard error is read instead and
// standard output dropped.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& tmp,
               bool bCloseOutput = false, rlim_t fileSizeLimit = RLIM_INFINITY, bool bReadError = false) {
    int fds[2];
    ProgramRun run;
    if (::pipe2(fds, O_CLOEXEC) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        DefaultSignals();
        ::setenv("TMPDIR", tmp.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(fds[1], bReadError ? 2 : 1);
        ::dup2(null, bReadError ? 1 : 2);
        if (fileSizeLimit != RLIM_INFINITY) {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (bCloseOutput) ::close(fds[0]);
    char buffer[4096];
    ssize_t n;
    while (!bCloseOutput && (n = ::read(fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, n);
    if (!bCloseOutput) ::close(fds[0]);
    ::waitpid(pid, &run.status, 0);
    return run;
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

// Every entry below folder (names as bytes), sorted.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().lexically_relative(folder).native());
    std::sort(out.begin(), out.end());
    return out;
}

// The number of cells xlsdump recovers from an .xls (the lines that are no "#" line).
int DumpedCells(const std::string& dump) {
    int cells = 0;
    for (const std::string& line : Split(dump, '\n'))
        if (!line.empty() && line[0] != '#') ++cells;
    return cells;
}

// A name with each character a status line escapes, and how the line shows it.
struct Name {
    const char* what;
    std::string raw;
    std::string shown;
};

const Name kNames[] = {
    {"a tab", "tab\there", "tab\\there"},
    {"a line break", "line\nbreak", "line\\nbreak"},
    {"bytes that are not UTF-8", "bad\xFF\xFE", "bad\\xFF\\xFE"},
    {"a cut UTF-8 sequence and a backslash", "cut\xC3\\x", "cut\\xC3\\\\x"},
    {"a carriage return and an escape character", "cr\r\x1B", "cr\\r\\x1B"},
    {"valid UTF-8", "\xC3\xBC" "bersicht", "\xC3\xBC" "bersicht"},
};

class ToolNames : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = dir.path() / "tmp";
        fs::create_directories(tmp);
    }
    fs::path Copy(const fs::path& from, const std::string& name) {
        const fs::path to = dir.path() / name;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to;
    }
    TempDir dir;
    fs::path tmp;
};

}  // namespace

// Each tool takes each name as source, and xlsrepair as destination folder too, on the
// single-file and the list roads: the true result under the true name, the status line showing
// the name escaped; the list goes on after each.
TEST_F(ToolNames, EveryToolHandlesEveryNameTheFileSystemAllows) {
    ASSERT_TRUE(fs::exists(kXls) && fs::exists(kXlsx));
    const std::string base = dir.path().native() + "/";
    const int sourceCells = DumpedCells(RunProgram(VX_XLSDUMP_PATH, {kXls.native()}, tmp).out);
    ASSERT_GT(sourceCells, 0);
    int index = 0;
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        const std::string k = std::to_string(index++);
        const fs::path xls = Copy(kXls, k + n.raw + ".xls");
        const fs::path xlsx = Copy(kXlsx, k + n.raw + ".xlsx");
        const std::string xlsShown = base + k + n.shown + ".xls", xlsxShown = base + k + n.shown + ".xlsx";

        // xlsdump: every cell of the workbook under its name.
        const ProgramRun dump = RunProgram(VX_XLSDUMP_PATH, {xls.native()}, tmp);
        EXPECT_TRUE(WIFEXITED(dump.status) && WEXITSTATUS(dump.status) == 0);
        EXPECT_EQ(DumpedCells(dump.out), sourceCells);

        // xlsrepair, one workbook each, into a folder with the name.
        const fs::path dest = dir.path() / ("out" + k + n.raw);
        const std::string destShown = base + "out" + k + n.shown;
        const ProgramRun one = RunProgram(VX_XLSREPAIR_PATH, {xls.native(), dest.native()}, tmp);
        EXPECT_EQ(one.out, "Saved\t" + xlsShown + "\t" + destShown + "/" + k + n.shown + "(Vexmora).xls\n");
        const fs::path xlsResult = dest / (k + n.raw + "(Vexmora).xls");
        EXPECT_EQ(DumpedCells(RunProgram(VX_XLSDUMP_PATH, {xlsResult.native()}, tmp).out), sourceCells)
            << "the result holds every cell";
        const ProgramRun oneX = RunProgram(VX_XLSREPAIR_PATH, {"-d", dest.native(), xlsx.native()}, tmp);
        EXPECT_EQ(oneX.out, "Saved\t" + xlsxShown + "\t" + destShown + "/" + k + n.shown + "(Vexmora)_01.xlsx\t" +
                                destShown + "/" + k + n.shown + "(Vexmora)_02.xlsx\n");

        // The list road: both, then a plain name; the results into the named folder.
        const fs::path listDest = dest / "list";
        const fs::path plain = Copy(kXls, "plain.xls");
        const ProgramRun list = RunProgram(VX_XLSREPAIR_PATH, {"-d", listDest.native(), xls.native(), xlsx.native(), plain.native()}, tmp);
        EXPECT_TRUE(WIFEXITED(list.status) && WEXITSTATUS(list.status) == 0) << list.out;
        const std::string listShown = destShown + "/list/";
        EXPECT_EQ(list.out, "Saved\t" + xlsShown + "\t" + listShown + k + n.shown + "(Vexmora).xls\n" +
                                "Saved\t" + xlsxShown + "\t" + listShown + k + n.shown + "(Vexmora)_01.xlsx\t" +
                                listShown + k + n.shown + "(Vexmora)_02.xlsx\n" + "Saved\t" + base + "plain.xls\t" +
                                listShown + "plain(Vexmora).xls\n");
        const std::vector<std::string> listed = {k + n.raw + "(Vexmora).xls", k + n.raw + "(Vexmora)_01.xlsx",
                                                 k + n.raw + "(Vexmora)_02.xlsx", "plain(Vexmora).xls"};
        std::vector<std::string> expected = listed;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(listDest), expected);
        EXPECT_EQ(DumpedCells(RunProgram(VX_XLSDUMP_PATH, {(listDest / listed[0]).native()}, tmp).out), sourceCells);

        // xlsxconvert: the package to an .xlsx and a web archive, both named with the name.
        const fs::path convertedXlsx = dir.path() / ("conv" + k + n.raw + ".xlsx");
        const fs::path convertedMht = dir.path() / ("conv" + k + n.raw + ".mht");
        const ProgramRun convert =
            RunProgram(VX_XLSXCONVERT_PATH, {xlsx.native(), convertedXlsx.native(), convertedMht.native()}, tmp);
        EXPECT_TRUE(WIFEXITED(convert.status) && WEXITSTATUS(convert.status) == 0);
        EXPECT_GT(fs::file_size(convertedXlsx), 0u);
        EXPECT_GT(fs::file_size(convertedMht), 0u);
        EXPECT_EQ(Entries(tmp), std::vector<std::string>{}) << "no temporary file is left";
    }
}

// What xlsdump says of a file it cannot read names the file escaped, one line each, as every
// tool's messages do: a file that is no workbook and one that does not exist.
TEST_F(ToolNames, XlsdumpsMessagesShowTheNameEscaped) {
    const std::string base = dir.path().native() + "/";
    int index = 0;
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        const std::string k = std::to_string(index++);
        WriteFile(dir.path() / (k + n.raw + ".xls"), std::string(3000, '\x5A'));
        for (const char* kind : {".xls", "missing.xls"}) {
            const ProgramRun run = RunProgram(VX_XLSDUMP_PATH, {base + k + n.raw + kind}, tmp, false, RLIM_INFINITY, true);
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << "no workbook was read";
            const std::vector<std::string> lines = Split(run.out, '\n');
            ASSERT_EQ(lines.size(), 1u) << run.out;
            EXPECT_NE(lines[0].find("'" + base + k + n.shown + kind + "'"), std::string::npos) << lines[0];
            EXPECT_EQ(lines[0].find("\xEF\xBF\xBD"), std::string::npos) << "no U+FFFD: " << lines[0];
        }
    }
}

// A name the package engine's command line cannot carry is refused with a reason that names it,
// and the list goes on; a name that only looks like the separator is carried.
TEST_F(ToolNames, ANameThePackageEngineCannotTakeIsRefusedAndTheListGoesOn) {
    const std::string token = VX_PACKAGE_ENGINE_SEPARATOR;
    struct Case {
        const char* what;
        std::string folder;
        bool refused;
    } cases[] = {
        {"the token", "a" + token + "b", true},
        {"the token less its last #, then the file name", "a" + token.substr(0, token.size() - 1), false},
        {"the token less its first #", token.substr(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(dir.path() / c.folder);
        const fs::path book = Copy(kXlsx, c.folder + "/book.xlsx");
        const fs::path plain = Copy(kXlsx, "plain.xlsx");
        const fs::path out = dir.path() / ("out-" + std::string(c.what));
        const ProgramRun run = RunProgram(VX_XLSREPAIR_PATH, {"-d", out.native(), book.native(), plain.native()}, tmp);
        const std::vector<std::string> lines = Split(run.out, '\n');
        ASSERT_EQ(lines.size(), 2u) << run.out;
        const std::vector<std::string> first = Split(lines[0], '\t');
        std::vector<std::string> results = {"plain(Vexmora)_01.xlsx", "plain(Vexmora)_02.xlsx"};
        if (c.refused) {
            ASSERT_EQ(first.size(), 3u) << lines[0];
            EXPECT_EQ(first[0], "Failed");
            EXPECT_NE(first[2].find("'" + book.native() + "'"), std::string::npos) << first[2];
            EXPECT_NE(first[2].find("package engine"), std::string::npos) << first[2];
        } else {
            EXPECT_EQ(lines[0], "Saved\t" + book.native() + "\t" + (out / "book(Vexmora)_01.xlsx").native() + "\t" +
                                    (out / "book(Vexmora)_02.xlsx").native());
            results.insert(results.begin(), {"book(Vexmora)_01.xlsx", "book(Vexmora)_02.xlsx"});
        }
        EXPECT_EQ(lines[1].rfind("Saved\t" + plain.native() + "\t", 0), 0u) << lines[1];
        EXPECT_EQ(Entries(out), results);
    }
}

// A folder named so that a raw status line would read as another file's success.
TEST_F(ToolNames, ANameCannotForgeAStatusLine) {
    const std::string folder = "x\nSaved\tquarterly.xls\tout";
    fs::create_directories(dir.path() / folder);
    WriteFile(dir.path() / folder / "report.xls", std::string(3000, '\x5A'));
    const fs::path out = dir.path() / "out";
    const std::string shown = dir.path().native() + "/x\\nSaved\\tquarterly.xls\\tout/report.xls";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{(dir.path() / folder / "report.xls").native(), out.native()},
          std::vector<std::string>{"-d", out.native(), (dir.path() / folder / "report.xls").native(),
                                   (dir.path() / folder / "report.xls").native()}}) {
        const ProgramRun run = RunProgram(VX_XLSREPAIR_PATH, args, tmp);
        const std::vector<std::string> lines = Split(run.out, '\n');
        ASSERT_EQ(lines.size(), args.size() == 2 ? 1u : 2u) << run.out;
        for (const std::string& line : lines) {
            const std::vector<std::string> fields = Split(line, '\t');
            ASSERT_EQ(fields.size(), 3u) << line;
            EXPECT_EQ(fields[0], "Failed");
            EXPECT_EQ(fields[1], shown);
            EXPECT_NE(fields[2].find("'" + shown + "'"), std::string::npos) << fields[2];
        }
        EXPECT_EQ(Entries(out), std::vector<std::string>{});
    }
}

// A closed output pipe ends xlsrepair as by SIGPIPE with no result, partial or temporary file
// left (no status line could name one); xlsdump fails its write. A file size limit makes each
// write past it fail with its reason (EFBIG): the sources fail, the rest of the list goes on,
// nothing partial stays.
TEST_F(ToolNames, AClosedPipeAndTheFileSizeLimitLeaveNothingBehind) {
    const fs::path xls = Copy(kXls, "book.xls");
    const fs::path xlsx = Copy(kXlsx, "book.xlsx");
    const fs::path out = dir.path() / "out";

    const ProgramRun piped = RunProgram(VX_XLSREPAIR_PATH, {"-d", out.native(), xlsx.native(), xls.native()}, tmp, true);
    EXPECT_TRUE(WIFSIGNALED(piped.status) && WTERMSIG(piped.status) == SIGPIPE) << piped.status;
    EXPECT_EQ(Entries(out), std::vector<std::string>{});
    EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
    const ProgramRun dumped = RunProgram(VX_XLSDUMP_PATH, {xls.native()}, tmp, true);
    EXPECT_TRUE(WIFEXITED(dumped.status) && WEXITSTATUS(dumped.status) == 1) << dumped.status;
    EXPECT_EQ(Entries(tmp), std::vector<std::string>{});

    // Below the size of the .xls result (and of its working copy), above the small source.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::size_t lines;
    } cases[] = {
        {"one workbook", {xls.native(), out.native()}, 1},
        {"a list", {"-d", out.native(), xls.native(), xlsx.native(), xls.native()}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        const ProgramRun limited = RunProgram(VX_XLSREPAIR_PATH, c.args, tmp, false, 8192);
        ASSERT_TRUE(WIFEXITED(limited.status)) << "not ended by SIGXFSZ: " << limited.status;
        EXPECT_EQ(WEXITSTATUS(limited.status), 1);
        const std::vector<std::string> lines = Split(limited.out, '\n');
        ASSERT_EQ(lines.size(), c.lines) << limited.out;
        std::vector<std::string> named;
        for (const std::string& line : lines) {
            const std::vector<std::string> fields = Split(line, '\t');
            ASSERT_GE(fields.size(), 3u) << line;
            if (fields[1] == xls.native()) {
                EXPECT_EQ(fields[0], "Failed");
                EXPECT_NE(fields.back().find("File too large"), std::string::npos) << line;
            }
            for (std::size_t i = 2; i + 1 < fields.size(); ++i) named.push_back(fs::path(fields[i]).filename());
            if (fields[0] == "Saved") named.push_back(fs::path(fields.back()).filename());
        }
        std::sort(named.begin(), named.end());
        EXPECT_EQ(Entries(out), named) << "only the results a line names";
        EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
    }
}

// SIGTERM, SIGINT or SIGHUP while the second package's second result is being saved, its first
// placed: the first package stays, named on its line; the second leaves no result and no line.
// A stand-in engine hands each source on as the First package and a large package as the Second
// one, so the second result's save takes a while.
TEST_F(ToolNames, AnInterruptedFileOfAListLeavesNoResultOfItsOwn) {
    const fs::path first = Copy(kXlsx, "first.xlsx");
    const fs::path second = Copy(kXlsx, "second.xlsx");
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    const fs::path tool = bin / "xlsrepair";
    fs::copy_file(VX_XLSREPAIR_PATH, tool);
    WriteFile(bin / "large.xlsx", LargeWorkbook(60000));
    WriteFakeEngine(bin, "t='" + std::string(VX_PACKAGE_ENGINE_SEPARATOR) + "'\n"
                         "rest=\"${1#*$t}\"; src=\"${rest%%$t*}\"; rest=\"${rest#*$t}\"\n"
                         "one=\"${rest%%$t*}\"; two=\"${rest#*$t}\"\n"
                         "cp \"$src\" \"$one\" && cp \"$here/large.xlsx\" \"$two\"\n");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const fs::path out = dir.path() / ("out" + std::to_string(sig));
        fs::create_directories(out);
        const fs::path stdoutFile = dir.path() / ("stdout" + std::to_string(sig));
        const pid_t pid = ::fork();
        if (pid == 0) {
            DefaultSignals();
            ::setenv("TMPDIR", tmp.c_str(), 1);
            if (std::freopen(stdoutFile.c_str(), "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
                ::_exit(127);
            ::execl(tool.c_str(), tool.c_str(), "-d", out.c_str(), first.c_str(), second.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The second's first result placed, and its second one not yet.
        const bool bPlaced = Eventually([&] { return fs::exists(out / "second(Vexmora)_01.xlsx"); }, 120s);
        const bool bSecondNotYet = !fs::exists(out / "second(Vexmora)_02.xlsx");
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(bPlaced && bSecondNotYet) << ReadFile(stdoutFile);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(ReadFile(stdoutFile), "Saved\t" + first.native() + "\t" + (out / "first(Vexmora)_01.xlsx").native() +
                                            "\t" + (out / "first(Vexmora)_02.xlsx").native() + "\n");
        EXPECT_EQ(Entries(out), (std::vector<std::string>{"first(Vexmora)_01.xlsx", "first(Vexmora)_02.xlsx"}));
        EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
    }
}
