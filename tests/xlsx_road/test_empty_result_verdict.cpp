// One verdict for a repair whose result would hold no cell, on each road a file can take: the
// command line, the single-file road as its pages drive it, and the multi-file rows. A result
// without a cell is saved only where the source shows a workbook whose sheets are whole and
// empty; otherwise the file fails with one reason and no result is left under a result name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "engine/automation/CSaveProcessManagerExcel.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "engine/pipeline/CExcel2007FileSavedStatus.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/CHeadlessMFSProgressView.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CMFSRSThreadManager.h"
#include "engine/pipeline/CThreadManager.h"
#include "engine/pipeline/RepairVerdict.h"
#include "engine/pipeline/SourceFileCheck.h"
#include "engine/biff/Utf16Text.h"
#include "platform/text/VxUtf8.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "tests/xls_road/XlsGenerator.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace xlsxroad;

namespace {

// What one road made of a file.
struct Verdict {
    bool saved = false;
    std::wstring reason;             // the reason a failed file gives (empty when saved)
    std::vector<fs::path> results;  // the results named
    std::wstring note;
};

std::string Text(const std::wstring& w) { return WStringToUtf8(w); }

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command line, with its destination folder.
Verdict CommandLine(const fs::path& source, const fs::path& out) {
    const std::string command = "timeout 600 " + Quote(VX_XLSREPAIR_PATH) + " -d " + Quote(out.string()) + " " +
                                Quote(source.string()) + " 2>/dev/null";
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    std::vector<std::string> fields;
    std::istringstream line(text.substr(0, text.find('\n')));
    for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
    Verdict v;
    if (fields.size() < 2) {
        v.reason = L"no status line: " + Utf8ToWString(text);
        return v;
    }
    v.saved = fields[0] == "Saved" && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (std::size_t i = 2; i < fields.size(); ++i) {
        const bool isResult = fields[i].rfind(out.string(), 0) == 0;
        if (isResult) v.results.emplace_back(fields[i]);
        else if (v.saved) v.note = Utf8ToWString(fields[i]);
        else v.reason = Utf8ToWString(fields[i]);
    }
    return v;
}

// The single-file road as its pages drive it (preview shown): the repair page's parse, whose
// failure is the box it shows; then the save the saving page starts, whose failure is the
// saver's box or its error text.
Verdict SingleFile(const fs::path& source, const fs::path& out) {
    ResetWorkerState();
    CShellState::SetProgramFolder(VX_PACKAGE_ENGINE_DIR);
    CShellState::SetSingleFileMode(true);
    CShellState::SetPreviewShown(true);
    MessageLog boxes;
    auto data = std::make_unique<CExcelData>();
    data->SetSourcePath(source);
    g_strSaveError.Clear();
    {
        CFileParsingManager parse;
        parse.Start(data.get());
        g_eventParseFinished.Wait();
    }
    Verdict v;
    if (!g_bParseSucceeded.load()) {
        const auto texts = boxes.Texts();
        if (!texts.empty()) v.reason = texts.back();
        CShellState::SetProgramFolder({});
        return v;
    }
    fs::create_directories(out);
    data->SetDestinationFolder(out);
    if (data->IsXls()) data->m_strDestinationPath = CFileNameManager::GetNumberedFileName(out, source);
    std::int32_t result = 1;
    {
        CThreadManager save;
        save.SetContext(data.get());
        save.Start();
        g_eventSaveFinished.Wait();
        save.GetResult(result);
    }
    if (data->IsXls()) {
        v.saved = result == 0;
        if (v.saved) v.results.push_back(data->m_strDestinationPath);
        v.note = data->m_strSaveNote;
    } else {
        fs::path first, second;
        data->GetIntermediateFiles()->GetSavedFiles(first, second);
        const auto* status = data->GetSavedStatus();
        const bool bFirst = status->m_nFirstSaveCode == CExcel2007FileSavedStatus::Saved;
        const bool bSecond = status->m_nSecondSaveCode == CExcel2007FileSavedStatus::Saved;
        if (bFirst) v.results.push_back(first);
        if (bSecond) v.results.push_back(second);
        v.saved = result == 0 && bFirst && bSecond;
    }
    if (!v.saved) {
        const auto texts = boxes.Texts();
        v.reason = !texts.empty() ? texts.back() : g_strSaveError.Get();
    }
    CShellState::SetProgramFolder({});
    return v;
}

// The multi-file worker on the file alone: every row of the file (an .xlsx has two) says the
// same, and a failed row gives its reason.
Verdict MultiFile(const fs::path& source, const fs::path& out, std::wstring& rowTrouble) {
    ResetWorkerState();
    CShellState::SetProgramFolder(VX_PACKAGE_ENGINE_DIR);
    g_strSaveError.Clear();
    CMFSDataContainer job;
    *job.m_pSourceFiles = {source};
    job.m_strDestinationFolder = out;
    fs::create_directories(out);
    CHeadlessMFSProgressView view;
    view.FillRows({source});
    CShellState::SetSingleFileMode(false);
    CShellState::SetMultiSaveProgressView(&view);
    {
        CMFSRSThreadManager worker;
        worker.m_pContainer = &job;
        if (worker.Start()) worker.Join();
    }
    CShellState::SetMultiSaveProgressView(nullptr);
    CShellState::SetSingleFileMode(true);
    CShellState::SetProgramFolder({});
    Verdict v;
    const std::size_t rows = view.GetRowCount();
    v.saved = rows > 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = view.GetRow(r);
        const bool saved = row[CHeadlessMFSProgressView::ColumnStatus] == L"Saved";
        v.saved = v.saved && saved;
        if (saved) v.results.emplace_back(VxTextPath(row[CHeadlessMFSProgressView::ColumnDestination]));
        const std::wstring reason = view.GetFailureReason(static_cast<int>(r));
        if (r == 0) v.reason = reason;
        else if (reason != v.reason) rowTrouble = L"rows give different reasons";
        if (!saved && reason.empty()) rowTrouble = L"a failed row gives no reason";
        if (r == 0) v.note = view.GetResultNote(0);
    }
    return v;
}

