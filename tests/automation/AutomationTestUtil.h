// Helpers for the automation tests: a writer and a reader double, a snapshot of the
// model a writer is handed, a message counter and raw dispatch calls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/ExcelServer.h"
#include "platform/ui/UiBridge.h"

namespace automation_test {

// One cell as a writer sees it.
struct CellSnap {
    // Snapshot fills only the fields that match kind, so the others keep these defaults.
    VxXlCellKind kind = VxXlCellKind::Blank;
    double number = 0;
    std::wstring text;      // Text cells; a formula's cached text
    bool boolean = false;
    // An Error cell's code, or the cached error of a formula whose cached value is an error.
    uint8_t error = 0;
    std::wstring formula;   // Formula cells: the formula text of the stored tokens
    VxXlFormulaCode code;
    VxXlValueKind cachedKind = VxXlValueKind::None;
    double cachedNumber = 0;
    bool isArray = false;
    VxXlRange arrayRange;
    VxXlFormat format;
};

struct SheetSnap {
    std::wstring name;
    std::map<std::pair<unsigned, unsigned>, CellSnap> cells;  // (row, col), 0-based
    std::map<unsigned, double> widths;                        // columns with a width
    std::map<unsigned, VxXlFormat> columnFormats;             // columns with a format
    std::map<unsigned, float> heights;                        // rows with a height
    std::map<unsigned, VxXlFormat> rowFormats;                // rows with a format
    std::vector<VxXlRange> merges;
    // The sheet's own cell count from the model, which need not match the size of cells.
    size_t cellCount = 0;

