#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "PipelineTestUtil.h"
#include "engine/pipeline/CDirectoryManager.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/CRegManager.h"
#include "platform/system/VxSystem.h"
#include "platform/ui/UiBridge.h"

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& p) { WriteTextFile(p, "x"); }

std::string Narrow(const fs::path& p) { return p.string(); }

TEST(OutputNames, XlsxPairWithoutClash) {
    TempDir dir;
    fs::path first, second;
    CFileNameManager::GetRecoveredFileNames(dir.path(), "/elsewhere/book.xlsx", L"(R)", first, second);
    EXPECT_EQ(first, dir.path() / "book(R)_01.xlsx");
    EXPECT_EQ(second, dir.path() / "book(R)_02.xlsx");
}

// Names are bytes: a source or folder name with bytes that are not UTF-8, tabs or line breaks
// gets its output names byte for byte, counter and all.
TEST(OutputNames, NamesOfAnyBytesKeepThemInTheOutputNames) {
    struct Case {
        const char* what;
        std::string stem;
        const char* extension;
    } cases[] = {
        {"bytes not UTF-8", "bad\xFF\xFE", ".xls"},
        {"a cut sequence", "cut\xE2\x82", ".XLSX"},
        {"a tab and a line break", "x\nSaved\tq", ".xls"},
        {"no extension, a byte not UTF-8", "plain\xFF", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path folder = dir.path() / ("dest\xFF\t" + c.stem);
        fs::create_directories(folder);
        const fs::path source = fs::path("/src\xFE") / (c.stem + c.extension);
        EXPECT_EQ(CFileNameManager::IsExcelFileName(source), *c.extension != '\0');
        const std::string ext = *c.extension ? c.extension : ".xls";
        Touch(folder / (c.stem + "(R)" + ext));
        EXPECT_EQ(CFileNameManager::GetNumberedFileName(folder, source, L"(R)"), folder / (c.stem + "(R)_0" + ext));
        fs::path first, second;
        CFileNameManager::GetRecoveredFileNames(folder, source, L"(R)", first, second);
        EXPECT_EQ(first, folder / (c.stem + "(R)_01" + ext));
        EXPECT_EQ(second, folder / (c.stem + "(R)_02" + ext));
    }
}

TEST(OutputNames, XlsxPairSharesTheCounterAfterAClash) {
    TempDir dir;
    Touch(dir.path() / "book(R)_01.xlsx");
    Touch(dir.path() / "book(R)_01_0.xlsx");
    fs::create_directory(dir.path() / "book(R)_02_1.xlsx");  // a folder takes the name too
    fs::path first, second;
    CFileNameManager::GetRecoveredFileNames(dir.path(), "book.xlsx", L"(R)", first, second);
    EXPECT_EQ(first, dir.path() / "book(R)_01_1.xlsx");
    // The second name starts from the counter reached by the first one.
    EXPECT_EQ(second, dir.path() / "book(R)_02_2.xlsx");
    EXPECT_NE(first, second);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST(OutputNames, DanglingLinkCountsAsTaken) {
    TempDir dir;
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "book(R).xls");
    EXPECT_EQ(CFileNameManager::GetNumberedFileName(dir.path(), "book.xls", L"(R)"),
              dir.path() / "book(R)_0.xls");
}

TEST(OutputNames, NumberedNameTable) {
    struct Case {
        const char* source;
        std::vector<const char*> existing;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"/in/book.xls", {}, "book(R).xls"},
        {"/in/book.xls", {"book(R).xls"}, "book(R)_0.xls"},
        {"/in/book.xls", {"book(R).xls", "book(R)_0.xls", "book(R)_1.xls"}, "book(R)_2.xls"},
        {"/in/BOOK.XLS", {}, "BOOK(R).XLS"},                 // case kept as written
        {"/in/my.book.xls", {}, "my.book(R).xls"},           // last dot of the name
        {"/in/noext", {}, "noext(R).xls"},                   // no dot: ".xls" appended
        {"/in/noext", {"noext(R).xls"}, "noext(R)_0.xls"},
        {"/in/a.b/book", {}, "book(R).xls"},                 // dot of a folder is not used
        {"/in/book.xlsx", {}, "book(R).xlsx"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* e : c.existing) Touch(dir.path() / e);
        EXPECT_EQ(CFileNameManager::GetNumberedFileName(dir.path(), c.source, L"(R)"), dir.path() / c.expected)
            << c.source;
    }
}

