// The headless repair tool over whole folders: the multi-file worker with the real parse and
// save roads, as `scripts/run.sh FILE...` runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/cmdline/PackageEngineCommandLine.h"
#include "platform/xlswriter/CompoundFileWriter.h"
#include "platform/xlswriter/XlsWriter.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "tests/support/NumberBook.h"
#include "tests/support/StreamedPackage.h"
#include "tests/support/WriteFailures.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace xlsxroad;

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the tool (program: another copy of it) with its standard error kept apart; prefix goes
// before the command (e.g. to run it as another user).
ToolRun RunTool(const std::vector<std::string>& args, const std::string& program = VX_XLSREPAIR_PATH,
                const std::string& prefix = "") {
    TempDir errDir;
    ::chmod(errDir.path().c_str(), 0777);
    const fs::path errFile = errDir.path() / "stderr";
    std::string command = prefix + "timeout 900 " + Quote(program);
    for (const auto& a : args) command += " " + Quote(a);
    command += " 2>" + Quote(errFile.string());
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.out += buffer;
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(errFile);
    return run;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    std::string field;
    while (std::getline(f, field, '\t')) fields.push_back(field);
    return fields;
}

std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// status line per source: "STATUS<TAB>source[<TAB>output...][<TAB>reason]"
std::map<std::string, std::vector<std::string>> StatusLines(const std::string& out) {
    std::map<std::string, std::vector<std::string>> lines;
    for (const std::string& line : Lines(out)) {
        std::vector<std::string> fields = Fields(line);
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
        // A saved file lists its results; a failed one the results written, if any, and
        // then its reason, which names it.
        const size_t outputsEnd = fields[0] == "Saved" ? fields.size() : fields.size() - 1;
        if (fields[0] == "Saved") {
            EXPECT_GE(fields.size(), 3u) << source;
        } else {
            ASSERT_GE(fields.size(), 3u) << "a failed file gives its reason: " << source;
            EXPECT_NE(fields.back().find(fs::path(source).filename().string()), std::string::npos) << fields.back();
        }
        for (size_t i = 2; i < outputsEnd; ++i) EXPECT_GT(fs::file_size(fields[i]), 0u) << fields[i];
    }
    EXPECT_EQ(lines.at(notes.string())[0], "Failed");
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

    // The two-name form: a second name that is no workbook's is a folder, made when missing;
    // a plain file there fails the workbook and gets no line; with three names the folder is
    // a source like the others, and fails as one.
    const fs::path spaced = dir.path() / "My Results";
    run = RunTool({xls.string(), spaced.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(fs::exists(spaced / "namesdemo(Vexmora).xls")) << run.out;
    WriteFile(dir.path() / "plainfile", "text");
    run = RunTool({xls.string(), (dir.path() / "plainfile").string()});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    lines = StatusLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines.at(xls.string())[0], "Failed");
    EXPECT_NE(lines.at(xls.string()).back().find("Not a directory"), std::string::npos) << run.out;
    run = RunTool({"-d", (dir.path() / "b3").string(), xls.string(), spaced.string(), xls.string()});
    lines = StatusLines(run.out);
    ASSERT_EQ(lines.count(spaced.string()), 1u) << run.out;
    EXPECT_EQ(lines.at(spaced.string())[0], "Failed");
    EXPECT_NE(lines.at(spaced.string()).back().find("is a directory"), std::string::npos) << run.out;
    // The usage gives the form.
    run = RunTool({"-q"});
    EXPECT_NE(run.err.find("usage: xlsrepair [--] SOURCE DEST_FOLDER"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a second name not ending in .xls or .xlsx is the\n  destination folder"), std::string::npos)
        << run.err;

    // Wrong command lines.
    EXPECT_EQ(RunTool({}).exitCode, 2);
    EXPECT_EQ(RunTool({"-d"}).exitCode, 2);
    EXPECT_EQ(RunTool({"-d", (dir.path() / "c").string()}).exitCode, 2);
    // An unknown option is one too, wherever it stands: the usage, and nothing repaired.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-q", xls.string()},
          {"-d", (dir.path() / "c").string(), xls.string(), "--verbose"},
          {xls.string(), "-x", (dir.path() / "c").string()}}) {
        run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2) << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("unknown option -"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: xlsrepair"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "c"));

    // A name beginning with "-" is reached after "--" or as "./-NAME".
    fs::copy_file(xls, dir.path() / "-q.xls");
    const std::string inDir = "cd " + Quote(dir.path().string()) + " && ";
    run = RunTool({"-d", "dashed", "--", "-q.xls"}, VX_XLSREPAIR_PATH, inDir);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "Saved\t-q.xls\tdashed/-q(Vexmora).xls\n");
    run = RunTool({"./-q.xls", "dashed"}, VX_XLSREPAIR_PATH, inDir);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "Saved\t./-q.xls\tdashed/-q(Vexmora)_0.xls\n");
}