    // nullptr when no cell was recorded at that 0-based place.
    const CellSnap* Cell(unsigned row, unsigned col) const
    {
        auto it = cells.find({row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
};

struct BookSnap {
    std::vector<SheetSnap> sheets;
    size_t formatCount = 0;
    size_t activeSheet = 0;
    std::vector<uint32_t> palette;
};

// Copies a workbook into plain values so a test can inspect what the writer got after the model is
// gone. Texts are resolved through book.Text, format indices through book.Format, and formula
// tokens through VxXlFormulaText.
inline BookSnap Snapshot(const VxXlWorkbook& book)
{
    BookSnap snap;
    snap.formatCount = book.FormatCount();
    snap.activeSheet = book.activeSheet;
    snap.palette = book.palette;
    for (size_t i = 0; i < book.SheetCount(); ++i) {
        const VxXlSheet& sheet = book.Sheet(i);
        SheetSnap s;
        s.name = sheet.Name();
        s.cellCount = sheet.CellCount();
        sheet.ForEachRow([&](unsigned row, const VxXlRow& r) {
            // A negative height means none is set, so only rows that have one are recorded.
            if (r.height >= 0) {
                s.heights[row] = r.height;
            }
            if (r.hasFormat) {
                s.rowFormats[row] = book.Format(r.format);
            }
            for (const VxXlCell& cell : r.cells) {
                CellSnap c;
                c.kind = cell.kind;
                c.format = book.Format(cell.format);
                switch (cell.kind) {
                case VxXlCellKind::Number: c.number = cell.number; break;
                case VxXlCellKind::Text: c.text = book.Text(cell.text); break;
                case VxXlCellKind::Boolean: c.boolean = cell.Boolean(); break;
                case VxXlCellKind::Error: c.error = cell.ErrorCode(); break;
                case VxXlCellKind::Formula: {
                    const VxXlFormula& f = sheet.Formula(cell.formula);
                    c.code = f.code;
                    c.formula = VxXlFormulaText(f.code);
                    c.cachedKind = f.cachedKind;
                    c.cachedNumber = f.cachedNumber;
                    if (f.cachedKind == VxXlValueKind::Text) {
                        c.text = book.Text(f.cachedText);
                    }
                    // A cached Boolean and a cached error share cachedSmall, and each is copied
                    // only when cachedKind names it. For example, an error-valued formula gets
                    // error = cachedSmall and boolean false.
                    c.boolean = f.cachedKind == VxXlValueKind::Boolean && f.cachedSmall;
                    c.error = f.cachedKind == VxXlValueKind::Error ? f.cachedSmall : 0;
                    c.isArray = f.isArray;
                    c.arrayRange = f.arrayRange;
                    break;
                }
                default: break;
                }
                // Keyed by (row, column), so a second cell at the same place would replace the
                // first.
                s.cells[{row, cell.col}] = c;
            }
        });
        // Every column up to VX_XL_MAX_COLUMNS is visited; only those with a non-negative width or
        // a non-zero format index are recorded.
        for (unsigned col = 0; col < VX_XL_MAX_COLUMNS; ++col) {
            if (sheet.Column(col).width >= 0) {
                s.widths[col] = sheet.Column(col).width;
            }
            if (sheet.Column(col).format != 0) {
                s.columnFormats[col] = book.Format(sheet.Column(col).format);
            }
        }
        s.merges = sheet.Merges();
        snap.sheets.push_back(std::move(s));
    }
    return snap;
}

// A writer double: records every call and a snapshot of the model it was handed.
class RecordingWriter : public IVxWorkbookWriter {
public:
    struct Call {
        std::filesystem::path path;
        int fileFormat = 0;
        BookSnap book;
    };

    bool Write(const VxXlWorkbook& book, const std::filesystem::path& path, int fileFormat,
               std::wstring& error) override
    {
        // The call and its snapshot are recorded before the failure check, so failed writes show
        // up in calls too.
        calls.push_back(Call{path, fileFormat, Snapshot(book)});
        if (fail) {
            error = L"disk full";
            return false;
        }
        return true;
    }

    std::vector<Call> calls;
    bool fail = false;
};

// A reader double: hands out a workbook built by a function, or fails.
class FakeReader : public IVxWorkbookReader {
public:
    bool Read(const std::filesystem::path& path, int corruptLoad, VxXlWorkbook& book, std::wstring& error) override
    {
        paths.push_back(path);
        modes.push_back(corruptLoad);
        // For example, failBelowMode 2 fails modes 0 and 1 with "damaged" and succeeds from mode 2
        // on. The default 0 fails no non-negative mode, and every call is recorded first.
        if (corruptLoad < failBelowMode) {
            error = L"damaged";
            return false;
        }
        // Without build, the workbook is left as the caller passed it.
        if (build) {
            build(book);
        }
        return true;
    }

    std::function<void(VxXlWorkbook&)> build;
    int failBelowMode = 0;  // loads fail in every mode below this one
    std::vector<std::filesystem::path> paths;
    std::vector<int> modes;
};

// Counts the message boxes raised while it is installed.
class MessageCounter : public IVxMessageSink {
public:
    // Installs itself and keeps the sink it replaced, putting it back when destroyed, so nested
    // counters must end in reverse order.
    MessageCounter() { m_previous = VxSetMessageSink(this); }
    ~MessageCounter() override { VxSetMessageSink(m_previous); }

    VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons) override
    {
        messages.push_back({caption, text});
        // Every box answers Ok, whatever buttons were asked for.
        return VxAnswer::Ok;
    }

    std::vector<std::pair<std::wstring, std::wstring>> messages;  // caption, text

private:
    IVxMessageSink* m_previous = nullptr;
};

// Installs a writer and a reader double and restores the environment afterwards.
class AutomationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first so state left by an earlier test is not seen, and the doubles are
        // installed after it.
        VxResetAutomationEnvironment();
        writer = std::make_shared<RecordingWriter>();
        reader = std::make_shared<FakeReader>();
        VxSetWorkbookWriter(writer);
        VxSetWorkbookReader(reader);
    }
    void TearDown() override
    {
        // The doubles are removed before the reset, so the reset does not run with them in place.
        VxSetWorkbookWriter(nullptr);
        VxSetWorkbookReader(nullptr);
        VxResetAutomationEnvironment();
    }

