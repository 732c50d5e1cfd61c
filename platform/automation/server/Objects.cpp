// Application, Workbooks, Workbook, Sheets and Worksheet objects.
#include "platform/automation/server/Objects.h"

#include <algorithm>
#include <cwctype>
#include "platform/text/VxUtf8.h"

namespace vxserver {

namespace {

// Upper bound on the number of sheets one workbook can reach through Sheets.Add. The check runs
// before any sheet is inserted, so a batch that would pass the bound adds nothing.
constexpr size_t kMaxSheets = 4096;
// The only Type value Sheets.Add accepts and the only numeric template Workbooks.Add accepts. When
// Workbooks.Add gets it, the new book has one sheet instead of three.
constexpr int kTemplateWorksheet = -4167;

// Gives true only when argument i is present and already holds a Bstr. Any other type gives false
// and leaves out untouched, even one ArgText could convert. The comma expression stores the text
// and yields true in one step.
bool TextArg(const Args& args, size_t i, std::wstring& out)
{
    const VxVariant* v = args.Get(i);
    return v && v->Type() == VxVarType::Bstr && (out = v->TextValue(), true);
}

// The sheet a Worksheet object stands for, when it is one of this book.
VxXlSheet* SheetArg(const VxVariant* v, const BookPtr& book)
{
    // Only dispatch arguments can name a sheet. Strings, numbers and missing values give null,
    // which Sheets.Add turns into a type mismatch and Worksheet.Move into a refusal.
    if (!v || v->Type() != VxVarType::Dispatch) {
        return nullptr;
    }
    ObjectModel m;
    // Rejects objects that are not model objects, objects of another workbook, and Range objects
    // (which also carry a sheet). Only a non-range object describing this same book passes on its
    // sheet pointer.
    if (!DescribeObject(v->DispatchValue(), m) || m.book != book || m.isRange) {
        return nullptr;
    }
    return m.sheet;
}

bool ValidSheetName(const std::wstring& name, std::wstring& reason)
{
    // Preset to the general message, so every false return except the reserved-name case reports
    // it.
    reason = L"You typed an invalid name for a sheet.";
    // A name must be between 1 and 31 characters long.
    if (name.empty() || name.size() > 31) {
        return false;
    }
    for (wchar_t c : name) {
        // Control characters below 0x20 are refused along with the listed punctuation.
        if (c == L':' || c == L'\\' || c == L'/' || c == L'?' || c == L'*' || c == L'[' || c == L']' || c < 0x20) {
            return false;
        }
    }
    // An apostrophe may appear inside the name but not as its first or last character.
    if (name.front() == L'\'' || name.back() == L'\'') {
        return false;
    }
    // The comparison ignores case, so "history" and "HISTORY" are both refused.
    if (UpperCase(name) == L"HISTORY") {
        reason = L"\"History\" is a reserved name.";
        return false;
    }
    return true;
}

// Keeps only the last path component; Open and SaveAs use it as the workbook's Name.
std::wstring FileNamePart(const std::filesystem::path& path)
{
    return VxPathText(path.filename());
}

}  // namespace

// ------------------------------------------------------------------------------------
// State helpers
// ------------------------------------------------------------------------------------

void AppState::CloseBook(const std::shared_ptr<BookState>& book)
{
    // Setting closed first makes every Workbook, Sheets and Worksheet object still held for this
    // book report itself disconnected. Those objects keep the state alive through their shared
    // pointers.
    book->closed = true;
    // Removes every entry equal to book from the open list.
    books.erase(std::remove(books.begin(), books.end(), book), books.end());
    if (active == book) {
        // When the active book is closed, the last book left in the list becomes active, or null
        // when none are left.
        active = books.empty() ? nullptr : books.back();
    }
}

// sheetCounter only grows, so a deleted or renamed sheet's default name is not handed out again.
// Names already taken are skipped. Example: counter at 2 and a sheet already called "Sheet3" gives
// "Sheet4", and the counter ends at 4.
std::wstring BookState::NextSheetName()
{
    for (;;) {
        std::wstring name = L"Sheet" + std::to_wstring(++sheetCounter);
        if (!model->FindSheet(name)) {
            return name;
        }
    }
}

// True only when this book is the active one, is still open, and its active index is in range. The
// sheet at that index must also be this exact object: identity is by pointer, not by name.
bool IsActiveSheet(const AppState& app, const BookPtr& book, const VxXlSheet* sheet)
{
    // The range check runs before Sheet() so an active index past the end is never used to look up
    // a sheet.
    return app.active == book && !book->closed && book->model->SheetCount() > book->model->activeSheet &&
           &book->model->Sheet(book->model->activeSheet) == sheet;
}

void ActivateSheet(AppState& app, const BookPtr& book, VxXlSheet* sheet)
{
    // IndexOf is negative for a sheet not in this book. In that case the book's active sheet stays
    // as it was, but the book is still made active.
    int index = book->model->IndexOf(sheet);
    if (index >= 0) {
        book->model->activeSheet = static_cast<size_t>(index);
    }
    app.Activate(book);
}

bool DescribeObject(const VxDispatchPtr& object, ObjectModel& out)
{
    // Only objects derived from ModelObject can describe themselves. Any other dispatch object
    // gives false and leaves out untouched.
    auto* model = dynamic_cast<ModelObject*>(object.get());
    if (!model) {
        return false;
    }
    model->Describe(out);
    return true;
}

// With no argument the collection object itself is the result. With one, the argument is forwarded
// as an Item property get, so Workbooks(2) or Sheets("Sheet1") behave exactly like calls to Item.
VxHResult CollectionOrItem(const VxDispatchPtr& collection, const Args& args, VxVariant& result,
                           const CallContext& ctx)
{
    if (!args.Has(0)) {
        result = VxVariant::Dispatch(collection);
        return VX_S_OK;
    }
    // The argument is copied so the parameter block can point at it. The block carries one
    // positional argument and no named ones.
    VxVariant arg = *args.Get(0);
    VxDispParams params{&arg, nullptr, 1, 0};
    return collection->Invoke(VxXlDispIds::Item, VX_DISPATCH_PROPERTYGET, params, &result, ctx.excepInfo);
}

// ------------------------------------------------------------------------------------
// Application
// ------------------------------------------------------------------------------------

namespace {

using D = VxXlDispIds;

// The values the DefaultSaveFormat setter accepts. SaveAs does not consult this list: its
// FileFormat goes straight to the writer.
bool ValidSaveFormat(int32_t format)
{
    switch (format) {
    case VX_XL_FORMAT_NORMAL:
    case VX_XL_FORMAT_XLS:
    case VX_XL_FORMAT_XLSX:
    case 50:  // binary workbook
    case 52:  // macro-enabled workbook
    case 39:  // 97-2003 and 5.0/95
    case 43:  // 97-2003 and 95
        return true;
    default:
        return false;
    }
}

// A missing argument gives PARAMNOTOPTIONAL, and one ArgText cannot convert gives TYPEMISMATCH.
// Unlike TextArg it accepts whatever ArgText converts, not only Bstr values.
VxHResult NeedText(const Args& args, size_t i, std::wstring& out)
{
    const VxVariant* v = args.Get(i);
    if (!v) {
        return VX_DISP_E_PARAMNOTOPTIONAL;
    }
    return ArgText(*v, out) ? VX_S_OK : VX_DISP_E_TYPEMISMATCH;
}

// Root object handed out by MakeApplication. It holds the AppState that every Workbooks, Workbook,
// Sheets and Worksheet object reached from it shares.
class Application final : public ModelObject {
public:
    explicit Application(AppPtr app) : m_app(std::move(app)) {}