namespace {

// A BIFF5 workbook globals substream: its BOF (version 0x0500) and EOF, and a worksheet's.
std::string Biff5Bytes() {
    const unsigned char globals[] = {0x09, 0x08, 0x08, 0x00, 0x00, 0x05, 0x05, 0x00, 0xBB, 0x0D, 0xCC, 0x07,
                                     0x0A, 0x00, 0x00, 0x00};
    const unsigned char sheet[] = {0x09, 0x08, 0x08, 0x00, 0x00, 0x05, 0x10, 0x00, 0xBB, 0x0D, 0xCC, 0x07,
                                   0x0A, 0x00, 0x00, 0x00};
    std::string bytes(reinterpret_cast<const char*>(globals), sizeof globals);
    bytes.append(reinterpret_cast<const char*>(sheet), sizeof sheet);
    bytes.resize(1024, '\0');
    return bytes;
}

// A ZIP archive of one text file (stored), as Python's zipfile writes it.
std::string ZipOfOneTextFile() {
    const std::string name = "notes.txt", data = "not a workbook\n";
    auto u16 = [](std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
    auto u32 = [&](std::string& s, unsigned v) { u16(s, v & 0xFFFF); u16(s, v >> 16); };
    const unsigned crc = 0x5E2D5B31;  // not checked by anything that reads this archive here
    std::string zip;
    u32(zip, 0x04034B50); u16(zip, 20); u16(zip, 0); u16(zip, 0); u16(zip, 0); u16(zip, 0);
    u32(zip, crc); u32(zip, data.size()); u32(zip, data.size()); u16(zip, name.size()); u16(zip, 0);
    zip += name + data;
    const unsigned central = zip.size();
    u32(zip, 0x02014B50); u16(zip, 20); u16(zip, 20); u16(zip, 0); u16(zip, 0); u16(zip, 0); u16(zip, 0);
    u32(zip, crc); u32(zip, data.size()); u32(zip, data.size()); u16(zip, name.size());
    u16(zip, 0); u16(zip, 0); u16(zip, 0); u16(zip, 0); u32(zip, 0); u32(zip, 0);
    zip += name;
    const unsigned centralSize = zip.size() - central;
    u32(zip, 0x06054B50); u16(zip, 0); u16(zip, 0); u16(zip, 1); u16(zip, 1);
    u32(zip, centralSize); u32(zip, central); u16(zip, 0);
    return zip;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes of a workbook of the repository's .xls fixtures.
std::string XlsFixture(const char* name) { return ReadFile(fs::path(VX_TEST_DATA) / "xls" / name); }

// A compound document of another program: no workbook stream.
std::string CompoundDocumentBytes() {
    CompoundFileWriter document;
    document.AddStream(u"WordDocument", std::vector<uint8_t>(5000, 0x20));
    const std::vector<uint8_t> bytes = document.Build();
    return std::string(bytes.begin(), bytes.end());
}

std::string NoiseBytes() {
    std::string bytes(20000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
}

}  // namespace

// Every source the tool cannot repair gets a "Failed" line whose last field names the file and
// says what is wrong with it, alone and in a list, in the order of the list, and the run fails.
TEST(RepairTool, EveryRefusalNamesItsFileAndWhatIsWrong) {
    TempDir dir;
    // The tool may run as another user below (a root user reads every file).
    ::chmod(dir.path().c_str(), 0755);
    const fs::path in = dir.path() / "in";
    fs::create_directories(in);
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    ::chmod(out.c_str(), 0777);

    // As root, a file of mode 000 is still read: the unreadable case then runs as nobody.
    const bool bRoot = ::geteuid() == 0;
    const std::string asNobody = bRoot && fs::exists("/usr/bin/setpriv")
                                     ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
                                     : "";
    const bool bUnreadable = !bRoot || !asNobody.empty();

    struct Case {
        const char* name;
        std::string bytes;  // the file's bytes
        enum { File, Missing, Directory, Unreadable } kind;
        const char* reason;  // what the line says is wrong
    };
    static constexpr const char* kRenamedXls =
        "is an Excel 97-2003 workbook (.xls): repair it under a name ending in .xls.";
    const Case cases[] = {
        {"missing.xls", "", Case::Missing, "does not exist"},
        {"missing.xlsx", "", Case::Missing, "does not exist"},
        {"folder.xls", "", Case::Directory, "is a directory"},
        // A name that is no workbook's: what is wrong with the file itself comes first.
        {"folder", "", Case::Directory, "is a directory"},
        {"missing.txt", "", Case::Missing, "does not exist"},
        {"notes.txt", "not a workbook", Case::File, "is not a workbook at all"},
        {"text.xls", "not a workbook at all, just a line of text\n", Case::File, "is not a workbook at all"},
        {"biff5.xls", Biff5Bytes(), Case::File, "is an Excel 5.0/95 workbook (BIFF5)"},
        {"locked.xls", Biff5Bytes(), Case::Unreadable, "cannot be read: permission denied"},
        {"empty.xls", "", Case::File, "is empty"},
        {"empty.xlsx", "", Case::File, "is empty"},
        {"noise.xls", NoiseBytes(), Case::File, "is not a workbook at all"},
        {"noise.xlsx", NoiseBytes(), Case::File, "is not a workbook at all"},
        {"renamed-zip.xls", ZipOfOneTextFile(), Case::File, "is a ZIP archive but not an .xlsx package"},
        {"renamed-zip.xlsx", ZipOfOneTextFile(), Case::File, "is a ZIP archive but not an .xlsx package"},
        // An .xls saved under an .xlsx name is told to be one (each repairs under an .xls name,
        // below); a compound document of another program is not.
        {"renamed-50756.xlsx", XlsFixture("50756.xls"), Case::File, kRenamedXls},
        {"renamed-namesdemo.xlsx", XlsFixture("namesdemo.xls"), Case::File, kRenamedXls},
        {"renamed-duprich1.xlsx", XlsFixture("duprich1.xls"), Case::File, kRenamedXls},
        {"renamed-44010-SingleChart.xlsx", XlsFixture("44010-SingleChart.xls"), Case::File, kRenamedXls},
        {"document.xlsx", CompoundDocumentBytes(), Case::File, "compound document that holds no Excel 97-2003 workbook"},
    };
    std::vector<std::string> list;
    std::map<std::string, const Case*> bySource;
    for (const Case& c : cases) {
        const fs::path path = in / c.name;
        if (c.kind == Case::Directory) fs::create_directories(path);
        if (c.kind == Case::File || c.kind == Case::Unreadable) WriteFile(path, c.bytes);
        if (c.kind == Case::Unreadable) ::chmod(path.c_str(), 0);
        if (c.kind == Case::Unreadable && !bUnreadable) continue;
        list.push_back(path.string());
        bySource[path.string()] = &c;
    }

    auto check = [&](const ToolRun& run, const std::vector<std::string>& sources) {
        EXPECT_EQ(run.exitCode, 1);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), sources.size()) << run.out;
        for (size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE(sources[i]);
            const std::vector<std::string> fields = Fields(lines[i]);
            ASSERT_EQ(fields.size(), 3u) << lines[i];
            EXPECT_EQ(fields[0], "Failed");
            EXPECT_EQ(fields[1], sources[i]) << "the lines keep the order of the list";
            EXPECT_NE(fields[2].find(bySource[sources[i]]->name), std::string::npos) << "names its file: " << fields[2];
            EXPECT_NE(fields[2].find(bySource[sources[i]]->reason), std::string::npos) << fields[2];
        }
        EXPECT_EQ(run.err, "") << "the reasons are on the status lines";
    };

    for (const std::string& source : list) {
        SCOPED_TRACE(source);
        const bool bLocked = bySource[source]->kind == Case::Unreadable;
        check(RunTool({"-d", out.string(), source}, VX_XLSREPAIR_PATH, bLocked ? asNobody : ""), {source});
        // xlsdump reads none of them either, and says so by its exit status.
        EXPECT_EQ(RunTool({source}, VX_XLSDUMP_PATH, bLocked ? asNobody : "").exitCode, 1) << "xlsdump";
    }
    check(RunTool(Concat({"-d", out.string()}, list), VX_XLSREPAIR_PATH, asNobody), list);
    EXPECT_TRUE(fs::is_empty(out)) << "nothing is written for any of them";

    // What the reason tells holds: each renamed .xls repairs under a name ending in .xls.
    std::vector<std::string> renamedBack;
    for (const Case& c : cases) {
        if (c.reason != kRenamedXls) continue;
        const fs::path xls = (in / c.name).replace_extension(".xls");
        fs::copy_file(in / c.name, xls);
        renamedBack.push_back(xls.string());
    }
    const ToolRun back = RunTool(Concat({"-d", (dir.path() / "back").string()}, renamedBack));
    EXPECT_EQ(back.exitCode, 0) << back.out;
    EXPECT_EQ(Lines(back.out).size(), renamedBack.size()) << back.out;
}

// One reason per cause, whatever the file's name, and the same on the single-file road (one
// source: the parse and save of the single-file pages) and on the multi-file rows (a list): a
// text file, a ZIP archive that is no package, a workbook of each kind under the other kind's
// name, with no extension and reached through a link without one; and a destination folder
// that cannot be made. Each line's reason is the whole sentence, with nothing else said.
TEST(RepairTool, EachCauseHasOneReasonWhateverTheNameOnEveryRoad) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path in = dir.path() / "in";
    fs::create_directories(in);
    const std::string xls = XlsFixture("namesdemo.xls");
    const std::string xlsx = ReadFile(fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx");
    const std::string text = "not a workbook at all, just a line of text\n";
    const std::string noWorkbook =
        "is not a workbook at all: it holds neither Excel records nor ZIP entries; it cannot be repaired.";
    const std::string zipNoPackage = "is a ZIP archive but not an .xlsx package; it cannot be repaired.";
    const std::string isXls = "is an Excel 97-2003 workbook (.xls): repair it under a name ending in .xls.";
    const std::string isXlsx =
        "is an .xlsx package (Excel 2007 or later): repair it under a name ending in .xlsx.";
    const struct {
        const char* name;
        const std::string* bytes;  // null: a link to the file named in link
        const char* link;
        const std::string* reason;
    } cases[] = {
        {"text.xlsx", &text, nullptr, &noWorkbook},
        {"text.xls", &text, nullptr, &noWorkbook},
        {"text", &text, nullptr, &noWorkbook},
        {"archive.xlsx", nullptr, nullptr, &zipNoPackage},
        {"archive.xls", nullptr, nullptr, &zipNoPackage},
        {"archive", nullptr, nullptr, &zipNoPackage},
        {"book-xls.xlsx", &xls, nullptr, &isXls},
        {"book-xls", &xls, nullptr, &isXls},
        {"link-to-xls", nullptr, "book-xls.xlsx", &isXls},
        {"book-xlsx.xls", &xlsx, nullptr, &isXlsx},
        {"book-xlsx", &xlsx, nullptr, &isXlsx},
        {"link-to-xlsx", nullptr, "book-xlsx.xls", &isXlsx},
    };
    const std::string zip = ZipOfOneTextFile();
    std::vector<std::string> list;
    std::map<std::string, std::string> expected;
    for (const auto& c : cases) {
        const fs::path path = in / c.name;
        if (c.link != nullptr)
            fs::create_symlink(c.link, path);
        else
            WriteFile(path, c.bytes != nullptr ? *c.bytes : zip);
        list.push_back(path.string());
        expected[path.string()] = "The file '" + path.string() + "' " + *c.reason;
    }
    const fs::path out = dir.path() / "out";
    auto check = [&](const ToolRun& run, const std::vector<std::string>& sources, const char* road) {
        SCOPED_TRACE(road);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), sources.size()) << run.out;
        for (size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(lines[i], "Failed\t" + sources[i] + "\t" + expected[sources[i]]);
    };
    for (const std::string& source : list) check(RunTool({"-d", out.string(), source}), {source}, "single file");
    check(RunTool(Concat({"-d", out.string()}, list)), list, "multi-file rows");
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << "nothing is written for any of them";