// The value cells of an .xls result (the .xls reader's count of what it holds) or of an .xlsx
// result (its cell elements with a value).
std::size_t CellsIn(const fs::path& result) {
    if (result.extension() == ".xlsx") {
        std::size_t cells = 0;
        HZIP zip = ZipReaderOpenFile(result);
        for (int i = 0; zip != nullptr && i < ZipReaderGetEntryCount(zip); ++i) {
            ZipEntryInfo info;
            std::string bytes;
            if (ZipReaderGetEntry(zip, i, &info) != ZIP_OK || info.m_strName.find("worksheets/sheet") == std::string::npos)
                continue;
            ZipReaderExtractEntryToMemory(zip, i, bytes);
            for (std::size_t at = bytes.find("<v>"); at != std::string::npos; at = bytes.find("<v>", at + 3)) ++cells;
            for (std::size_t at = bytes.find("<is>"); at != std::string::npos; at = bytes.find("<is>", at + 4)) ++cells;
        }
        if (zip != nullptr) ZipReaderClose(zip);
        return cells;
    }
    // The reader on the result, in single-file mode: the value cells of its model.
    CShellState::SetSingleFileMode(true);
    MessageLog quiet;
    CExcelData data;
    data.SetSourcePath(result);
    {
        CFileParsingManager parse;
        parse.Start(&data);
        g_eventParseFinished.Wait();
    }
    return g_bParseSucceeded.load() ? static_cast<std::size_t>(VxXlsCellsToKeep(data)) : 0;
}