    // Fills in only the application; book and sheet stay as the ObjectModel defaults.
    void Describe(ObjectModel& out) const override { out.app = m_app; }

protected:
    const MemberTable& Members() const override
    {
        // A function-local static, so one table is built on first use and shared by every
        // Application object.
        static const MemberTable table({
            {L"Visible", D::Visible, kGet | kPut, {}},
            {L"Workbooks", D::Workbooks, kGet, {L"Index"}},
            {L"ActiveCell", D::ActiveCell, kGet, {}},
            {L"ActiveWorkbook", D::ActiveWorkbook, kGet, {}},
            {L"ActiveSheet", D::ActiveSheet, kGet, {}},
            {L"Version", D::Version, kGet, {}},
            {L"DefaultSaveFormat", D::DefaultSaveFormat, kGet | kPut, {}},
            {L"DisplayAlerts", D::DisplayAlerts, kGet | kPut, {}},
            {L"Quit", D::Quit, kMethod, {}},
            {L"Name", D::Name, kGet, {}},
        });
        return table;
    }

    // Reports true once Quit has run.
    bool IsDisconnected() const override { return m_app->quit; }

    VxHResult Call(const Member& member, unsigned kind, const Args& args, VxVariant& result,
                   const CallContext& ctx) override
    {
        AppState& app = *m_app;
        switch (member.id) {
        case D::Visible:
        case D::DisplayAlerts: {
            // Both properties share one body by binding a reference to the flag the member id
            // selects.
            bool& flag = member.id == D::Visible ? app.visible : app.displayAlerts;
            if (kind == kPut) {
                bool value = false;
                // The flag keeps its old value when the put value cannot be converted to a bool.
                if (!ArgBool(args.PutValue(), value)) {
                    return VX_DISP_E_TYPEMISMATCH;
                }
                flag = value;
                return VX_S_OK;
            }
            result = VxVariant::Bool(flag);
            return VX_S_OK;
        }
        case D::Workbooks:
            // A fresh Workbooks object is made on each call. It holds only the shared AppState, so
            // every copy sees the same list of books.
            return CollectionOrItem(MakeWorkbooks(m_app), args, result, ctx);
        case D::ActiveCell: {
            // Both checks are needed before the lookup below: there must be an active book, and
            // Sheet(activeSheet) must not be asked of a book with no sheets.
            if (!app.active || app.active->model->SheetCount() == 0) {
                return ctx.Refuse(L"There is no active cell.");
            }
            BookPtr book = app.active;
            VxXlSheet& sheet = book->model->Sheet(book->model->activeSheet);
            // VxXlRange fields run firstRow, lastRow, firstCol, lastCol, so this is the single
            // active cell.
            VxXlRange cell{sheet.activeRow, sheet.activeRow, sheet.activeCol, sheet.activeCol};
            result = VxVariant::Dispatch(MakeRange(m_app, book, &sheet, cell));
            return VX_S_OK;
        }
        case D::ActiveWorkbook:
            if (!app.active) {
                return ctx.Refuse(L"There is no active workbook.");
            }
            result = VxVariant::Dispatch(MakeWorkbook(m_app, app.active));
            return VX_S_OK;
        case D::ActiveSheet:
            if (!app.active || app.active->model->SheetCount() == 0) {
                return ctx.Refuse(L"There is no active sheet.");
            }
            result = VxVariant::Dispatch(
                MakeWorksheet(m_app, app.active, &app.active->model->Sheet(app.active->model->activeSheet)));
            return VX_S_OK;
        case D::Version:
            result = VxVariant::Text(L"14.0");
            return VX_S_OK;
        case D::Name:
            result = VxVariant::Text(L"Microsoft Excel");
            return VX_S_OK;
        case D::DefaultSaveFormat:
            // A put must convert to a long and pass ValidSaveFormat. On failure the previous
            // format stays.
            if (kind == kPut) {
                int32_t format = 0;
                if (!ArgLong(args.PutValue(), format)) {
                    return VX_DISP_E_TYPEMISMATCH;
                }
                if (!ValidSaveFormat(format)) {
                    return ctx.Refuse(L"Unable to set the DefaultSaveFormat property.");
                }
                app.defaultSaveFormat = format;
                return VX_S_OK;
            }
            result = VxVariant::Long(app.defaultSaveFormat);
            return VX_S_OK;
        case D::Quit: {
            // The list is copied because CloseBook erases from app.books while this loop runs.
            auto books = app.books;
            for (auto& book : books) {
                app.CloseBook(book);
            }
            // quit is set only after every book is closed. From then on this object and all
            // workbooks collections report disconnected.
            app.quit = true;
            return VX_S_OK;
        }
        default:
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    AppPtr m_app;
};

// ------------------------------------------------------------------------------------
// Workbooks
// ------------------------------------------------------------------------------------

class Workbooks final : public ModelObject {
public:
    explicit Workbooks(AppPtr app) : m_app(std::move(app)) {}

    void Describe(ObjectModel& out) const override { out.app = m_app; }

protected:
    // The order of Open's argument names fixes their positions: Filename is 0, Password 4 and
    // CorruptLoad 14, which the handler reads by index.
    const MemberTable& Members() const override
    {
        static const MemberTable table({
            {L"Count", D::Count, kGet, {}},
            {L"Item", D::Item, kGet, {L"Index"}},
            {L"_Default", VX_DISPID_VALUE, kGet, {L"Index"}},
            {L"Add", D::Add, kMethod, {L"Template"}},
            {L"Open", D::Open, kMethod,
             {L"Filename", L"UpdateLinks", L"ReadOnly", L"Format", L"Password", L"WriteResPassword",
              L"IgnoreReadOnlyRecommended", L"Origin", L"Delimiter", L"Editable", L"Notify", L"Converter",
              L"AddToMru", L"Local", L"CorruptLoad"}},
            {L"Close", D::Close, kMethod, {}},
        });
        return table;
    }

    bool IsDisconnected() const override { return m_app->quit; }

    VxHResult Call(const Member& member, unsigned, const Args& args, VxVariant& result, const CallContext& ctx) override
    {
        AppState& app = *m_app;
        switch (member.id) {
        case D::Count:
            result = VxVariant::Long(static_cast<int32_t>(app.books.size()));
            return VX_S_OK;
        case D::Item:
        case VX_DISPID_VALUE: {
            const VxVariant* index = args.Get(0);
            if (!index) {
                return VX_DISP_E_PARAMNOTOPTIONAL;
            }
            // A string index is matched against book names without regard to case, and the first
            // match wins. A string with no match gives BADINDEX without any numeric reading.
            if (index->Type() == VxVarType::Bstr) {
                for (auto& book : app.books) {
                    if (UpperCase(book->model->name) == UpperCase(index->TextValue())) {
                        result = VxVariant::Dispatch(MakeWorkbook(m_app, book));
                        return VX_S_OK;
                    }
                }
                return VX_DISP_E_BADINDEX;
            }
            // Any other index is converted to a long and is 1-based. With two books open, 2 gives
            // books[1], while 0 or 3 give BADINDEX.
            int32_t n = 0;
            if (!ArgLong(*index, n)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (n < 1 || static_cast<size_t>(n) > app.books.size()) {
                return VX_DISP_E_BADINDEX;
            }
            result = VxVariant::Dispatch(MakeWorkbook(m_app, app.books[static_cast<size_t>(n - 1)]));
            return VX_S_OK;
        }
        case D::Add: {
            unsigned sheets = 3;  // sheets in a new workbook
            if (const VxVariant* t = args.Get(0)) {
                int32_t templ = 0;
                // A string template names a file and is refused. A value that converts to no long
                // is refused too.
                if (t->Type() == VxVarType::Bstr || !ArgLong(*t, templ)) {
                    return ctx.Refuse(L"Templates from files are not supported.");
                }
                if (templ != kTemplateWorksheet) {
                    return ctx.Refuse(L"Add method of Workbooks class failed");
                }
                sheets = 1;
            }
            auto book = std::make_shared<BookState>(app);
            // bookCounter only grows, so closing Book2 and adding again gives Book3, not Book2.
            book->model->name = L"Book" + std::to_wstring(++app.bookCounter);
            // Each sheet is inserted at index i, which puts Sheet1, Sheet2 and Sheet3 in that
            // order.
            for (unsigned i = 0; i < sheets; ++i) {
                book->model->InsertSheet(i, book->NextSheetName());
            }
            app.books.push_back(book);
            // The new book becomes the active workbook.
            app.Activate(book);
            result = VxVariant::Dispatch(MakeWorkbook(m_app, book));
            return VX_S_OK;
        }
        case D::Open: {
            std::wstring fileName;
            VxHResult hr = NeedText(args, 0, fileName);
            if (VxFailed(hr)) {
                return hr;
            }
            int32_t corruptLoad = 0;
            // CorruptLoad defaults to 0 when absent and must lie between 0 and 2; a value that is
            // not a number is a type mismatch.
            if (const VxVariant* v = args.Get(14); v && !ArgLong(*v, corruptLoad)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (corruptLoad < 0 || corruptLoad > 2) {
                return ctx.Refuse(L"Open method of Workbooks class failed");
            }
            // Only a non-empty text Password refuses the open. An empty string or a non-text value
            // is let through.
            if (const VxVariant* v = args.Get(4); v && v->Type() == VxVarType::Bstr && !v->TextValue().empty()) {
                return ctx.Refuse(L"Password-protected workbooks are not supported.");
            }
            auto reader = VxGetWorkbookReader();
            if (!reader) {
                return ctx.Refuse(L"'" + fileName + L"' could not be opened: no reader is installed.");
            }
            auto book = std::make_shared<BookState>(app);
            std::wstring error;
            const std::filesystem::path path = VxTextPath(fileName);
            bool ok = false;
            // An exception from the reader is treated as a failed read, so it does not propagate
            // out of the call.
            try {
                ok = reader->Read(path, corruptLoad, *book->model, error);
            } catch (...) {
                ok = false;
            }
            // A successful read that yields no sheets is refused as well. The book was never added
            // to app.books, so a partly read book is dropped.
            if (!ok || book->model->SheetCount() == 0) {
                return ctx.Refuse(error.empty() ? L"'" + fileName + L"' could not be opened." : error);
            }
            // Name and path are set after the reader runs, replacing anything the reader put
            // there.
            book->model->name = FileNamePart(path);
            book->model->path = path;
            // An active index from the file that is out of range falls back to the first sheet,
            // keeping later Sheet(activeSheet) lookups in bounds.
            if (book->model->activeSheet >= book->model->SheetCount()) {
                book->model->activeSheet = 0;
            }
            // Starts the name counter at the sheet count, so a book read with 3 sheets first tries
            // "Sheet4". NextSheetName still skips any name the file already used.
            book->sheetCounter = static_cast<unsigned>(book->model->SheetCount());
            app.books.push_back(book);
            app.Activate(book);
            result = VxVariant::Dispatch(MakeWorkbook(m_app, book));
            return VX_S_OK;
        }
        case D::Close: {
            // Closes every open book without saving, iterating over a copy because CloseBook edits
            // the list.
            auto books = app.books;
            for (auto& book : books) {
                app.CloseBook(book);
            }
            return VX_S_OK;
        }
        default:
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    AppPtr m_app;
};

// Writes a workbook through the installed writer.
VxHResult WriteBook(const BookPtr& book, const std::filesystem::path& path, int format, const CallContext& ctx)
{
    // Saving needs an installed writer; without one the call is refused before the model is
    // touched.
    auto writer = VxGetWorkbookWriter();
    if (!writer) {
        return ctx.Refuse(L"The workbook cannot be saved: no writer is installed.");
    }
    std::wstring error;
    bool ok = false;
    try {
        // An exception from the writer counts as a failed write.
        ok = writer->Write(*book->model, path, format, error);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        return ctx.Refuse(error.empty() ? L"The file could not be saved." : error);
    }
    // Text returned with a successful write does not fail the call. It is kept in the model's
    // notices instead.
    if (!error.empty()) {
        book->model->notices.push_back(error);  // written, but cut short at a bound
    }
    return VX_S_OK;
}

// ------------------------------------------------------------------------------------
// Workbook
// ------------------------------------------------------------------------------------

// Base of the objects that belong to one workbook (and perhaps one of its sheets): every
// call fails once the application quit or the workbook closed.
class BookObject : public ModelObject {
public:
    // m_sheet is null for Workbook and Sheets objects. For a Worksheet it points into the book's
    // model, which owns the sheet.
    BookObject(AppPtr app, BookPtr book, VxXlSheet* sheet = nullptr)
        : m_app(std::move(app)), m_book(std::move(book)), m_sheet(sheet)
    {
    }

    void Describe(ObjectModel& out) const override
    {
        out.app = m_app;
        out.book = m_book;
        out.sheet = m_sheet;
    }

protected:
    // closed is set by AppState::CloseBook, so objects outliving their book, or the application,
    // stop working.
    bool IsDisconnected() const override { return m_app->quit || m_book->closed; }

    AppPtr m_app;
    BookPtr m_book;
    VxXlSheet* m_sheet;
};

class Workbook final : public BookObject {
public:
    using BookObject::BookObject;

protected:
    const MemberTable& Members() const override
    {
        static const MemberTable table({
            {L"Worksheets", D::Worksheets, kGet, {L"Index"}},
            {L"Sheets", D::Sheets, kGet, {L"Index"}},
            {L"ActiveSheet", D::ActiveSheet, kGet, {}},
            {L"Name", D::Name, kGet, {}},
            {L"FullName", D::FullName, kGet, {}},
            {L"SaveAs", D::SaveAs, kMethod,
             {L"Filename", L"FileFormat", L"Password", L"WriteResPassword", L"ReadOnlyRecommended", L"CreateBackup",
              L"AccessMode", L"ConflictResolution", L"AddToMru", L"TextCodepage", L"TextVisualLayout", L"Local"}},
            {L"Save", D::Save, kMethod, {}},
            {L"Close", D::Close, kMethod, {L"SaveChanges", L"Filename", L"RouteWorkbook"}},
            {L"Activate", D::Activate, kMethod, {}},
            {L"Colors", D::Colors, kGet | kPut, {L"Index"}},
            {L"Date1904", D::Date1904, kGet | kPut, {}},
        });
        return table;
    }

    VxHResult Call(const Member& member, unsigned kind, const Args& args, VxVariant& result,
                   const CallContext& ctx) override
    {
        VxXlWorkbook& model = *m_book->model;
        switch (member.id) {
        case D::Date1904:
            // Date1904 only stores or reports the model's flag; nothing else here reads it.
            if (kind == kPut) {
                bool value = false;
                if (!ArgBool(args.PutValue(), value)) {
                    return VX_DISP_E_TYPEMISMATCH;
                }
                model.date1904 = value;
            } else {
                result = VxVariant::Bool(model.date1904);
            }
            return VX_S_OK;
        case D::Colors: {
            const VxVariant* v = args.Get(0);
            int32_t index = 0;
            if (!v) {
                return VX_DISP_E_PARAMNOTOPTIONAL;
            }
            if (!ArgLong(*v, index)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            // The index must be between 1 and 56 for both get and put.
            if (index < 1 || index > 56) {
                return ctx.Refuse(L"Unable to get the Colors property of the Workbook class");
            }
            if (kind != kPut) {
                // The palette may be shorter than 56 entries or empty. A missing entry reads as
                // 0xFFFFFFFF, which fails the next test, so the get succeeds but leaves result
                // untouched. A present entry has its low and high bytes swapped: a stored 0x0000FF
                // returns 0xFF0000.
                const uint32_t rgb = size_t(index) <= model.palette.size() ? model.palette[index - 1] : 0xFFFFFFFFu;
                if (rgb <= 0xFFFFFF) {
                    result = VxVariant::Long(int32_t((rgb >> 16) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)));
                }
                return VX_S_OK;
            }
            int32_t color = 0;
            if (!ArgLong(args.PutValue(), color)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (color < 0 || color > 0xFFFFFF) {
                return ctx.Refuse(L"Unable to set the Colors property of the Workbook class");
            }
            // The first put, or any put on a palette whose size is not 56, replaces the whole
            // palette with 56 unset entries before storing.
            if (model.palette.size() != 56) {
                model.palette.assign(56, 0xFFFFFFFFu);
            }
            const uint32_t c = uint32_t(color);
            // Swaps the low and high bytes, the reverse of the get. Putting 0x123456 stores
            // 0x563412, and a later get returns 0x123456 again.
            model.palette[index - 1] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16);
            return VX_S_OK;
        }
        case D::Worksheets:
        case D::Sheets:
            // Worksheets and Sheets give the same collection object; an index argument is
            // forwarded to its Item.
            return CollectionOrItem(MakeSheets(m_app, m_book), args, result, ctx);
        case D::ActiveSheet:
            if (model.SheetCount() == 0) {
                return ctx.Refuse(L"There is no active sheet.");
            }
            result = VxVariant::Dispatch(MakeWorksheet(m_app, m_book, &model.Sheet(model.activeSheet)));
            return VX_S_OK;
        case D::Name:
            result = VxVariant::Text(model.name);
            return VX_S_OK;
        case D::FullName:
            // Before the first save there is no path, so FullName is just the name.
            result = VxVariant::Text(model.path.empty() ? model.name : VxPathText(model.path));
            return VX_S_OK;
        case D::Activate:
            m_app->Activate(m_book);
            return VX_S_OK;
        case D::SaveAs:
            return SaveAs(args, ctx);
        case D::Save:
            if (model.path.empty()) {
                // Never write into a folder nobody chose.
                return ctx.Refuse(L"The workbook has no file yet; use SaveAs.");
            }
            // The format is the book's own, set by a SaveAs or left by Open, when it is non-zero.
            // Otherwise it is the application's default at the time of the call.
            return WriteBook(m_book, model.path, model.fileFormat ? model.fileFormat : m_app->defaultSaveFormat, ctx);
        case D::Close: {
            bool save = false;
            // SaveChanges defaults to false. A value that is not a bool is refused before anything
            // is written or closed.
            if (const VxVariant* v = args.Get(0); v && !ArgBool(*v, save)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (save) {
                std::wstring fileName;
                std::filesystem::path path = model.path;
                // Filename is used only when it is a non-empty text value. Unlike SaveAs, the
                // model's path and name are not updated, since the book is closed right after.
                if (TextArg(args, 1, fileName) && !fileName.empty()) {
                    path = fileName;
                }
                if (path.empty()) {
                    return ctx.Refuse(L"The workbook has no file yet; use SaveAs.");
                }
                int format = model.fileFormat ? model.fileFormat : m_app->defaultSaveFormat;
                // A failed write returns before CloseBook, so the book stays open.
                VxHResult hr = WriteBook(m_book, path, format, ctx);
                if (VxFailed(hr)) {
                    return hr;
                }
            }
            m_app->CloseBook(m_book);
            return VX_S_OK;
        }
        default:
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    // Arguments are read by position from the member table: Filename 0, FileFormat 1, passwords 2
    // and 3, the two flags 4 and 5, AccessMode 6. The later ones are not read.
    VxHResult SaveAs(const Args& args, const CallContext& ctx)
    {
        VxXlWorkbook& model = *m_book->model;
        std::wstring fileName;
        VxHResult hr = NeedText(args, 0, fileName);
        if (VxFailed(hr)) {
            return hr;
        }
        if (fileName.empty()) {
            return ctx.Refuse(L"SaveAs method of Workbook class failed");
        }
        // The default format follows the same rule as Save. A FileFormat argument replaces it
        // without any check of its value.
        int32_t format = model.fileFormat ? model.fileFormat : m_app->defaultSaveFormat;
        if (const VxVariant* v = args.Get(1); v && !ArgLong(*v, format)) {
            return VX_DISP_E_TYPEMISMATCH;
        }
        // Password and WriteResPassword: only non-empty text refuses the save. Values ArgText
        // cannot convert are passed over.
        for (size_t i : {size_t(2), size_t(3)}) {
            std::wstring password;
            if (const VxVariant* v = args.Get(i); v && ArgText(*v, password) && !password.empty()) {
                return ctx.Refuse(L"Password protection is not supported.");
            }
        }
        // ReadOnlyRecommended and CreateBackup are only type-checked; their values are not used.
        for (size_t i : {size_t(4), size_t(5)}) {
            bool flag = false;
            if (const VxVariant* v = args.Get(i); v && !ArgBool(*v, flag)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
        }
        // AccessMode, when given, must be a number from 0 to 3.
        if (const VxVariant* v = args.Get(6)) {
            int32_t mode = 0;
            if (!ArgLong(*v, mode)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (mode < 0 || mode > 3) {
                return ctx.Refuse(L"SaveAs method of Workbook class failed");
            }
        }
        const std::filesystem::path path = VxTextPath(fileName);
        hr = WriteBook(m_book, path, format, ctx);
        if (VxFailed(hr)) {
            return hr;
        }
        // Path, format and name change only after a successful write, so a failed SaveAs leaves
        // the book as it was.
        model.path = path;
        model.fileFormat = format;
        model.name = FileNamePart(path);
        return VX_S_OK;
    }
};

// ------------------------------------------------------------------------------------
// Worksheets / Sheets
// ------------------------------------------------------------------------------------

class Sheets final : public BookObject {
public:
    using BookObject::BookObject;

protected:
    const MemberTable& Members() const override
    {
        static const MemberTable table({
            {L"Count", D::Count, kGet, {}},
            {L"Item", D::Item, kGet, {L"Index"}},
            {L"_Default", VX_DISPID_VALUE, kGet, {L"Index"}},
            {L"Add", D::Add, kMethod, {L"Before", L"After", L"Count", L"Type"}},
        });
        return table;
    }

    VxHResult Call(const Member& member, unsigned, const Args& args, VxVariant& result, const CallContext& ctx) override
    {
        VxXlWorkbook& model = *m_book->model;
        switch (member.id) {
        case D::Count:
            result = VxVariant::Long(static_cast<int32_t>(model.SheetCount()));
            return VX_S_OK;
        case D::Item:
        case VX_DISPID_VALUE: {
            const VxVariant* index = args.Get(0);
            if (!index) {
                return VX_DISP_E_PARAMNOTOPTIONAL;
            }
            VxXlSheet* sheet = nullptr;
            // A string is looked up by sheet name through FindSheet. Anything else is a 1-based
            // position, and one out of range leaves sheet null, giving BADINDEX.
            if (index->Type() == VxVarType::Bstr) {
                sheet = model.FindSheet(index->TextValue());
            } else {
                int32_t n = 0;
                if (!ArgLong(*index, n)) {
                    return VX_DISP_E_TYPEMISMATCH;
                }
                if (n >= 1 && static_cast<size_t>(n) <= model.SheetCount()) {
                    sheet = &model.Sheet(static_cast<size_t>(n - 1));
                }
            }
            if (!sheet) {
                return VX_DISP_E_BADINDEX;
            }
            result = VxVariant::Dispatch(MakeWorksheet(m_app, m_book, sheet));
            return VX_S_OK;
        }
        case D::Add: {
            VxXlSheet* before = nullptr;
            VxXlSheet* after = nullptr;
            // Before and After must each be a worksheet object of this book when present. Anything
            // else is a type mismatch, and giving both is refused.
            if (args.Has(0) && !(before = SheetArg(args.Get(0), m_book))) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (args.Has(1) && !(after = SheetArg(args.Get(1), m_book))) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (before && after) {
                return ctx.Refuse(L"Add method of Sheets class failed");
            }
            int32_t count = 1;
            // Count defaults to 1; a value that is not a number is a type mismatch.
            if (const VxVariant* v = args.Get(2); v && !ArgLong(*v, count)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            if (const VxVariant* v = args.Get(3)) {
                int32_t type = 0;
                if (!ArgLong(*v, type) || type != kTemplateWorksheet) {
                    return ctx.Refuse(L"Only worksheets can be added.");
                }
            }
            // Example: with 4090 sheets, Count 10 would make 4100, which is more than 4096, so the
            // call is refused and nothing is inserted.
            if (count < 1 || model.SheetCount() + static_cast<size_t>(count) > kMaxSheets) {
                return ctx.Refuse(L"Add method of Sheets class failed");
            }
            // With no Before or After the new sheets go in at the active sheet's index, that is,
            // in front of it. Before uses that sheet's index; After uses the slot just past it.
            size_t position = model.SheetCount() == 0 ? 0 : model.activeSheet;  // before the active sheet
            if (before) {
                position = static_cast<size_t>(model.IndexOf(before));
            } else if (after) {
                position = static_cast<size_t>(model.IndexOf(after)) + 1;
            }
            VxXlSheet* added = nullptr;
            // Sheets go in at consecutive positions, so a batch keeps its order, and added ends on
            // the last one inserted. Example: active index 1 and Count 2 put new sheets at 1 and
            // 2, push the old active sheet to 3, and activate the sheet at 2.
            for (int32_t i = 0; i < count; ++i) {
                added = &model.InsertSheet(position + static_cast<size_t>(i), m_book->NextSheetName());
            }
            ActivateSheet(*m_app, m_book, added);
            result = VxVariant::Dispatch(MakeWorksheet(m_app, m_book, added));
            return VX_S_OK;
        }
        default:
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

};

// ------------------------------------------------------------------------------------
// Worksheet
// ------------------------------------------------------------------------------------

// A 1-based row or column number given to Cells, Rows or Columns, checked against the
// grid; a column may also be given by its letters.
bool RowArg(const VxVariant& v, unsigned& row)
{
    // Text is refused even when it holds digits. The 1-based row becomes 0-based: 1 gives 0, and
    // VX_XL_MAX_ROWS gives the last row.
    int32_t n = 0;
    if (v.Type() == VxVarType::Bstr || !ArgLong(v, n) || n < 1 || n > static_cast<int32_t>(VX_XL_MAX_ROWS)) {
        return false;
    }
    row = static_cast<unsigned>(n - 1);
    return true;
}

bool ColumnArg(const VxVariant& v, unsigned& col)
{
    // Letters are doubled into a whole-column address so ParseAddress checks them. "C" becomes
    // "C:C" and gives column 2. The row test rejects text such as "3", which parses as whole rows.
    if (v.Type() == VxVarType::Bstr) {
        VxXlRange r;
        const std::wstring& letters = v.TextValue();
        if (letters.empty() || !ParseAddress(letters + L":" + letters, r) || r.firstRow != 0 || r.lastRow != 0xFFFF) {
            return false;
        }
        col = r.firstCol;
        return true;
    }
    int32_t n = 0;
    // A numeric column must run from 1 to VX_XL_MAX_COLUMNS and becomes 0-based.
    if (!ArgLong(v, n) || n < 1 || n > static_cast<int32_t>(VX_XL_MAX_COLUMNS)) {
        return false;
    }
    col = static_cast<unsigned>(n - 1);
    return true;
}

class Worksheet final : public BookObject {
public:
    using BookObject::BookObject;

protected:
    const MemberTable& Members() const override
    {
        static const MemberTable table({
            {L"Name", D::Name, kGet | kPut, {}},
            {L"Index", D::Index, kGet, {}},
            {L"Select", D::Select, kMethod, {L"Replace"}},
            {L"Activate", D::Activate, kMethod, {}},
            {L"Move", D::Move, kMethod, {L"Before", L"After"}},
            {L"Cells", D::Cells, kGet, {L"RowIndex", L"ColumnIndex"}},
            {L"Rows", D::Rows, kGet, {L"RowIndex"}},
            {L"Columns", D::Columns, kGet, {L"ColumnIndex"}},
            {L"Range", D::Range, kGet, {L"Cell1", L"Cell2"}},
            {L"ReserveCells", D::ReserveCells, kMethod, {L"RowIndex", L"Count"}},
        });
        return table;
    }

    VxHResult Call(const Member& member, unsigned kind, const Args& args, VxVariant& result,
                   const CallContext& ctx) override
    {
        VxXlWorkbook& model = *m_book->model;
        switch (member.id) {
        case D::Name: {
            if (kind != kPut) {
                result = VxVariant::Text(m_sheet->Name());
                return VX_S_OK;
            }
            std::wstring name;
            if (!ArgText(args.PutValue(), name)) {
                return VX_DISP_E_TYPEMISMATCH;
            }
            std::wstring reason;
            // The name's form is checked before its uniqueness, so an invalid name reports the
            // form problem.
            if (!ValidSheetName(name, reason)) {
                return ctx.Refuse(reason);
            }
            VxXlSheet* other = model.FindSheet(name);
            // Renaming a sheet to a name FindSheet matches to this same sheet is allowed.
            if (other && other != m_sheet) {
                return ctx.Refuse(L"Cannot rename a sheet to the same name as another sheet.");
            }
            m_sheet->SetName(name);
            return VX_S_OK;
        }
        case D::Index:
            // IndexOf is 0-based, so the first sheet reports 1.
            result = VxVariant::Long(model.IndexOf(m_sheet) + 1);
            return VX_S_OK;
        case D::Select:
        case D::Activate:
            // Select and Activate do the same thing; Select's Replace argument is not read.
            ActivateSheet(*m_app, m_book, m_sheet);
            return VX_S_OK;
        case D::Move: {
            VxXlSheet* before = nullptr;
            VxXlSheet* after = nullptr;
            // Unlike Sheets.Add, an argument that names no sheet of this book is a refusal rather
            // than a type mismatch.
            if (args.Has(0) && !(before = SheetArg(args.Get(0), m_book))) {
                return ctx.Refuse(L"Move method of Worksheet class failed");
            }
            if (args.Has(1) && !(after = SheetArg(args.Get(1), m_book))) {
                return ctx.Refuse(L"Move method of Worksheet class failed");
            }
            if ((before == nullptr) == (after == nullptr)) {
                // Neither (a move into a new workbook) or both: not done here.
                return ctx.Refuse(L"Move method of Worksheet class failed");
            }
            // to is reduced by one when the target lies past the sheet's current slot, because
            // that slot empties. Example: with four sheets, moving index 0 before index 3 gives to
            // 3, reduced to 2.
            size_t from = static_cast<size_t>(model.IndexOf(m_sheet));
            size_t target = static_cast<size_t>(model.IndexOf(before ? before : after));
            // Moving a sheet before or after itself changes no order but still activates it.
            if (before != m_sheet && after != m_sheet) {
                size_t to = before ? target : target + 1;
                if (to > from) {
                    --to;
                }
                model.MoveSheet(from, to);
            }
            ActivateSheet(*m_app, m_book, m_sheet);
            return VX_S_OK;
        }
        case D::Cells: {
            // With no arguments Cells covers the whole grid: rows 0 to 0xFFFF and columns 0 to
            // 0xFF.
            VxXlRange range{0, 0xFFFF, 0, 0xFF};
            if (args.Has(0) && args.Has(1)) {
                unsigned row = 0, col = 0;
                // Both indexes are 1-based, and the column may be letters: Cells(2, "C") gives row
                // 1, column 2.
                if (!RowArg(*args.Get(0), row) || !ColumnArg(*args.Get(1), col)) {
                    return ctx.Refuse(L"Application-defined or object-defined error");
                }
                range = VxXlRange{uint16_t(row), uint16_t(row), uint16_t(col), uint16_t(col)};
            } else if (args.Has(0)) {
                // A single index names a cell of row 1; an index past the last column is
                // refused rather than carried into the next row.
                unsigned col = 0;
                // A lone index must be numeric: text is refused here even though ColumnArg would
                // accept letters.
                if (args.Get(0)->Type() == VxVarType::Bstr || !ColumnArg(*args.Get(0), col)) {
                    return ctx.Refuse(L"Application-defined or object-defined error");
                }
                range = VxXlRange{0, 0, uint16_t(col), uint16_t(col)};
            } else if (args.Has(1)) {
                // A ColumnIndex without a RowIndex counts as a missing required argument.
                return VX_DISP_E_PARAMNOTOPTIONAL;
            }
            // Only Cells passes m_spareRange to MakeRange; Rows, Columns and Range make a new
            // range object each call.
            result = VxVariant::Dispatch(MakeRange(m_spareRange, m_app, m_book, m_sheet, range));
            return VX_S_OK;
        }
        case D::Rows:
        case D::Columns: {
            // With no argument, Rows and Columns cover the whole grid.
            VxXlRange range{0, 0xFFFF, 0, 0xFF};
            if (const VxVariant* v = args.Get(0)) {
                bool rows = member.id == D::Rows;
                if (v->Type() == VxVarType::Bstr) {
                    std::wstring text = v->TextValue();
                    // A lone "3" or "B" is doubled into "3:3" or "B:B" because ParseAddress
                    // refuses a single part. The result must then be whole rows for Rows and whole
                    // columns for Columns, so Rows("B") is refused.
                    if (text.find(L':') == std::wstring::npos) {
                        text += L":" + text;
                    }
                    if (!ParseAddress(text, range) || (rows ? !IsWholeRows(range) : !IsWholeColumns(range))) {
                        return ctx.Refuse(L"Application-defined or object-defined error");
                    }
                } else if (rows) {
                    unsigned row = 0;
                    if (!RowArg(*v, row)) {
                        return ctx.Refuse(L"Application-defined or object-defined error");
                    }
                    // A numeric row narrows only the rows and keeps every column.
                    range.firstRow = range.lastRow = static_cast<uint16_t>(row);
                } else {
                    unsigned col = 0;
                    if (!ColumnArg(*v, col)) {
                        return ctx.Refuse(L"Application-defined or object-defined error");
                    }
                    // A numeric or lettered column narrows only the columns and keeps every row.
                    range.firstCol = range.lastCol = static_cast<uint16_t>(col);
                }
            }
            result = VxVariant::Dispatch(MakeRange(m_app, m_book, m_sheet, range));
            return VX_S_OK;
        }
        case D::Range: {
            // Cell1 is required; Cell2 is optional.
            if (!args.Has(0)) {
                return VX_DISP_E_PARAMNOTOPTIONAL;
            }
            // Each given part is a text address or a Range object of this sheet. A second part
            // widens the first to the box around both: "B5" and "A2" give A2:B5.
            VxXlRange total;
            for (size_t i = 0; i < 2; ++i) {
                const VxVariant* v = args.Get(i);
                if (!v) {
                    continue;
                }
                VxXlRange part;
                if (v->Type() == VxVarType::Bstr) {
                    if (!ParseAddress(v->TextValue(), part)) {
                        return ctx.Refuse(L"Method 'Range' of object '_Worksheet' failed");
                    }
                } else if (v->Type() == VxVarType::Dispatch) {
                    ObjectModel m;
                    // A Range object must be a range on this very sheet; other objects, or ranges
                    // on other sheets, are refused.
                    if (!DescribeObject(v->DispatchValue(), m) || !m.isRange || m.sheet != m_sheet) {
                        return ctx.Refuse(L"Method 'Range' of object '_Worksheet' failed");
                    }
                    part = m.range;
                } else {
                    return VX_DISP_E_TYPEMISMATCH;
                }
                if (i == 0) {
                    total = part;
                } else {
                    total.firstRow = std::min(total.firstRow, part.firstRow);
                    total.lastRow = std::max(total.lastRow, part.lastRow);
                    total.firstCol = std::min(total.firstCol, part.firstCol);
                    total.lastCol = std::max(total.lastCol, part.lastCol);
                }
            }
            result = VxVariant::Dispatch(MakeRange(m_app, m_book, m_sheet, total));
            return VX_S_OK;
        }
        case D::ReserveCells: {
            unsigned row = 0;
            int32_t count = 0;
            if (!args.Has(0) || !args.Has(1)) {
                return VX_DISP_E_PARAMNOTOPTIONAL;
            }
            // The row is 1-based, and the count must convert to a long and be zero or more.
            if (!RowArg(*args.Get(0), row) || !ArgLong(*args.Get(1), count) || count < 0) {
                return ctx.Refuse(L"Application-defined or object-defined error");
            }
            m_sheet->ReserveCells(row, static_cast<size_t>(count));
            return VX_S_OK;
        }
        default:
            return VX_DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    // The last cell range Cells gave: reused when its client has let go of it.
    VxDispatchPtr m_spareRange;
};

}  // namespace

VxDispatchPtr MakeApplication()
{
    // Each call creates its own AppState, so two applications share no books or settings.
    return std::make_shared<Application>(std::make_shared<AppState>());
}

VxDispatchPtr MakeWorkbooks(const AppPtr& app)
{
    return std::make_shared<Workbooks>(app);
}

VxDispatchPtr MakeWorkbook(const AppPtr& app, const BookPtr& book)
{
    // Each call makes a new object. Two objects for the same book work on the same BookState, and
    // both go disconnected when it closes.
    return std::make_shared<Workbook>(app, book);
}

VxDispatchPtr MakeSheets(const AppPtr& app, const BookPtr& book)
{
    return std::make_shared<Sheets>(app, book);
}

VxDispatchPtr MakeWorksheet(const AppPtr& app, const BookPtr& book, VxXlSheet* sheet)
{
    // The sheet pointer is stored as given.
    return std::make_shared<Worksheet>(app, book, sheet);
}

// ------------------------------------------------------------------------------------
// Addresses
// ------------------------------------------------------------------------------------

namespace {

// One part of an address: "$B$3", "B", "3"; which of row and column it holds.
bool ParsePart(std::wstring_view text, uint16_t& row, uint16_t& col, bool& hasRow, bool& hasCol)
{
    // Reads an optional "$", up to two ASCII letters, an optional "$" after letters, then up to
    // five digits, with nothing left over. "$B$3" gives column 1, row 2; "AB" gives 1*26+2 = 28,
    // column 27.
    size_t p = 0;
    if (p < text.size() && text[p] == L'$') {
        ++p;
    }
    unsigned c = 0;
    size_t letters = 0;
    // The test below 0x80 keeps out non-ASCII letters, since the arithmetic counts from L'A'.
    while (p < text.size() && std::iswalpha(text[p]) && text[p] < 0x80) {
        c = c * 26 + (std::towupper(text[p]) - L'A' + 1);
        ++p;
        // A third letter ends the parse at once with false.
        if (++letters > 2) {
            return false;
        }
    }
    if (p < text.size() && text[p] == L'$') {
        // A "$" after no letters is refused, so "$$3" fails while "$3" reads as row 3.
        if (letters == 0) {
            return false;
        }
        ++p;
    }
    unsigned long r = 0;
    size_t digits = 0;
    while (p < text.size() && std::iswdigit(text[p])) {
        r = r * 10 + (text[p] - L'0');
        ++p;
        // A sixth digit ends the parse at once with false.
        if (++digits > 5) {
            return false;
        }
    }
    // Any leftover character, or a part with neither letters nor digits, is refused.
    if (p != text.size() || (letters == 0 && digits == 0)) {
        return false;
    }
    hasCol = letters > 0;
    hasRow = digits > 0;
    if (hasCol) {
        // Each value is checked against the grid limits and made 0-based; "A0" fails because the
        // row is below 1.
        if (c < 1 || c > VX_XL_MAX_COLUMNS) {
            return false;
        }
        col = static_cast<uint16_t>(c - 1);
    }
    if (hasRow) {
        if (r < 1 || r > VX_XL_MAX_ROWS) {
            return false;
        }
        row = static_cast<uint16_t>(r - 1);
    }
    return true;
}

}  // namespace

bool ParseAddress(std::wstring_view text, VxXlRange& range)
{
    // The text is split at its first colon. Without a colon both halves are the same text, and a
    // second colon is refused.
    size_t colon = text.find(L':');
    std::wstring_view a = text.substr(0, colon);
    std::wstring_view b = colon == std::wstring_view::npos ? a : text.substr(colon + 1);
    if (b.find(L':') != std::wstring_view::npos) {
        return false;
    }
    uint16_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    bool hr1 = false, hc1 = false, hr2 = false, hc2 = false;
    if (!ParsePart(a, r1, c1, hr1, hc1) || !ParsePart(b, r2, c2, hr2, hc2)) {
        return false;
    }
    // Both halves must be of the same kind, so "A1:B" or "A:3" are refused.
    if (hr1 != hr2 || hc1 != hc2) {
        return false;
    }
    if (hr1 && hc1) {
        // The corners are put in order: "C3:A1" gives rows 0 to 2 and columns 0 to 2.
        range = VxXlRange{std::min(r1, r2), std::max(r1, r2), std::min(c1, c2), std::max(c1, c2)};
        return true;
    }
    if (colon == std::wstring_view::npos) {
        return false;  // "B" or "3" alone is no address
    }
    if (hc1) {  // whole columns
        // Two column parts cover every row: "B:D" gives columns 1 to 3.
        range = VxXlRange{0, 0xFFFF, std::min(c1, c2), std::max(c1, c2)};
    } else {  // whole rows
        // Two row parts cover every column: "5:2" gives rows 1 to 4.
        range = VxXlRange{std::min(r1, r2), std::max(r1, r2), 0, 0xFF};
    }
    return true;
}

std::wstring FormatAddress(const VxXlRange& range, bool rowAbsolute, bool columnAbsolute)
{
    const wchar_t* rd = rowAbsolute ? L"$" : L"";
    const wchar_t* cd = columnAbsolute ? L"$" : L"";
    // Whole-row and whole-column forms are recognised by their exact grid limits.
    bool allRows = range.firstRow == 0 && range.lastRow == 0xFFFF;
    bool allCols = range.firstCol == 0 && range.lastCol == 0xFF;
    // Whole columns print as letters, as in "B:D", with "$" before each side when columnAbsolute.
    if (allRows && !allCols) {
        return cd + VxXlColumnName(range.firstCol) + L":" + cd + VxXlColumnName(range.lastCol);
    }
    if (allCols) {
        // Whole rows print as 1-based numbers. The full grid also lands here, so lastRow 0xFFFF
        // prints as 65536.
        return rd + std::to_wstring(range.firstRow + 1) + L":" + rd + std::to_wstring(range.lastRow + 1);
    }
    std::wstring text = VxXlCellName(range.firstRow, range.firstCol, rowAbsolute, columnAbsolute);
    // A single cell prints as one name; any other range adds its last cell after a colon.
    if (!range.IsSingleCell()) {
        text += L":" + VxXlCellName(range.lastRow, range.lastCol, rowAbsolute, columnAbsolute);
    }
    return text;
}

}  // namespace vxserver