    // What the reason tells holds: under the extension its kind takes, each repairs.
    const ToolRun back =
        RunTool({"-d", (dir.path() / "back").string(), (in / "book-xls").string() + ".xls",
                 (in / "book-xlsx").string() + ".xlsx"},
                VX_XLSREPAIR_PATH,
                "cp " + Quote((in / "book-xls").string()) + " " + Quote((in / "book-xls").string() + ".xls") + " && cp " +
                    Quote((in / "book-xlsx").string()) + " " + Quote((in / "book-xlsx").string() + ".xlsx") + " && ");
    EXPECT_EQ(back.exitCode, 0) << back.out << back.err;

    // A destination folder that cannot be made, for a workbook of each kind: below a file (no
    // user, root neither, makes a folder there), and below a folder without write permission
    // for a user other than root (root writes there: the tool then runs as nobody).
    const fs::path plain = dir.path() / "plain";
    WriteFile(plain, "a file");
    const fs::path locked = dir.path() / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    const bool bRoot = ::geteuid() == 0;
    const std::string asNobody = bRoot && fs::exists("/usr/bin/setpriv")
                                     ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
                                     : "";
    struct Destination {
        fs::path folder;
        std::string error;
        std::string prefix;
    };
    std::vector<Destination> destinations = {{plain / "sub", "Not a directory", ""}};
    if (!bRoot || !asNobody.empty()) destinations.push_back({locked / "a" / "b", "Permission denied", asNobody});
    const std::vector<std::string> sources = {(fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls").string(),
                                              (fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx").string()};
    for (const Destination& d : destinations) {
        SCOPED_TRACE(d.folder.string());
        for (const std::string& source : sources)
            expected[source] = "'" + source + "': The destination folder '" + d.folder.string() +
                               "' cannot be created: " + d.error + ".";
        for (const std::string& source : sources) {
            check(RunTool({source, d.folder.string()}, VX_XLSREPAIR_PATH, d.prefix), {source}, "single file");
            check(RunTool({"-d", d.folder.string(), source}, VX_XLSREPAIR_PATH, d.prefix), {source}, "single file, -d");
        }
        check(RunTool(Concat({"-d", d.folder.string()}, sources), VX_XLSREPAIR_PATH, d.prefix), sources,
              "multi-file rows");
    }
    ::chmod(locked.c_str(), 0755);
}

// xlsdump reads an .xlsx through the package engine the build puts beside it; a copy of it
// with no engine beside it cannot, and says so by its exit status.
TEST(RepairTool, XlsdumpReadsAnXlsxOnlyWithTheEngineBesideIt) {
    const fs::path book = fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx";
    const ToolRun built = RunTool({book.string()}, VX_XLSDUMP_PATH);
    EXPECT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(built.err, "");
    EXPECT_NE(built.out.find("# TextCells\t"), std::string::npos) << built.out;

    TempDir dir;
    const fs::path alone = dir.path() / "xlsdump";
    fs::copy_file(VX_XLSDUMP_PATH, alone);
    const ToolRun run = RunTool({book.string()}, alone.string());
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("could not be started"), std::string::npos) << run.err;
}

// An .xlsx whose second result cannot be written is no success: its line is "Failed", lists
// the first result, which stays, and says that the second was not written.
TEST(RepairTool, AnXlsxWithOneResultWrittenFails) {
    const fs::path book = fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx";
    TempDir dir;
    // A copy of the tool beside a package engine that leaves only the First package (the
    // source as it is).
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    const fs::path tool = bin / "xlsrepair";
    fs::copy_file(VX_XLSREPAIR_PATH, tool);
    WriteFakeEngine(bin, "t='" + std::string(VX_PACKAGE_ENGINE_SEPARATOR) + "'\n"
                         "rest=\"${1#*$t}\"; src=\"${rest%%$t*}\"; rest=\"${rest#*$t}\"\n"
                         "first=\"${rest%%$t*}\"\n"
                         "cp \"$src\" \"$first\"\n");
    const fs::path source = dir.path() / "book.xlsx";
    fs::copy_file(book, source);
    const fs::path xls = fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls";

    for (const std::vector<std::string>& sources :
         {std::vector<std::string>{source.string()}, std::vector<std::string>{xls.string(), source.string()}}) {
        SCOPED_TRACE(sources.size() == 1 ? "alone" : "in a list");
        const fs::path out = dir.path() / ("out" + std::to_string(sources.size()));
        const ToolRun run = RunTool(Concat({"-d", out.string()}, sources), tool.string());
        EXPECT_EQ(run.exitCode, 1) << run.out;
        const auto lines = StatusLines(run.out);
        ASSERT_EQ(lines.count(source.string()), 1u) << run.out;
        const auto& fields = lines.at(source.string());
        ASSERT_EQ(fields.size(), 4u) << run.out;
        EXPECT_EQ(fields[0], "Failed");
        EXPECT_EQ(fields[2], (out / "book(Vexmora)_01.xlsx").string());
        EXPECT_GT(fs::file_size(fields[2]), 0u);
        EXPECT_NE(fields[3].find("book(Vexmora)_02.xlsx' (the rebuilt package) was not written"), std::string::npos)
            << fields[3];
        EXPECT_FALSE(fs::exists(out / "book(Vexmora)_02.xlsx"));
        if (sources.size() == 2) {
            EXPECT_EQ(lines.at(xls.string())[0], "Saved") << run.out;
        }
    }
}

// An .xls whose result cannot be written names no result, only why, alone and in a list.
TEST(RepairTool, AnXlsThatCannotBeSavedNamesNoResult) {
    const fs::path xls = fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls";
    TempDir dir;
    // The destination lies below a file: no folder can be made there.
    WriteFile(dir.path() / "file", "x");
    const fs::path dest = dir.path() / "file" / "out";
    for (const std::vector<std::string>& sources :
         {std::vector<std::string>{xls.string()}, std::vector<std::string>{xls.string(), xls.string()}}) {
        const ToolRun run = RunTool(Concat({"-d", dest.string()}, sources));
        EXPECT_EQ(run.exitCode, 1);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), sources.size()) << run.out;
        for (const std::string& line : lines) {
            const std::vector<std::string> fields = Fields(line);
            ASSERT_EQ(fields.size(), 3u) << line;
            EXPECT_EQ(fields[0], "Failed");
            EXPECT_NE(fields[2].find("namesdemo.xls"), std::string::npos) << fields[2];
            EXPECT_NE(fields[2].find("Not a directory"), std::string::npos) << fields[2];
        }
    }
}

