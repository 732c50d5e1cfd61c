// Internal declarations of the automation server: the dispatch machinery shared by
// every object, the state behind an application and its workbooks, and the objects.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/ExcelServer.h"
#include "platform/automation/server/RangeOps.h"

namespace vxserver {

// ------------------------------------------------------------------------------------
// Dispatch machinery
// ------------------------------------------------------------------------------------

enum MemberKind : unsigned {
    kGet = 1,     // property read
    kPut = 2,     // property write
    kMethod = 4,  // method (also answered when called with the property-read kind)
};

struct Member {
    const wchar_t* name;
    VxDispId id;
    unsigned kinds;
    std::vector<const wchar_t*> params;
};

class MemberTable {
public:
    explicit MemberTable(std::vector<Member> members);
    const Member* FindById(VxDispId id) const;
    const Member* FindByName(std::wstring_view name) const;

private:
    // Every id this server gives (its own members' ids included) is below this bound.
    static constexpr VxDispId kIndexedIds = 0x8000;
    std::vector<Member> m_members;
    std::vector<int16_t> m_byId;  // position in m_members by id below kIndexedIds, or -1
};

std::wstring UpperCase(std::wstring_view text);

// The arguments of one call, by parameter position; omitted ones are absent. The values
// stay where the caller laid them out: nothing is copied for a call.
class Args {
public:
    static constexpr size_t kMaxParams = 16;

    const VxVariant* Get(size_t index) const { return index < m_count ? m_values[index] : nullptr; }
    bool Has(size_t index) const { return Get(index) != nullptr; }
    size_t Count() const { return m_count; }
    const VxVariant& PutValue() const { return m_putValue ? *m_putValue : Empty(); }

    static const VxVariant& Empty()
    {
        static const VxVariant empty;
        return empty;
    }

    // Only the first m_count entries are read, and only they are set for a call.
    const VxVariant* m_values[kMaxParams];
    size_t m_count = 0;
    const VxVariant* m_putValue = nullptr;
};

// What a call returns: a code, and for a refused operation the exception description.
struct CallContext {
    VxExcepInfo* excepInfo = nullptr;

    VxHResult Refuse(const std::wstring& description) const;
    VxHResult BadType() const { return VX_DISP_E_TYPEMISMATCH; }
};

class ServerObject : public IVxDispatch {
public:
    VxHResult GetIDsOfNames(const std::wstring* names, unsigned count, VxDispId* ids) override;
    VxHResult Invoke(VxDispId member, uint16_t flags, const VxDispParams& params, VxVariant* result,
                     VxExcepInfo* excepInfo) override;

protected:
    virtual const MemberTable& Members() const = 0;
    // The object's application quit or its workbook closed: every call fails.
    virtual bool IsDisconnected() const = 0;
    // kind is kGet, kPut or kMethod.
    virtual VxHResult Call(const Member& member, unsigned kind, const Args& args, VxVariant& result,
                           const CallContext& ctx) = 0;
};

// Argument helpers: false when the argument cannot be converted.
bool ArgLong(const VxVariant& v, int32_t& out);
bool ArgDouble(const VxVariant& v, double& out);
bool ArgBool(const VxVariant& v, bool& out);
bool ArgText(const VxVariant& v, std::wstring& out);

// ------------------------------------------------------------------------------------
// State
// ------------------------------------------------------------------------------------

struct BookState;

struct AppState {
    bool quit = false;
    bool visible = false;
    bool displayAlerts = true;
    int defaultSaveFormat = VX_XL_FORMAT_XLSX;
    std::vector<std::shared_ptr<BookState>> books;
    std::shared_ptr<BookState> active;
    unsigned bookCounter = 0;

    void Activate(const std::shared_ptr<BookState>& book) { active = book; }
    void CloseBook(const std::shared_ptr<BookState>& book);
};

struct BookState {
    explicit BookState(AppState& app) : app(&app), model(std::make_unique<VxXlWorkbook>()), formats(*model) {}

    AppState* app;
    std::unique_ptr<VxXlWorkbook> model;
    FormatEditor formats;
    bool closed = false;
    unsigned sheetCounter = 0;

    // A name "SheetN" not yet used in the workbook.
    std::wstring NextSheetName();
};

using AppPtr = std::shared_ptr<AppState>;
using BookPtr = std::shared_ptr<BookState>;

// ------------------------------------------------------------------------------------
// Objects
// ------------------------------------------------------------------------------------

VxDispatchPtr MakeApplication();
VxDispatchPtr MakeWorkbooks(const AppPtr& app);
VxDispatchPtr MakeWorkbook(const AppPtr& app, const BookPtr& book);
VxDispatchPtr MakeSheets(const AppPtr& app, const BookPtr& book);
VxDispatchPtr MakeWorksheet(const AppPtr& app, const BookPtr& book, VxXlSheet* sheet);
VxDispatchPtr MakeRange(const AppPtr& app, const BookPtr& book, VxXlSheet* sheet, const VxXlRange& range);
// A range as MakeRange gives it, taking spare when no one but spare holds it (it is then
// pointed at the new range) and keeping the range handed out in spare otherwise: a client
// that lets go of each cell before asking for the next is served by one object.
VxDispatchPtr MakeRange(VxDispatchPtr& spare, const AppPtr& app, const BookPtr& book, VxXlSheet* sheet,
                        const VxXlRange& range);

// The model behind an object of this server (null for others).
struct ObjectModel {
    AppPtr app;
    BookPtr book;
    VxXlSheet* sheet = nullptr;
    bool isRange = false;
    VxXlRange range;
};
bool DescribeObject(const VxDispatchPtr& object, ObjectModel& out);
// A collection property with an optional index (Workbooks(1), Sheets("A"), Borders(7)):
// without one the collection itself, with one the collection's Item.
VxHResult CollectionOrItem(const VxDispatchPtr& collection, const Args& args, VxVariant& result,
                           const CallContext& ctx);

// Base of every object of this server: tells what it stands for.
class ModelObject : public ServerObject {
public:
    virtual void Describe(ObjectModel& out) const = 0;
};

// An A1 address as Range takes it: "B3", "$B$3", "B3:D5", "A:C", "1:3" (no sheet part).
bool ParseAddress(std::wstring_view text, VxXlRange& range);
// "$B$3", "$B$3:$D$5", "$A:$C", "$1:$3" ("$" as asked).
std::wstring FormatAddress(const VxXlRange& range, bool rowAbsolute, bool columnAbsolute);
// True when sheet is the active sheet of the application's active workbook.
bool IsActiveSheet(const AppState& app, const BookPtr& book, const VxXlSheet* sheet);
// Makes the sheet the active one (and its workbook the active workbook).
void ActivateSheet(AppState& app, const BookPtr& book, VxXlSheet* sheet);

}  // namespace vxserver