TEST(OutputNames, DottedDestinationFolder) {
    TempDir dir;
    const fs::path folder = dir.path() / "out.v2";
    fs::create_directory(folder);
    EXPECT_EQ(CFileNameManager::GetNumberedFileName(folder, "/in/book", L"(R)"), folder / "book(R).xls");
    fs::path first, second;
    CFileNameManager::GetRecoveredFileNames(folder, "/in/book", L"(R)", first, second);
    EXPECT_EQ(first, folder / "book(R)_01.xls");
    EXPECT_EQ(second, folder / "book(R)_02.xls");
    // The proposal next to the source: a source in a dotted folder keeps its folder whole.
    const fs::path src = folder / "data";
    EXPECT_EQ(CFileNameManager::GetNumberedFileName(src.parent_path(), src, L"(R)"), folder / "data(R).xls");
}

TEST(OutputNames, SuffixComesFromTheSettingsAndCannotEscapeTheFolder) {
    ScopedSettingsRoot root;
    TempDir dir;
    EXPECT_EQ(CFileNameManager::GetNumberedFileName(dir.path(), "b.xls"), dir.path() / "b(Vexmora).xls");
    ASSERT_TRUE(CRegManager().SetSuffix(L"/../../escaped"));
    EXPECT_EQ(CFileNameManager::GetNumberedFileName(dir.path(), "b.xls"), dir.path() / "b(Vexmora).xls");
    fs::path first, second;
    CFileNameManager::GetRecoveredFileNames(dir.path(), "b.xlsx", first, second);
    EXPECT_EQ(first.parent_path(), dir.path());
    EXPECT_EQ(second, dir.path() / "b(Vexmora)_02.xlsx");
    ASSERT_TRUE(CRegManager().SetSuffix(L"-ok"));
    EXPECT_EQ(CFileNameManager::GetNumberedFileName(dir.path(), "b.xls"), dir.path() / "b-ok.xls");
}

TEST(FileKind, ExcelFileNameAndIsXls) {
    struct Case {
        const char* path;
        bool excel;
        bool xls;
    };
    const std::vector<Case> cases = {
        {"/x/BOOK.XLS", true, true},     {"/x/book.Xlsx", true, false},  {"/x/book.xlsm", false, false},
        {"/x/book.xls.bak", false, false}, {"/x/book", false, false},    {"/x/a.b/book", false, false},
        {"/x/a.xls/book", false, false}, {"/x/book.xls.xlsx", true, false}, {"book.xls", true, true},
        {"/x/.xls", true, true},         {"", false, false},
        // Names that are not UTF-8 are judged by their bytes.
        {"/x/\xff\xfe list.xls", true, true}, {"/x/\xe9t\xe9.XLSX", true, false}, {"/x/\xff.xls\xff", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFileNameManager::IsExcelFileName(c.path), c.excel) << c.path;
        CExcelData data;
        data.SetSourcePath(c.path);
        EXPECT_EQ(data.IsXls(), c.xls) << c.path;
    }
}