namespace {

// What the first sheet part of an .xlsx result holds: its cells (0 when it cannot be read whole).
size_t XlsxCells(const fs::path& file) {
    HZIP zip = ZipReaderOpenFile(file);
    if (!zip) return 0;
    size_t cells = 0;
    for (int i = 0; i < ZipReaderGetEntryCount(zip); ++i) {
        ZipEntryInfo info;
        std::string xml;
        if (ZipReaderGetEntry(zip, i, &info) != ZIP_OK || info.m_strName != "xl/worksheets/sheet1.xml") continue;
        if (ZipReaderExtractEntryToMemory(zip, i, xml) != ZIP_OK || !ZipReaderLastExtractionIntact(zip)) break;
        for (size_t at = xml.find("<c "); at != std::string::npos; at = xml.find("<c ", at + 3)) ++cells;
    }
    ZipReaderClose(zip);
    return cells;
}

}  // namespace

// The temporary folder on a small file system (as a TMPDIR on a tmpfs): the package engine's
// packages, the writers' temporary files and the .xls road's temporary workbook all go there, and
// room comes back as each is removed. Whatever the size, a source is "Saved" only with every
// result holding every cell, and a result not written is named with its reason and left nowhere;
// in a list and alone (which also makes the web archives of the preview there).
TEST(RepairTool, AFullTemporaryFolderNeverGivesAShortResultCalledSaved) {
    TempDir dir;
    constexpr uint32_t kRows = 20000;
    constexpr uint16_t kColumns = 5;
    const XlsBook book = vxtest::NumberBook(kRows, kColumns, 0.5);
    const fs::path xlsx = dir.path() / "numbers.xlsx";
    const fs::path xls = dir.path() / "ledger.xls";
    ASSERT_TRUE(WriteXlsxFile(book, xlsx));
    ASSERT_TRUE(WriteXlsFile(book, xls));
    const fs::path tmp = dir.path() / "tmp";
    std::map<std::string, int> failed, saved;
    for (const bool alone : {false, true})
    for (unsigned long kib : {2048ul, 4160ul, 5120ul, 65536ul}) {
        SCOPED_TRACE(std::to_string(kib) + (alone ? " KiB, alone" : " KiB, in a list"));
        const fs::path out = dir.path() / ("out" + std::to_string(kib) + (alone ? "a" : "l"));
        const std::vector<fs::path> sources = alone ? std::vector<fs::path>{xlsx} : std::vector<fs::path>{xlsx, xls};
        ToolRun run;
        {
            vxtest::ScopedTinyFileSystem tiny(tmp, kib << 10);
            if (!tiny.Active()) GTEST_SKIP() << "no tmpfs can be mounted here";
            std::vector<std::string> args = {"-d", out.string()};
            for (const fs::path& source : sources) args.push_back(source.string());
            run = RunTool(args, VX_XLSREPAIR_PATH, "TMPDIR=" + Quote(tmp.string()) + " ");
        }
        EXPECT_EQ(run.err.find("[ERROR]"), std::string::npos) << run.err;
        const auto lines = StatusLines(run.out);
        ASSERT_EQ(lines.size(), sources.size()) << run.out;
        std::set<fs::path> listed;
        for (const fs::path& source : sources) {
            SCOPED_TRACE(source.filename().string());
            const std::vector<std::string>& fields = lines.at(source.string());
            const bool isXlsx = source == xlsx;
            if (fields[0] == "Saved") {
                ++saved[source.extension().string()];
                ASSERT_EQ(fields.size(), isXlsx ? 4u : 3u) << run.out;
                for (size_t i = 2; i < fields.size(); ++i) {
                    listed.insert(fields[i]);
                    if (isXlsx) {
                        EXPECT_EQ(XlsxCells(fields[i]), size_t(kRows) * kColumns) << fields[i];
                    } else {
                        // The result read back by the engine's own reader holds every number.
                        const XlsRepairResult check = XlsRepairFile(fields[i], dir.path() / "check");
                        EXPECT_TRUE(check.parsed);
                        EXPECT_EQ(g_ProcessStatus.m_nNumericCells.load(), uint64_t(kRows) * kColumns);
                        fs::remove_all(dir.path() / "check");
                    }
                }
                continue;
            }
            ++failed[source.extension().string()];
            EXPECT_EQ(fields[0], "Failed") << run.out;
            const std::string& reason = fields.back();
            // A result listed as written beside the reason holds every cell too.
            for (size_t i = 2; i + 1 < fields.size(); ++i) {
                listed.insert(fields[i]);
                EXPECT_EQ(XlsxCells(fields[i]), size_t(kRows) * kColumns) << fields[i];
            }
            // Why, and where: the system's error, or the temporary folder whose files were not
            // written whole (the library's writes leave no error of their own); the folder that
            // is full is named, never only the destination, which has room.
            EXPECT_TRUE(reason.find("No space left on device") != std::string::npos ||
                        reason.find(" in " + tmp.string()) != std::string::npos)
                << reason;
            EXPECT_NE(reason.find(tmp.string() + "/"), std::string::npos) << reason;
            // A save names its result; a parse that could not copy the source, its temporary file.
            EXPECT_TRUE(reason.find(isXlsx ? "numbers(Vexmora)_0" : "ledger(Vexmora).xls") != std::string::npos ||
                        reason.find("'" + tmp.string()) != std::string::npos)
                << reason;
            EXPECT_EQ(reason.find(".vx-save-"), std::string::npos) << reason;
        }
        // Nothing but the results listed as written is left in the destination.
        std::error_code ec;
        for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
            EXPECT_EQ(listed.count(it->path()), 1u) << it->path() << " left behind\n" << run.out;
    }
    for (const char* ext : {".xlsx", ".xls"}) {
        EXPECT_GT(failed[ext], 0) << ext;
        EXPECT_GT(saved[ext], 0) << ext;
    }
}