std::string Str(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// A copy of a package with each entry's data changed (stored again, deflated).
std::string ChangedPackage(const fs::path& source, const fs::path& scratch,
                           const std::function<std::string(const std::string&, std::string)>& change) {
    HZIP in = ZipReaderOpenFile(source);
    HZIP out = ZipWriterCreate(scratch);
    for (int i = 0; i < ZipReaderGetEntryCount(in); ++i) {
        ZipEntryInfo info;
        std::string bytes;
        ZipReaderGetEntry(in, i, &info);
        ZipReaderExtractEntryToMemory(in, i, bytes);
        bytes = change(info.m_strName, std::move(bytes));
        ZipWriterAddMemory(out, info.m_strName, bytes.data(), bytes.size());
    }
    ZipReaderClose(in);
    ZipWriterClose(out);
    return ReadFile(scratch);
}

// Flips bytes a third of the way into the deflated data of the named entry.
std::string BreakDeflate(std::string package, const std::string& name) {
    const std::string header = std::string("PK\x03\x04", 4);
    for (std::size_t at = package.find(header); at != std::string::npos; at = package.find(header, at + 4)) {
        auto u16 = [&](std::size_t p) { return static_cast<unsigned>(static_cast<uint8_t>(package[p]) | static_cast<uint8_t>(package[p + 1]) << 8); };
        const unsigned nameLength = u16(at + 26), extraLength = u16(at + 28);
        if (package.compare(at + 30, nameLength, name) != 0) continue;
        const std::size_t data = at + 30 + nameLength + extraLength;
        const std::size_t compressed = u16(at + 18) | u16(at + 20) << 16;
        for (std::size_t k = 0; k < 8; ++k) package[data + compressed / 3 + k] ^= 0xA5;
        return package;
    }
    ADD_FAILURE() << "no entry " << name;
    return package;
}

}  // namespace