TEST(TempNames, LiveInThePrivateFolder) {
    const fs::path folder = VxPrivateTempFolder();
    ASSERT_FALSE(folder.empty());

    const fs::path record = CFileNameManager::GetRecordTempFileName(42);
    EXPECT_EQ(record, folder / "_WBR_1234xyz_42.txt");
    EXPECT_EQ(CFileNameManager::GetRecordTempFileName(4000000000u).filename(), "_WBR_1234xyz_4000000000.txt");

    const fs::path a = CFileNameManager::GetTempGuidPath();
    const fs::path b = CFileNameManager::GetTempGuidPath();
    EXPECT_EQ(a.parent_path(), folder);
    EXPECT_NE(a, b) << "every call makes a new GUID";
    EXPECT_TRUE(std::regex_match(Narrow(a.filename()),
                                 std::regex("[0-9a-f]{8}_[0-9a-f]{4}_4[0-9a-f]{3}_[89ab][0-9a-f]{3}_[0-9a-f]{12}")))
        << a;

    const fs::path tmp = CFileNameManager::GetTempGuidFileName(L".tmp");
    EXPECT_EQ(tmp.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(Narrow(tmp.filename()),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{16}\\.tmp")))
        << tmp;
    EXPECT_NE(tmp, CFileNameManager::GetTempGuidFileName(L".tmp"));
}

class CountingSink : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring& text, const std::wstring&, VxButtons) override {
        ++count;
        last = text;
        return VxAnswer::Ok;
    }
    int count = 0;
    std::wstring last;
};

class CreateFolderPathTest : public ::testing::Test {
protected:
    void SetUp() override { VxSetMessageSink(&m_sink); }
    void TearDown() override { VxSetMessageSink(nullptr); }
    CountingSink m_sink;
    TempDir m_dir;
};

TEST_F(CreateFolderPathTest, CreatesEveryLevel) {
    const fs::path deep = m_dir.path() / "a" / "b.c" / "d";
    EXPECT_TRUE(CDirectoryManager::CreateFolderPath(deep.string() + "/"));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(CDirectoryManager::CreateFolderPath(m_dir.path() / "a" / "e"));
    EXPECT_TRUE(fs::is_directory(m_dir.path() / "a" / "e"));
    EXPECT_TRUE(CDirectoryManager::CreateFolderPath(deep)) << "an existing folder is fine";
    EXPECT_EQ(m_sink.count, 0);
}

TEST_F(CreateFolderPathTest, PathWithoutSeparatorFailsSilently) {
    EXPECT_FALSE(CDirectoryManager::CreateFolderPath("justaname"));
    EXPECT_FALSE(fs::exists("justaname"));
    EXPECT_EQ(m_sink.count, 0);
}

// A folder that cannot be made says why, with the system's error for the level that could not
// be made (a root user makes folders under a read-only parent: a file as the parent stops any).
TEST_F(CreateFolderPathTest, ImpossiblePathShowsTheMessage) {
    Touch(m_dir.path() / "file");
    EXPECT_FALSE(CDirectoryManager::CreateFolderPath(m_dir.path() / "file" / "sub"));
    EXPECT_EQ(m_sink.count, 1);
    EXPECT_EQ(m_sink.last, L"The destination folder '" + (m_dir.path() / "file" / "sub").wstring() +
                               L"' cannot be created: Not a directory.");
    // A path naming an existing file is not a folder either.
    EXPECT_FALSE(CDirectoryManager::CreateFolderPath(m_dir.path() / "file"));
    EXPECT_EQ(m_sink.count, 2);
    EXPECT_EQ(m_sink.last, L"The destination '" + (m_dir.path() / "file").wstring() + L"' is a file, not a folder: Not a directory.");
    if (::geteuid() != 0) {
        const fs::path locked = m_dir.path() / "locked";
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        std::wstring reason;
        EXPECT_FALSE(CDirectoryManager::MakeFolderPath(locked / "a" / "b", reason));
        EXPECT_EQ(reason, L"The destination folder '" + (locked / "a" / "b").wstring() +
                              L"' cannot be created: Permission denied.");
        fs::permissions(locked, fs::perms::owner_all);
    }
}

}  // namespace