namespace {

// A package whose rows × 2 cells all point at one shared string of textBytes characters: small
// on disk, but its cell data fans out past the output bound.
void WriteFanOutPackage(const fs::path& path, unsigned rows, size_t textBytes) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string types =
        head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
               "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>";
    const std::string rootRels = head + "<Relationships xmlns=\"" + pkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                                 rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const std::string workbook = head + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                 "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string workbookRels = head + "<Relationships xmlns=\"" + pkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                                     rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                                     rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    const std::string strings = head + "<sst xmlns=\"" + main + "\" count=\"" + std::to_string(2 * rows) +
                                "\" uniqueCount=\"1\"><si><t>" + std::string(textBytes, 'x') + "</t></si></sst>";
    std::string sheet = head + "<worksheet xmlns=\"" + main + "\"><sheetData>";
    for (unsigned r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>0</v></c><c r=\"B" + n + "\" t=\"s\"><v>0</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    HZIP zip = ZipWriterCreate(path);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : std::vector<std::pair<std::string, const std::string*>>{
             {"[Content_Types].xml", &types},
             {"_rels/.rels", &rootRels},
             {"xl/workbook.xml", &workbook},
             {"xl/_rels/workbook.xml.rels", &workbookRels},
             {"xl/sharedStrings.xml", &strings},
             {"xl/worksheets/sheet1.xml", &sheet}})
        ASSERT_EQ(ZipWriterAddMemory(zip, name, text->data(), text->size()), ZIP_OK);
    ASSERT_EQ(ZipWriterClose(zip), ZIP_OK);
}

}  // namespace