    std::shared_ptr<RecordingWriter> writer;
    std::shared_ptr<FakeReader> reader;
    // Built with the fixture, so it is the message sink through SetUp, the test and TearDown.
    MessageCounter messages;
};

// ---- raw dispatch calls ----

struct CallResult {
    // The call counts as failed until the dispatch call sets the result.
    VxHResult hr = VX_E_FAIL;
    VxVariant value;
    VxExcepInfo excep;
    bool Ok() const { return VxSucceeded(hr); }
    VxDispatchPtr Object() const { return value.DispatchValue(); }
};

// Calls member by name with positional arguments (first argument first) and named ones.
inline CallResult CallMember(const VxDispatchPtr& object, const std::wstring& member, uint16_t kind,
                             std::vector<VxVariant> positional = {},
                             std::vector<std::pair<std::wstring, VxVariant>> named = {})
{
    // The member's name goes first, then the named arguments' names, so ids[0] is the member and
    // ids[1 + i] the i-th named argument.
    CallResult r;
    std::vector<std::wstring> names{member};
    for (auto& n : named) {
        names.push_back(n.first);
    }
    std::vector<VxDispId> ids(names.size());
    r.hr = object->GetIDsOfNames(names.data(), static_cast<unsigned>(names.size()), ids.data());
    if (VxFailed(r.hr)) {
        return r;
    }
    std::vector<VxVariant> args;
    std::vector<VxDispId> namedIds;
    // Dispatch arguments run in reverse: named ones first, in the order given, then positional
    // ones last to first. For example, positional {a, b} with named {n} gives args {n, b, a} and
    // namedIds {id of n}.
    for (size_t i = 0; i < named.size(); ++i) {
        args.push_back(named[i].second);
        namedIds.push_back(ids[1 + i]);
    }
    for (auto it = positional.rbegin(); it != positional.rend(); ++it) {
        args.push_back(*it);
    }
    // With no named arguments, a null pointer is passed rather than an empty vector's data.
    VxDispParams params{args.data(), namedIds.empty() ? nullptr : namedIds.data(), static_cast<unsigned>(args.size()),
                        static_cast<unsigned>(namedIds.size())};
    r.hr = object->Invoke(ids[0], kind, params, &r.value, &r.excep);
    return r;
}

inline CallResult Get(const VxDispatchPtr& object, const std::wstring& member, std::vector<VxVariant> args = {})
{
    // A property get here takes positional arguments only.
    return CallMember(object, member, VX_DISPATCH_PROPERTYGET, std::move(args));
}

inline CallResult Method(const VxDispatchPtr& object, const std::wstring& member, std::vector<VxVariant> args = {},
                         std::vector<std::pair<std::wstring, VxVariant>> named = {})
{
    return CallMember(object, member, VX_DISPATCH_METHOD, std::move(args), std::move(named));
}

inline CallResult Put(const VxDispatchPtr& object, const std::wstring& member, VxVariant value)
{
    CallResult r;
    std::wstring name = member;
    VxDispId id = 0;
    r.hr = object->GetIDsOfNames(&name, 1, &id);
    if (VxFailed(r.hr)) {
        return r;
    }
    // A property put passes its one value as a named argument carrying the put dispid.
    VxDispId putId = VX_DISPID_PROPERTYPUT;
    VxDispParams params{&value, &putId, 1, 1};
    // No result variant is asked for, only the status and exception info.
    r.hr = object->Invoke(id, VX_DISPATCH_PROPERTYPUT, params, nullptr, &r.excep);
    return r;
}

// A running application with one new workbook (Template -4167) and its first sheet.
struct Session {
    VxDispatchPtr app;
    VxDispatchPtr book;
    VxDispatchPtr sheet;

    // Each step builds on the one before, and Worksheets is asked for index 1.
    Session()
    {
        EXPECT_TRUE(VxSucceeded(VxCreateObject(L"Excel.Application", &app)));
        VxDispatchPtr books = Get(app, L"Workbooks").Object();
        book = Method(books, L"Add", {}, {{L"Template", VxVariant::Short(-4167)}}).Object();
        sheet = Get(book, L"Worksheets", {VxVariant::Short(1)}).Object();
    }

    // The model behind the dispatch objects, for checks made straight on the data.
    VxXlSheet& Model() const { return *VxXlSheetOf(sheet); }
    VxXlWorkbook& Book() const { return *VxXlWorkbookOf(book); }
    VxDispatchPtr Cell(int row, int col) const
    {
        // Row and column are passed as Double variants.
        return Get(sheet, L"Cells", {VxVariant::Double(row), VxVariant::Double(col)}).Object();
    }
    VxDispatchPtr Range(const std::wstring& a, const std::wstring& b = L"") const
    {
        // Range(a) for one reference, Range(a, b) for two; an empty b passes one argument only.
        std::vector<VxVariant> args{VxVariant::Text(a)};
        if (!b.empty()) {
            args.push_back(VxVariant::Text(b));
        }
        return Get(sheet, L"Range", args).Object();
    }
};

}  // namespace automation_test