TEST(EmptyResultVerdict, EveryRoadGivesTheSameVerdictAndReason) {
    InstallWorkbookFileWriter();
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directories(in);

    // .xls workbooks: numbers, texts, formulas and Booleans on two sheets; a stream past 4 KiB,
    // so that it lies in the compound file's big sectors, in order.
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"One", 40, 6, 7));
    book.sheets.push_back(xlsgen::MakeSheet(L"Two", 30, 5, 8));
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    ASSERT_GT(stream.size(), 4096u);
    const std::string intactXls = Str(xlsgen::WrapInCompoundFile(stream));
    constexpr std::size_t kSector = 512;

    // Text cells only, and the string table's record id worn away: every text cell lost its string.
    xlsgen::Book texts;
    texts.sheets.push_back({L"Texts", {}});
    for (uint16_t r = 0; r < 300; ++r)
        texts.sheets[0].cells.push_back({r, 0, 'S', 0, L"text number " + std::to_wstring(r)});
    std::vector<uint8_t> textStream = xlsgen::Build(texts);
    // The same texts beside numbers: the numbers are kept, the texts counted in the note.
    xlsgen::Book mixed = texts;
    for (uint16_t r = 0; r < 300; ++r) mixed.sheets[0].cells.push_back({r, 1, 'N', r * 1.5});
    std::sort(mixed.sheets[0].cells.begin(), mixed.sheets[0].cells.end(),
              [](const xlsgen::Cell& a, const xlsgen::Cell& b) { return std::tie(a.row, a.col) < std::tie(b.row, b.col); });
    std::vector<uint8_t> mixedStream = xlsgen::Build(mixed);
    auto wearSst = [](std::vector<uint8_t>& s) {
        for (std::size_t at = 0; at + 4 <= s.size();) {
            const unsigned id = s[at] | s[at + 1] << 8, length = s[at + 2] | s[at + 3] << 8;
            if (id == 0x00FC || id == 0x003C) s[at] = 0xEF, s[at + 1] = 0x0E;
            at += 4 + length;
        }
    };
    wearSst(textStream);
    wearSst(mixedStream);

    // Two empty sheets, whole.
    xlsgen::Book empty;
    empty.sheets.push_back({L"Empty1", {}});
    empty.sheets.push_back({L"Empty2", {}});
    const std::string emptyXls = Str(xlsgen::WrapInCompoundFile(xlsgen::Build(empty)));

    // A text-mode transfer (a CR before every LF), then cut to 90%.
    std::string textMode;
    for (char c : intactXls) {
        if (c == '\n') textMode += '\r';
        textMode += c;
    }
    textMode.resize(textMode.size() * 9 / 10);

    // Packages from the 1904-dates fixture: its only worksheet part as deflated bytes that are
    // no XML; its deflate stream broken; and the part as an empty, whole worksheet.
    const fs::path fixture = fs::path(VX_TEST_DATA) / "xlsx" / "date1904.xlsx";
    const std::string sheetPart = "xl/worksheets/sheet1.xml";
    std::mt19937 random(5);
    const std::string noXml = ChangedPackage(fixture, dir.path() / "s1.xlsx", [&](const std::string& name, std::string b) {
        if (name != sheetPart) return b;
        std::string noise(3000, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        return noise;
    });
    const std::string emptyXlsx = ChangedPackage(fixture, dir.path() / "s2.xlsx", [&](const std::string& name, std::string b) {
        if (name != sheetPart) return b;
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                           "<sheetData/></worksheet>");
    });

    struct Case {
        const char* name;
        std::string bytes;
        bool saved;
        const char* reasonPart;  // in the reason of a failed file
        const char* notePart;    // in the note of a saved one
    };
    const Case cases[] = {
        {"cut-before-first-sheet.xls", intactXls.substr(0, kSector + book.sheets[0].bofOffset), false,
         "no cell could be recovered", ""},
        {"strings-lost.xls", Str(xlsgen::WrapInCompoundFile(textStream)), false, "no cell could be recovered", ""},
        {"strings-lost-beside-numbers.xls", Str(xlsgen::WrapInCompoundFile(mixedStream)), true, "",
         "left out: 300 text cells whose strings were lost"},
        {"text-mode-then-cut.xls", textMode, true, "", ""},
        {"empty-sheets.xls", emptyXls, true, "", ""},
        {"intact.xls", intactXls, true, "", ""},
        {"worksheet-holds-no-xml.xlsx", noXml, false, "no cell could be recovered", ""},
        {"deflate-broken.xlsx", BreakDeflate(ReadFile(fixture), sheetPart), false, "", ""},
        {"empty-sheets.xlsx", emptyXlsx, true, "", ""},
        {"intact.xlsx", ReadFile(fixture), true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = in / c.name;
        WriteFile(source, c.bytes);
        const std::string stem = fs::path(c.name).stem().string();
        const fs::path outs[3] = {dir.path() / ("cmd-" + stem), dir.path() / ("single-" + stem),
                                  dir.path() / ("multi-" + stem)};
        std::wstring rowTrouble;
        const Verdict roads[3] = {CommandLine(source, outs[0]), SingleFile(source, outs[1]),
                                  MultiFile(source, outs[2], rowTrouble)};
        EXPECT_EQ(rowTrouble, L"");
        const char* roadNames[3] = {"command line", "single file", "multi-file rows"};
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(roadNames[r]);
            const Verdict& v = roads[r];
            EXPECT_EQ(v.saved, c.saved) << Text(v.reason);
            EXPECT_EQ(v.saved, roads[0].saved);
            if (!v.saved) {
                // The same reason, naming the file; the command line's reason holds the others'.
                EXPECT_NE(v.reason.find(source.filename().wstring()), std::wstring::npos) << Text(v.reason);
                EXPECT_NE(v.reason.find(Utf8ToWString(c.reasonPart)), std::wstring::npos) << Text(v.reason);
                EXPECT_NE(roads[0].reason.find(v.reason.substr(0, v.reason.find(L'\n'))), std::wstring::npos)
                    << Text(roads[0].reason) << "\n vs " << Text(v.reason);
                // No result is named, and none is left in the folder.
                EXPECT_TRUE(v.results.empty());
                std::error_code ec;
                EXPECT_TRUE(fs::is_empty(outs[r], ec) || !fs::exists(outs[r])) << outs[r];
            } else {
                // Every result holds what the source's sheets hold: cells, or none where they are
                // whole and empty.
                const bool none = std::string(c.name).find("empty-sheets") == 0;
                ASSERT_EQ(v.results.size(), fs::path(c.name).extension() == ".xlsx" ? 2u : 1u);
                for (const fs::path& result : v.results) {
                    EXPECT_TRUE(fs::exists(result)) << result;
                    if (none) EXPECT_EQ(CellsIn(result), 0u) << result;
                    else EXPECT_GT(CellsIn(result), 0u) << result;
                }
                EXPECT_NE(v.note.find(Utf8ToWString(c.notePart)), std::wstring::npos) << Text(v.note);
            }
        }
    }
    ResetWorkerState();
}