// A result cut at the output bound is saved, and says so on its status line, alone and in a list.
TEST(RepairTool, AResultCutAtTheBoundCarriesTheNote) {
    TempDir dir;
    constexpr unsigned kRows = 10000;
    const fs::path source = dir.path() / "fan.xlsx";
    WriteFanOutPackage(source, kRows, 8192);
    const fs::path xls = fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls";
    for (const std::vector<std::string>& sources :
         {std::vector<std::string>{source.string()}, std::vector<std::string>{source.string(), xls.string()}}) {
        SCOPED_TRACE(sources.size() == 1 ? "alone" : "in a list");
        const fs::path out = dir.path() / ("out" + std::to_string(sources.size()));
        const ToolRun run = RunTool(Concat({"-d", out.string()}, sources));
        EXPECT_EQ(run.exitCode, 0) << run.out;
        const auto lines = StatusLines(run.out);
        ASSERT_EQ(lines.count(source.string()), 1u) << run.out;
        const std::vector<std::string>& fields = lines.at(source.string());
        ASSERT_EQ(fields.size(), 5u) << run.out;
        EXPECT_EQ(fields[0], "Saved");
        const std::string& note = fields[4];
        for (const std::string& result : {fields[2], fields[3]}) {
            // Cut short: some of the cells, not all.
            const size_t cells = XlsxCells(result);
            EXPECT_GT(cells, 0u) << result;
            EXPECT_LT(cells, 2u * kRows) << result;
            EXPECT_NE(note.find(fs::path(result).filename().string() + ": The workbook reached its bound of"),
                      std::string::npos)
                << note;
        }
        EXPECT_NE(note.find("the cells after it are left out"), std::string::npos) << note;
        if (sources.size() == 2) EXPECT_EQ(lines.at(xls.string()).size(), 3u) << "no note for the .xls";
    }
}

// xlsxconvert writes each output it is given (a web archive for a name ending in .mht, an .xlsx
// workbook otherwise), so either may be left out but not both; an output not written says why.
TEST(ConvertTool, EachOutputIsOptionalAndEachFailureSaysWhy) {
    const fs::path package = fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx";
    TempDir dir;
    for (const char* out : {"only.xlsx", "only.mht"}) {
        SCOPED_TRACE(out);
        const ToolRun run = RunTool({package.string(), (dir.path() / out).string()}, VX_XLSXCONVERT_PATH);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_GT(fs::file_size(dir.path() / out), 0u);
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {package.string()}}) {
        const ToolRun run = RunTool(args, VX_XLSXCONVERT_PATH);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind("usage: xlsxconvert PACKAGE OUT...\n", 0), 0u) << run.err;
    }

    WriteFile(dir.path() / "noise.xlsx", NoiseBytes());
    WriteFile(dir.path() / "empty.xlsx", "");
    const struct {
        const char* source;
        const char* reason;
    } cases[] = {
        {"missing.xlsx", "The file '%s' does not exist."},
        {"empty.xlsx", "The file '%s' is empty."},
        {"noise.xlsx", "is not a workbook at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string source = (dir.path() / c.source).string();
        std::string reason = c.reason;
        if (const size_t at = reason.find("%s"); at != std::string::npos) reason.replace(at, 2, source);
        const fs::path mht = dir.path() / "out.mht", xlsx = dir.path() / "out.xlsx";
        const ToolRun run = RunTool({source, mht.string(), xlsx.string()}, VX_XLSXCONVERT_PATH);
        EXPECT_EQ(run.exitCode, 1);
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 2u) << run.err;
        EXPECT_EQ(lines[0].rfind(mht.string() + ": not converted: ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind(xlsx.string() + ": not converted: ", 0), 0u) << lines[1];
        if (std::string(c.source) != "noise.xlsx") {
            for (const std::string& line : lines) EXPECT_NE(line.find(reason), std::string::npos) << line;
        } else {
            // The web archive's conversion says why the package did not open.
            EXPECT_NE(lines[0].find("cannot be read as a ZIP archive"), std::string::npos) << lines[0];
            EXPECT_GT(lines[1].size(), (xlsx.string() + ": not converted: ").size()) << lines[1];
        }
        EXPECT_FALSE(fs::exists(mht));
        EXPECT_FALSE(fs::exists(xlsx));
    }
}

namespace {

// The sheets a result's workbook part lists and the cells its sheet parts hold, read from the
// archive itself (so no bound of our own reader hides what the writer left out).
std::pair<size_t, size_t> SheetsAndCells(const fs::path& file) {
    HZIP zip = ZipReaderOpenFile(file);
    if (!zip) return {0, 0};
    size_t sheets = 0, cells = 0;
    auto count = [](const std::string& xml, const char* tag) {
        size_t n = 0;
        for (size_t at = xml.find(tag); at != std::string::npos; at = xml.find(tag, at + 1)) ++n;
        return n;
    };
    for (int i = 0; i < ZipReaderGetEntryCount(zip); ++i) {
        ZipEntryInfo info;
        std::string xml;
        if (ZipReaderGetEntry(zip, i, &info) != ZIP_OK) continue;
        const bool book = info.m_strName == "xl/workbook.xml";
        const bool sheet = info.m_strName.rfind("xl/worksheets/", 0) == 0 && info.m_strName.find("_rels") == std::string::npos;
        if (!book && !sheet) continue;
        if (ZipReaderExtractEntryToMemory(zip, i, xml) != ZIP_OK || !ZipReaderLastExtractionIntact(zip)) continue;
        if (book) sheets += count(xml, "<sheet ");
        else cells += count(xml, "<c ");
    }
    ZipReaderClose(zip);
    return {sheets, cells};
}

}  // namespace

// Every bound that leaves something out says so: a source of each shape is saved with each result
// holding every sheet and cell of it, or with a note on its status line naming each result the
// bound touched; the package engine's bounds are noted on both results (their parts are left out
// of the packages both come from). Alone and in a list.
TEST(RepairTool, EveryBoundReachedIsNotedForEachResultItTouched) {
    using vxtest::AddWorkbook;
    using vxtest::SheetOf;
    using vxtest::StreamedPackage;
    using Put = std::function<void(std::string_view)>;
    struct Case {
        std::string name;
        size_t sheets, cells;  // what the source holds
        bool engineBound;      // the package engine stops at a bound of its own
        std::function<void(StreamedPackage&)> write;
    };
    const std::string oneCell = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    // The first cell with 513 attributes (its own three among them), then 1,999 plain cells.
    std::string attributes = "<row r=\"1\"><c r=\"A1\" s=\"0\" t=\"n\"";
    for (int i = 0; i < 510; ++i) attributes += " x" + std::to_string(i) + "=\"1\"";
    attributes += "><v>1</v></c><c r=\"B1\"><v>2</v></c></row>";
    for (int r = 2; r <= 1000; ++r) {
        const std::string n = std::to_string(r);
        attributes += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><v>1</v></c></row>";
    }
    const std::vector<Case> cases = {
        {"sheets5000", 5000, 5000, false, [&](StreamedPackage& p) { AddWorkbook(p, 5000, SheetOf(oneCell)); }},
        {"attributes513", 1, 2000, false, [&](StreamedPackage& p) { AddWorkbook(p, 1, SheetOf(attributes)); }},
        {"folders20000", 1, 1, true,
         [&](StreamedPackage& p) {
             AddWorkbook(p, 1, SheetOf(oneCell));
             for (int i = 0; i < 20000; ++i) p.AddFolder("f" + std::to_string(i) + "/");
         }},
        // 60,000 parts stay within the engine's bound on parts (65,000); 66,000 pass it.
        {"parts60000", 1, 1, false,
         [&](StreamedPackage& p) {
             AddWorkbook(p, 1, SheetOf(oneCell));
             for (int i = 0; i < 60000; ++i) p.Add("p/x" + std::to_string(i) + ".bin", "");
         }},
        {"parts66000", 1, 1, true,
         [&](StreamedPackage& p) {
             AddWorkbook(p, 1, SheetOf(oneCell));
             for (int i = 0; i < 66000; ++i) p.Add("p/x" + std::to_string(i) + ".bin", "");
         }},
        // A gigabyte of spaces after the first cell: past the bound on the engine's work folder
        // (a few hundred times the package's size), which is a megabyte.
        {"spaces", 1, 1, true,
         [&](StreamedPackage& p) {
             AddWorkbook(p, 1, SheetOf(oneCell, [](const Put& put) {
                             const std::string spaces(1 << 20, ' ');
                             for (int i = 0; i < 1024; ++i) put(spaces);
                         }));
         }},
    };
    TempDir dir;
    std::vector<std::string> sources;
    for (const Case& c : cases) {
        sources.push_back((dir.path() / (c.name + ".xlsx")).string());
        StreamedPackage package(sources.back());
        c.write(package);
        package.Close();
    }
    auto check = [&](const ToolRun& run, const std::vector<size_t>& which) {
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const auto lines = StatusLines(run.out);
        for (const size_t i : which) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            ASSERT_EQ(lines.count(sources[i]), 1u) << run.out;
            const std::vector<std::string>& fields = lines.at(sources[i]);
            ASSERT_GE(fields.size(), 4u) << run.out;
            ASSERT_LE(fields.size(), 5u) << run.out;
            EXPECT_EQ(fields[0], "Saved");
            const std::string note = fields.size() == 5 ? fields[4] : std::string();
            // Each result's note: from its name to the next result's.
            const std::string names[2] = {fs::path(fields[2]).filename().string() + ": ",
                                          fs::path(fields[3]).filename().string() + ": "};
            const size_t at[2] = {note.find(names[0]), note.find(names[1])};
            for (int r = 0; r < 2; ++r) {
                const std::string& result = fields[2 + r];
                const auto [sheets, cells] = SheetsAndCells(result);
                const bool whole = sheets == c.sheets && cells == c.cells;
                SCOPED_TRACE(result + ": " + std::to_string(sheets) + " sheets, " + std::to_string(cells) + " cells");
                if (!whole || c.engineBound) {
                    ASSERT_NE(at[r], std::string::npos) << "no note: " << run.out;
                }
                if (c.engineBound) {
                    const std::string own = note.substr(at[r], at[1 - r] > at[r] ? at[1 - r] - at[r] : std::string::npos);
                    EXPECT_NE(own.find("A bound on what the salvage writes was reached"), std::string::npos) << own;
                }
            }
            if (note.empty()) {
                // A bare "Saved": nothing at all was left out.
                for (int r = 0; r < 2; ++r) EXPECT_EQ(SheetsAndCells(fields[2 + r]), std::make_pair(c.sheets, c.cells));
            }
        }
    };
    for (size_t i = 0; i < cases.size(); ++i)
        check(RunTool({"-d", (dir.path() / ("alone" + std::to_string(i))).string(), sources[i]}), {i});
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The list runs the same engine, open and writers again: under a sanitizer the runs alone
    // have checked them.
    return;
#endif
    std::vector<size_t> all(cases.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    check(RunTool(Concat({"-d", (dir.path() / "list").string()}, sources)), all);
}

namespace {

// The fixture's entries, each as it is or as change makes it (an entry change returns empty
// for goes into the package empty).
void WriteChangedPackage(const fs::path& from, const fs::path& to,
                         const std::function<std::string(const std::string&, std::string)>& change) {
    HZIP in = ZipReaderOpenFile(from);
    ASSERT_NE(in, nullptr);
    HZIP out = ZipWriterCreate(to);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < ZipReaderGetEntryCount(in); ++i) {
        ZipEntryInfo info;
        std::string bytes;
        ASSERT_EQ(ZipReaderGetEntry(in, i, &info), ZIP_OK);
        ASSERT_EQ(ZipReaderExtractEntryToMemory(in, i, bytes), ZIP_OK);
        bytes = change(info.m_strName, std::move(bytes));
        ASSERT_EQ(ZipWriterAddMemory(out, info.m_strName, bytes.data(), bytes.size()), ZIP_OK);
    }
    ZipReaderClose(in);
    ZipWriterClose(out);
}

}  // namespace