namespace {

// Conversions that fail as the server does on a package it can read no worksheet from: the
// web archive with its error text, the .xlsx result with the save's error text.
class FailingConversions : public IPackageConversions {
public:
    FailingConversions() : m_pPrevious(VxSetPackageConversions(this)) {}
    ~FailingConversions() override { VxSetPackageConversions(m_pPrevious); }
    int ConvertToWebArchive(const fs::path&, const fs::path&, std::wstring& strError) override {
        strError = kWhy;
        return 0;
    }
    int ConvertToXlsx(const fs::path&, const fs::path&) override {
        g_strSaveError.Set(kWhy);
        return 0;
    }
    static constexpr const wchar_t* kWhy = L"No worksheet could be read from the package.";

private:
    IPackageConversions* m_pPrevious;
};

}  // namespace

// A package whose results cannot be made at all fails on every road with what the conversion
// said: the file's line, the single-file road's box, and both of its multi-file rows.
TEST(EmptyResultVerdict, AFailedPackageGivesItsReasonOnEveryRow) {
    InstallWorkbookFileWriter();
    TempDir dir;
    const fs::path source = dir.path() / "unconvertible.xlsx";
    WriteFile(source, ReadFile(fs::path(VX_TEST_DATA) / "xlsx" / "date1904.xlsx"));
    FailingConversions conversions;
    const std::wstring why = FailingConversions::kWhy;

    ResetWorkerState();
    CShellState::SetProgramFolder(VX_PACKAGE_ENGINE_DIR);
    const XlsRepairResult line = XlsRepairFile(source, dir.path() / "cmd");
    CShellState::SetProgramFolder({});
    EXPECT_FALSE(line.saved);
    EXPECT_NE(line.reason.find(why), std::wstring::npos) << Text(line.reason);

    const Verdict single = SingleFile(source, dir.path() / "single");
    EXPECT_FALSE(single.saved);
    EXPECT_NE(single.reason.find(why), std::wstring::npos) << Text(single.reason);

    std::wstring rowTrouble;
    const Verdict rows = MultiFile(source, dir.path() / "multi", rowTrouble);
    EXPECT_EQ(rowTrouble, L"");
    EXPECT_FALSE(rows.saved);
    EXPECT_NE(rows.reason.find(why), std::wstring::npos) << Text(rows.reason);
    for (const char* out : {"cmd", "single", "multi"}) {
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(dir.path() / out) || fs::is_empty(dir.path() / out, ec)) << out;
    }
    ResetWorkerState();
}

// Whether a part holds a cell is read from its tags, with or without a namespace prefix: a
// package written with "x:" on every element holds cells as much as one without.
TEST(EmptyResultVerdict, CellTagsAreFoundWithOrWithoutAPrefix) {
    const struct {
        const char* text;
        bool cell;
    } cases[] = {
        {"<row><c r=\"A1\"><v>1</v></c></row>", true},
        {"<x:row><x:c s=\"1\" t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c>", true},
        {"<c>", true},
        {"<c/>", true},
        {"<main:c\nr=\"B2\">", true},
        {"<cols><col min=\"1\"/></cols><sheetData/>", false},
        {"<x:cols><x:col min=\"1\"/></x:cols>", false},
        {"<x:sheetData/></x:worksheet>", false},
        {"text <c", false},  // the tag goes on in the next piece
        {"<abc:cc r=\"A1\">", false},
    };
    for (const auto& c : cases) EXPECT_EQ(VxHoldsCellTag(c.text), c.cell) << c.text;
}