// A package whose sheet parts still hold cell elements, but none that comes back into either
// result, is no repair: its line is "Failed", says no cell could be recovered and names no
// result, and nothing of it is left in the folder; alone and in a list. A package whose
// sheets are intact but hold no cell, and the intact fixture, stay "Saved".
TEST(RepairTool, AnXlsxWhoseCellsAllGetLostFailsAndNamesNoResult) {
    const fs::path fixture = fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx";
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directories(in);
    const std::string sheet1 = "xl/worksheets/sheet1.xml";
    std::string emptySheet;  // sheet2.xml of the fixture: a sheet part without a cell
    WriteChangedPackage(fixture, dir.path() / "scratch.xlsx", [&](const std::string& name, std::string bytes) {
        if (name == "xl/worksheets/sheet2.xml") emptySheet = bytes;
        return bytes;
    });
    ASSERT_FALSE(emptySheet.empty());
    ASSERT_EQ(emptySheet.find("<c "), std::string::npos);

    struct Case {
        const char* name;
        std::function<std::string(const std::string&, std::string)> change;
        bool saved;
    };
    const Case cases[] = {
        // The only sheet with cells is cut inside its first cell: the part ends "<c r="A1" t=".
        {"cut-in-first-cell.xlsx",
         [&](const std::string& name, std::string bytes) {
             if (name != sheet1) return bytes;
             const size_t cell = bytes.find("<c r=\"A1\"");
             return cell == std::string::npos ? bytes : bytes.substr(0, cell + 12);
         },
         false},
        // Every sheet intact and empty: nothing was there to lose.
        {"empty-sheets.xlsx",
         [&](const std::string& name, std::string bytes) { return name == sheet1 ? emptySheet : bytes; }, true},
        {"intact.xlsx", [](const std::string&, std::string bytes) { return bytes; }, true},
    };
    std::vector<std::string> list;
    for (const Case& c : cases) {
        WriteChangedPackage(fixture, in / c.name, c.change);
        list.push_back((in / c.name).string());
    }
    const fs::path xls = fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls";

    auto check = [&](const ToolRun& run, const fs::path& out, const Case& c) {
        SCOPED_TRACE(c.name);
        const std::string source = (in / c.name).string();
        const auto lines = StatusLines(run.out);
        ASSERT_EQ(lines.count(source), 1u) << run.out;
        const auto& fields = lines.at(source);
        const std::string stem = fs::path(c.name).stem().string();
        const fs::path first = out / (stem + "(Vexmora)_01.xlsx"), second = out / (stem + "(Vexmora)_02.xlsx");
        if (c.saved) {
            ASSERT_EQ(fields.size(), 4u) << run.out;
            EXPECT_EQ(fields[0], "Saved");
            EXPECT_EQ(fields[2], first.string());
            EXPECT_EQ(fields[3], second.string());
            // Each result on its own holds what the source holds.
            const size_t cells = std::string(c.name) == "intact.xlsx" ? 72u : 0u;
            EXPECT_EQ(SheetsAndCells(first).second, cells);
            EXPECT_EQ(SheetsAndCells(second).second, cells);
        } else {
            ASSERT_EQ(fields.size(), 3u) << "no result is named: " << run.out;
            EXPECT_EQ(fields[0], "Failed");
            EXPECT_NE(fields[2].find("The file '" + source +
                                     "' holds cell records, but no cell could be recovered from it; it cannot be "
                                     "repaired."),
                      std::string::npos)
                << fields[2];
            EXPECT_FALSE(fs::exists(first));
            EXPECT_FALSE(fs::exists(second));
        }
    };

    for (const Case& c : cases) {
        const fs::path out = dir.path() / ("alone-" + std::string(c.name));
        const ToolRun run = RunTool({"-d", out.string(), (in / c.name).string()});
        EXPECT_EQ(run.exitCode, c.saved ? 0 : 1) << run.out;
        check(run, out, c);
    }
    const fs::path out = dir.path() / "list";
    const ToolRun run = RunTool(Concat({"-d", out.string()}, Concat(list, {xls.string()})));
    EXPECT_EQ(run.exitCode, 1) << run.out;
    for (const Case& c : cases) check(run, out, c);
    const auto lines = StatusLines(run.out);
    ASSERT_EQ(lines.count(xls.string()), 1u) << run.out;
    EXPECT_EQ(lines.at(xls.string())[0], "Saved") << "the list goes on after the failure";
}
