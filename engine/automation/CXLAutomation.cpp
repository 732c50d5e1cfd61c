/*
 * Drives a spreadsheet server through late-bound calls. Start initializes OLE, creates the
 * application from the first ProgId that resolves and sets its visibility; workbook, sheet and
 * cell methods then build chains of member reads and writes. Every call goes through InvokeMember,
 * which looks up the member's id (cached by class and name unless named arguments are present),
 * lays out the arguments collected by the Push methods and clears them afterwards. The argument
 * list, the cached last cell and the current sheet are shared state, so arguments are pushed right
 * before the call that uses them. Cell methods need the sheet members to have been set by
 * NewWorkbook, AppendSheet or ActivateSheet.
 */
#include "engine/automation/CXLAutomation.h"

#include "platform/ui/UiBridge.h"

namespace {

constexpr const wchar_t* kFailedCaption = L"Failed";
constexpr const wchar_t* kAppCaption = L"Vexmora for Excel";
constexpr int16_t kTemplateWorksheet = -4167;

// Tried in this order; the first ProgId that resolves to a class id is used.
const wchar_t* const kExcelProgIds[] = {
    L"Excel.Application.10", L"Excel.Application.11", L"Excel.Application.12",
    L"Excel.Application.14", L"Excel.Application",
};

}  // namespace

// Only stores the visibility; nothing is started until Start is called.
CXLAutomation::CXLAutomation(bool bVisible) : m_bVisible(bVisible) {}

CXLAutomation::~CXLAutomation()
{
    // Argument values and object references are let go before OLE is uninitialized. Uninitialize
    // runs only when InitializeOle succeeded, so a failed start does not unbalance it.
    ClearArguments();
    ReleaseObjects();
    if (m_bOleInitialized) {
        VxOleUninitialize();
        m_bOleInitialized = false;
    }
}

// ------------------------------------------------------------------------------------
// Start-up
// ------------------------------------------------------------------------------------

int CXLAutomation::InitializeOle()
{
    // The upper 16 bits of the build version must equal 23; otherwise start-up stops before OLE is
    // initialized and m_bOleInitialized stays false.
    if ((VxCoBuildVersion() >> 16) != 23) {
        VxMessageBox(L"Incorrect version of OLE libraries.", kFailedCaption, VxButtons::Ok);
        return 0;
    }
    if (VxFailed(VxOleInitialize())) {
        VxMessageBox(L"Cannot initialize OLE.", kFailedCaption, VxButtons::Ok);
        return 0;
    }
    m_bOleInitialized = true;
    return 1;
}

int CXLAutomation::CreateExcelApplication()
{
    // An existing application is kept and counted as success, though the message box is still
    // shown.
    if (m_pApplication) {
        VxMessageBox(L"Instance of Excel is already running.", kAppCaption, VxButtons::Ok);
        return 1;
    }
    VxClsid clsid;
    bool found = false;
    for (const wchar_t* progId : kExcelProgIds) {
        if (VxSucceeded(VxClsidFromProgId(progId, &clsid))) {
            found = true;
            break;
        }
    }
    if (!found) {
        VxMessageBox(L"Please install MS Excel 2000 or higher version and repair the file again.", kAppCaption,
                     VxButtons::Ok);
        return 0;
    }
    VxDispatchPtr application;
    // A success code with a null object is also treated as failure, so m_pApplication is only ever
    // set to a live object.
    if (VxFailed(VxCoCreateInstance(clsid, &application)) || !application) {
        VxMessageBox(L"Cannot start an instance of Excel for Automation.", kFailedCaption, VxButtons::Ok);
        return 0;
    }
    m_pApplication = application;
    return 1;
}

int CXLAutomation::SetVisible(bool bVisible)
{
    if (!m_pApplication) {
        VxMessageBox(L"Setting visibility of an invalid Instance.", kAppCaption, VxButtons::Ok);
        return 0;
    }
    // Pending arguments are dropped so the Boolean is the only argument and therefore the value
    // written.
    ClearArguments();
    PushBool(bVisible);
    if (!InvokeMember(m_pApplication, L"Visible", nullptr, kPropertyPut, kClearArguments)) {
        VxMessageBox(L"Failed while setting the visibility of instance.", kAppCaption, VxButtons::Ok);
        return 0;
    }
    return 1;
}

int CXLAutomation::Start()
{
    if (!InitializeOle()) {
        return 0;
    }
    if (!CreateExcelApplication()) {
        return 0;
    }
    // Each step runs only after the previous one succeeded; a failed CreateExcelApplication leaves
    // OLE initialized, which the destructor undoes.
    return SetVisible(m_bVisible) ? 1 : 0;
}

// ------------------------------------------------------------------------------------
// Calls and arguments
// ------------------------------------------------------------------------------------

int CXLAutomation::InvokeMember(const VxDispatchPtr& pObject, const wchar_t* pszMember, VxVariant* pResult,
                                uint16_t wKind, int nOptions)
{
    // Returns 1 only when both the id lookup and Invoke succeed; a null object or member name
    // returns 0 with no call made.
    int nResult = 0;
    try {
        if (pResult) {
            // Emptied first, so on any failure the caller sees an empty variant rather than a
            // stale value.
            pResult->Clear();
        }
        if (pObject && pszMember) {
            VxHResult hr = VX_S_OK;
            // Only calls without named arguments use the id cache, because named arguments need
            // their ids resolved in the same request as the member.
            if (m_nNamedArguments == 0) {
                const IVxDispatch& object = *pObject;
                // The key is the object's dynamic class and the name pointer itself, so equal text
                // at two different addresses is cached twice; the member names passed in this file
                // are literals.
                const MemberKey key{&typeid(object), pszMember};
                // The ids a run of calls keeps asking for sit in a small table in front of the map.
                // Two slots per name and class, the one used last first: the few members a
                // run of cell writes asks for each keep their place.
                const uint64_t mixed = (reinterpret_cast<uintptr_t>(key.name) ^
                                        reinterpret_cast<uintptr_t>(key.type) * 0x9E3779B97F4A7C15ull) *
                                       0xBF58476D1CE4E5B9ull;
                // The top 5 bits of mixed pick one of the 32 pairs: for example, mixed >> 59 == 3
                // selects slots 6 and 7.
                RecentMember* const pair = &m_recentMembers[(mixed >> 59) * 2];
                if (pair[0].key == key) {
                    m_aDispIds[0] = pair[0].id;
                } else if (pair[1].key == key) {
                    m_aDispIds[0] = pair[1].id;
                    // A hit in the second slot is promoted to the first.
                    std::swap(pair[0], pair[1]);
                } else if (auto found = m_memberIds.find(key); found != m_memberIds.end()) {
                    m_aDispIds[0] = found->second;
                    // A map hit goes in front, the old front entry moves to the second slot, and
                    // the older second entry is dropped.
                    pair[1] = pair[0];
                    pair[0] = RecentMember{key, found->second};
                } else {
                    m_apszNames[0] = pszMember;
                    hr = pObject->GetIDsOfNames(m_apszNames, 1, m_aDispIds);
                    // Only a successful lookup is cached; a failed name is asked for again on the
                    // next call.
                    if (VxSucceeded(hr)) m_memberIds.emplace(key, m_aDispIds[0]);
                }
            } else {
                // The member's id and those of the named arguments, in one request.
                m_apszNames[0] = pszMember;
                // The member's id lands in slot 0 and the named arguments' ids in slots 1 onward,
                // in the order PushArgument stored the names.
                hr = pObject->GetIDsOfNames(m_apszNames, static_cast<unsigned>(1 + m_nNamedArguments), m_aDispIds);
            }
            if (VxSucceeded(hr)) {
                // Named arguments first, as the call expects them; then the positional ones
                // in the order they were pushed (last argument first).
                // The arguments are taken over when they are cleared after the call anyway.
                const bool bTake = (nOptions & kClearArguments) != 0;
                // Without named arguments the collected ones are already in the call's order:
                // they are passed where they are, and cleared with the rest afterwards.
                const bool bInPlace = m_nNamedArguments == 0;
                // With no named arguments, m_aArguments is handed to Invoke as it is, with no
                // copy; otherwise the arguments are rearranged into m_aCallArguments.
                VxVariant* args = bInPlace ? m_aArguments : m_aCallArguments;
                VxDispId named[kMaxArguments];
                unsigned nArgs = bInPlace ? static_cast<unsigned>(m_nArguments) : 0;
                unsigned nNamed = 0;
                // Pass 0 copies the named arguments and records their ids in push order; pass 1
                // copies the positional ones. With two named arguments and one positional one, the
                // layout is named, named, positional.
                for (int pass = 0; pass < 2 && !bInPlace; ++pass) {
                    for (int i = 0; i < m_nArguments; ++i) {
                        if (m_abNamed[i] != (pass == 0)) {
                            continue;
                        }
                        if (pass == 0) {
                            named[nNamed] = m_aDispIds[1 + nNamed];
                            ++nNamed;
                        }
                        // Moved when the arguments are cleared after the call anyway; copied when
                        // they must survive for a later call.
                        args[nArgs++] = bTake ? std::move(m_aArguments[i]) : m_aArguments[i];
                    }
                }
                VxDispParams params;
                params.rgvarg = args;
                params.cArgs = nArgs;
                VxDispId putId = VX_DISPID_PROPERTYPUT;
                if (wKind & kPropertyPut) {
                    // A property write carries its value as the one named argument.
                    params.rgdispidNamedArgs = &putId;
                    // The value being written must be the first pushed argument, since it sits in
                    // slot 0, where the single property-put id applies. A put with no arguments
                    // passes no named id.
                    params.cNamedArgs = params.cArgs > 0 ? 1 : 0;
                    // A property write hands nothing back, so any requested result is ignored.
                    pResult = nullptr;
                } else {
                    params.rgdispidNamedArgs = nNamed == 0 ? nullptr : named;
                    params.cNamedArgs = nNamed;
                }
                // One exception record for every call; a refused call's description is kept
                // apart until the next call.
                hr = pObject->Invoke(m_aDispIds[0], wKind, params, pResult, &m_excepInfo);
                // Reset on every call, so GetLastFailure describes only the most recent call. On
                // failure the exception record is also reset, so its description cannot carry into
                // the next failure.
                m_strLastFailure.clear();
                if (VxFailed(hr)) {
                    m_strLastFailure = m_excepInfo.description;  // kept for a caller that reports it
                    m_excepInfo = VxExcepInfo{};
                }
                nResult = VxSucceeded(hr) ? 1 : 0;
                if (!bInPlace) {
                    // The copies in m_aCallArguments are cleared so they hold no values until the
                    // next call; in-place arguments are left to ClearArguments.
                    for (unsigned i = 0; i < nArgs; ++i) args[i].Clear();
                }
            }
        }
    } catch (...) {
        // Any exception during the lookup or the invocation becomes a plain 0.
        nResult = 0;
    }
    // Runs after success, failure or an exception alike, so the argument list is empty again
    // whenever kClearArguments was asked for.
    if (nOptions & kClearArguments) {
        ClearArguments();
    }
    return nResult;
}

bool CXLAutomation::PushArgument(VxVariant&& value, const wchar_t* pszName, uint16_t wFlags)
{
    // At kMaxArguments the value is dropped and false is returned; the callers in this file ignore
    // that result.
    if (m_nArguments >= kMaxArguments) {
        return false;
    }
    int i = m_nArguments++;
    m_aArguments[i] = std::move(value);
    m_awArgumentFlags[i] = wFlags;
    // Kept per argument so InvokeMember can split named arguments from positional ones.
    m_abNamed[i] = pszName != nullptr;
    if (pszName) {
        // Names start at index 1 because index 0 is reserved for the member name in the combined
        // id request.
        m_apszNames[++m_nNamedArguments] = pszName;
    }
    return true;
}

bool CXLAutomation::PushShort(int16_t nValue, const wchar_t* pszName, uint16_t wFlags)
{
    return PushArgument(VxVariant::Short(nValue), pszName, wFlags);
}

bool CXLAutomation::PushBool(bool bValue, const wchar_t* pszName, uint16_t wFlags)
{
    return PushArgument(VxVariant::Bool(bValue), pszName, wFlags);
}

bool CXLAutomation::PushDouble(double dValue, const wchar_t* pszName, uint16_t wFlags)
{
    return PushArgument(VxVariant::Double(dValue), pszName, wFlags);
}

bool CXLAutomation::PushWideText(const wchar_t* pszValue, const wchar_t* pszName, uint16_t wFlags)
{
    // A null pointer is passed as an empty string.
    return PushArgument(VxVariant::Text(pszValue ? pszValue : L""), pszName, wFlags);
}

bool CXLAutomation::PushText(const std::wstring& strValue, const wchar_t* pszName, uint16_t wFlags)
{
    return PushArgument(VxVariant::Text(strValue), pszName, wFlags);
}

bool CXLAutomation::PushDispatch(const VxDispatchPtr& pValue, const wchar_t* pszName, uint16_t wFlags)
{
    // An object passed on is not released by the argument list.
    return PushArgument(VxVariant::Dispatch(pValue), pszName, static_cast<uint16_t>(wFlags | kArgumentNoFree));
}

void CXLAutomation::ClearArguments()
{
    if (m_nArguments == 0 && m_nNamedArguments == 0) {
        return;  // nothing collected since the last clearing
    }
    for (int i = 0; i < m_nArguments; ++i) {
        if (m_awArgumentFlags[i] & kArgumentNoFree) {
            m_aArguments[i] = VxVariant();  // forgotten; its owner keeps it
        } else {
            // Owned values are freed through FreeVariant.
            FreeVariant(m_aArguments[i]);
        }
        m_awArgumentFlags[i] = 0;
        m_abNamed[i] = false;
    }
    // Names run from 1 to m_nNamedArguments, matching where PushArgument stored them.
    for (int i = 1; i <= m_nNamedArguments; ++i) {
        m_apszNames[i].clear();
    }
    m_nArguments = 0;
    m_nNamedArguments = 0;
}

void CXLAutomation::ReleaseObjects()
{
    // The cached cell is released first and the application last, after every object obtained
    // through it.
    m_pLastCell.reset();
    m_pLastCellSheet = nullptr;
    m_pCurrentSheet.reset();
    m_pFirstSheet.reset();
    m_pWorkbook.reset();
    m_pApplication.reset();
}

bool CXLAutomation::GetObject(const VxDispatchPtr& pObject, const wchar_t* pszMember, VxDispatchPtr& pResult)
{
    VxVariant result;
    // Emptied first, so a failed read leaves no old object behind.
    pResult.reset();
    if (!InvokeMember(pObject, pszMember, &result, kPropertyGet, kClearArguments)) {
        return false;
    }
    // A successful call whose value is not a non-null object still counts as failure.
    if (result.Type() != VxVarType::Dispatch || !result.DispatchValue()) {
        return false;
    }
    pResult = result.DispatchValue();
    return true;
}

bool CXLAutomation::PutProperty(const VxDispatchPtr& pObject, const wchar_t* pszMember, VxVariant value)
{
    // Pending arguments are discarded, so the value is the one argument and therefore the value
    // written.
    ClearArguments();
    PushArgument(std::move(value), nullptr, 0);
    return InvokeMember(pObject, pszMember, nullptr, kPropertyPut, kClearArguments) != 0;
}

bool CXLAutomation::GetCell(int nColumn, int nRow, VxDispatchPtr& pCell)
{
    // Arguments are dropped on both the cached and the fetched path, so nothing pushed before this
    // call survives it.
    ClearArguments();
    // The cache holds only for the same sheet object and coordinates; AppendSheet and
    // ActivateSheet also reset it when they change the sheet.
    if (m_pLastCell && m_pLastCellSheet == m_pCurrentSheet.get() && m_nLastCellColumn == nColumn &&
        m_nLastCellRow == nRow) {
        pCell = m_pLastCell;
        return true;
    }
    // The previous cell is let go first, so that the server can hand the same object out again.
    m_pLastCell.reset();
    pCell.reset();
    // Column is pushed first and row second; since the first pushed argument is the last one
    // passed, the call is Cells(row, column).
    PushDouble(nColumn);
    PushDouble(nRow);
    if (!GetObject(m_pCurrentSheet, L"Cells", pCell)) {
        return false;
    }
    m_pLastCell = pCell;
    m_pLastCellSheet = m_pCurrentSheet.get();
    m_nLastCellColumn = nColumn;
    m_nLastCellRow = nRow;
    return true;
}

const VxDispatchPtr* CXLAutomation::CellObject(int nColumn, int nRow)
{
    // The same test as in GetCell, repeated so a hit returns the member's address without copying
    // the reference.
    if (m_pLastCell && m_pLastCellSheet == m_pCurrentSheet.get() && m_nLastCellColumn == nColumn &&
        m_nLastCellRow == nRow) {
        ClearArguments();
        return &m_pLastCell;
    }
    VxDispatchPtr cell;
    // The returned pointer is m_pLastCell itself, valid until a lookup of another cell replaces
    // it.
    return GetCell(nColumn, nRow, cell) ? &m_pLastCell : nullptr;
}

bool CXLAutomation::GetSheetItem(const wchar_t* pszMember, int nIndex, VxDispatchPtr& pResult)
{
    ClearArguments();
    PushDouble(nIndex);
    return GetObject(m_pCurrentSheet, pszMember, pResult);
}

bool CXLAutomation::AddWorkbook(const VxDispatchPtr& pBooks, VxDispatchPtr& pFirstSheet)
{
    // Callers clear the arguments beforehand, so this named argument is the only one passed to
    // Add.
    PushShort(kTemplateWorksheet, L"Template");
    VxVariant result;
    // A result that is not an object fails without touching m_pWorkbook.
    if (!InvokeMember(pBooks, L"Add", &result, kMethod, kClearArguments) || result.Type() != VxVarType::Dispatch) {
        return false;
    }
    m_pWorkbook = result.DispatchValue();
    // Worksheets(1): the new workbook's first sheet.
    PushShort(1);
    return GetObject(m_pWorkbook, L"Worksheets", pFirstSheet);
}

// ------------------------------------------------------------------------------------
// Workbook and sheets
// ------------------------------------------------------------------------------------

int CXLAutomation::QuitExcel()
{
    if (m_pApplication) {
        ClearArguments();
        // The result of Quit is ignored: the objects are released and 1 is returned in every case.
        InvokeMember(m_pApplication, L"Quit", nullptr, kMethod, kClearArguments);
    }
    ReleaseObjects();
    return 1;
}

int CXLAutomation::NewWorkbook()
{
    if (!m_pApplication) {
        return 0;
    }
    VxDispatchPtr books;
    ClearArguments();
    if (!GetObject(m_pApplication, L"Workbooks", books)) {
        return 0;
    }
    VxDispatchPtr first;
    if (!AddWorkbook(books, first)) {
        return 0;
    }
    // Only the first sheet is set here; m_pCurrentSheet is left as it was, so cell calls need
    // AppendSheet or ActivateSheet to pick the sheet.
    m_pFirstSheet = first;
    return 1;
}

int CXLAutomation::CountSheets()
{
    if (!m_pWorkbook) {
        // -1 means no workbook or a failed call; any other value is the count the server reported.
        return -1;
    }
    VxDispatchPtr sheets;
    ClearArguments();
    if (!GetObject(m_pWorkbook, L"Worksheets", sheets)) {
        return -1;
    }
    VxVariant count;
    // Only a 32-bit integer count is accepted.
    if (!InvokeMember(sheets, L"Count", &count, kPropertyGet, kClearArguments) || count.Type() != VxVarType::I4) {
        return -1;
    }
    return count.LongValue();
}

int CXLAutomation::AppendSheet()
{
    // Returns -1 without an application or when Workbooks cannot be read, 0 for later failures,
    // and the new sheet count on success.
    if (!m_pApplication) {
        return -1;
    }
    VxDispatchPtr books;
    ClearArguments();
    if (!GetObject(m_pApplication, L"Workbooks", books)) {
        return -1;
    }
    // Without a workbook, one is created, its first sheet becomes current, and the sheet count of
    // the new workbook is returned.
    if (!m_pWorkbook) {
        VxDispatchPtr sheet;
        if (!AddWorkbook(books, sheet)) {
            return 0;
        }
        m_pCurrentSheet = sheet;
        m_pLastCell.reset();
        return CountSheets();
    }

    int nCount = CountSheets();
    if (nCount < 1) {
        // A failed count gives -1; a workbook with no sheets gives 0.
        return nCount < 0 ? -1 : 0;
    }
    // Select the last sheet, so that the new one goes in before it.
    VxDispatchPtr last;
    // Worksheets(nCount): the sheet at the end before the add.
    PushShort(static_cast<int16_t>(nCount));
    if (!GetObject(m_pWorkbook, L"Worksheets", last)) {
        return 0;
    }
    if (!InvokeMember(last, L"Select", nullptr, kPropertyGet, kClearArguments)) {
        return 0;
    }
    VxDispatchPtr sheets;
    if (!GetObject(m_pWorkbook, L"Sheets", sheets)) {
        return 0;
    }
    VxDispatchPtr added;
    if (!GetObject(sheets, L"Add", added)) {
        return 0;
    }
    // Recounted after the add: for example, 3 sheets before give 4 here, and Worksheets(4) is read
    // next.
    int nNewCount = CountSheets();
    if (nNewCount < 1) {
        return nNewCount < 0 ? -1 : 0;
    }
    VxDispatchPtr formerLast;
    PushShort(static_cast<int16_t>(nNewCount));
    if (!GetObject(m_pWorkbook, L"Worksheets", formerLast)) {
        return 0;
    }
    if (!InvokeMember(formerLast, L"Select", nullptr, kPropertyGet, kClearArguments)) {
        return 0;
    }
    // Then move the new sheet behind it.
    PushDispatch(last, L"After");
    // Move is called with the named After argument pointing at the sheet that was last before the
    // add.
    if (!InvokeMember(added, L"Move", nullptr, kPropertyGet, kClearArguments)) {
        return 0;
    }
    // The added sheet becomes the target of every following cell call, and the cached cell is
    // dropped because it belonged to the old sheet.
    m_pCurrentSheet = added;
    m_pLastCell.reset();
    return nNewCount;
}

int CXLAutomation::ActivateSheet(int nSheet)
{
    int nCount = CountSheets();
    // Without a workbook, CountSheets gives -1, so every nSheet fails this test.
    if (nSheet < 1 || nSheet > nCount) {
        return 0;
    }
    VxDispatchPtr sheet;
    // Sheet numbers count from the end: with 3 sheets, nSheet 1 reads Worksheets(3) and nSheet 3
    // reads Worksheets(1).
    PushShort(static_cast<int16_t>(nCount - nSheet + 1));
    if (!GetObject(m_pWorkbook, L"Worksheets", sheet)) {
        return 0;
    }
    m_pCurrentSheet = sheet;
    m_pLastCell.reset();
    return InvokeMember(m_pCurrentSheet, L"Select", nullptr, kPropertyGet, kClearArguments);
}

int CXLAutomation::RenameSheet(const std::wstring& strName)
{
    if (!m_pCurrentSheet) {
        return 0;
    }
    return PutProperty(m_pCurrentSheet, L"Name", VxVariant::TextRef(strName)) ? 1 : 0;
}

// ------------------------------------------------------------------------------------
// Cells
// ------------------------------------------------------------------------------------

int CXLAutomation::PutCellText(int nColumn, int nRow, const std::wstring& strText)
{
    // Empty text writes nothing and returns 0.
    if (!m_pFirstSheet || strText.empty()) {
        return 0;
    }
    // The format is set before the value so that the string is stored as text rather than
    // converted.
    static const std::wstring kTextFormat = L"@";
    const VxDispatchPtr* cell = CellObject(nColumn, nRow);
    if (!cell || !PutProperty(*cell, L"NumberFormat", VxVariant::TextRef(kTextFormat))) {
        return 0;
    }
    // Looked up again after the format write; with the sheet and coordinates unchanged, the cached
    // cell answers without a server call.
    cell = CellObject(nColumn, nRow);
    if (!cell || !PutProperty(*cell, L"Value", VxVariant::TextRef(strText))) {
        return 0;
    }
    return 1;
}

int CXLAutomation::PutCellNumber(int nColumn, int nRow, double dValue, const std::wstring& strFormat)
{
    if (!m_pFirstSheet) {
        return 0;
    }
    const VxDispatchPtr* cell = CellObject(nColumn, nRow);
    // The value is written first and the format second, the reverse of PutCellText.
    if (!cell || !PutProperty(*cell, L"Value", VxVariant::Double(dValue))) {
        return 0;
    }
    cell = CellObject(nColumn, nRow);
    if (!cell || !PutProperty(*cell, L"NumberFormat", VxVariant::TextRef(strFormat))) {
        return 0;
    }
    return 1;
}

int CXLAutomation::PutCellFormula(int nColumn, int nRow, const std::wstring& strFormula, const std::wstring& strFormat)
{
    if (!m_pFirstSheet || strFormula.empty()) {
        return 0;
    }
    const VxDispatchPtr* cell = CellObject(nColumn, nRow);
    if (!cell || !PutProperty(*cell, L"Formula", VxVariant::TextRef(strFormula))) {
        return 0;
    }
    // Its result is ignored: once the formula is written, the method returns 1 even if the format
    // write fails.
    PutCellNumberFormat(nColumn, nRow, strFormat);
    return 1;
}

int CXLAutomation::PutCellNumberFormat(int nColumn, int nRow, const std::wstring& strFormat)
{
    if (!m_pFirstSheet) {
        return 0;
    }
    const VxDispatchPtr* cell = CellObject(nColumn, nRow);
    if (!cell || !PutProperty(*cell, L"NumberFormat", VxVariant::TextRef(strFormat))) {
        return 0;
    }
    return 1;
}

int CXLAutomation::PutSharedFormula(int nColumn, int nRow, const std::wstring& strFormula, int nFirstColumn,
                                    int nFirstRow, int nLastColumn, int nLastRow)
{
    if (!m_pFirstSheet || strFormula.empty()) {
        return 0;
    }
    VxDispatchPtr destination;
    // The destination block is selected first; that also moves the cached cell to the block's last
    // looked-up corner, so the source cell below is fetched afresh unless it is that corner.
    if (!SelectRange(nFirstColumn, nFirstRow, nLastColumn, nLastRow, destination)) {
        return 0;
    }
    VxDispatchPtr cell;
    if (!GetCell(nColumn, nRow, cell) || !PutProperty(cell, L"Formula", VxVariant::TextRef(strFormula))) {
        return 0;
    }
    // Answered from the cache, and the arguments are cleared, so the two pushes below are the only
    // ones passed.
    if (!GetCell(nColumn, nRow, cell)) {
        return 0;
    }
    PushDispatch(destination, L"Destination");
    // Both arguments are named, so AutoFill resolves its ids uncached in one request;
    // InvokeMember's 1 or 0 is returned.
    PushShort(0, L"Type");
    return InvokeMember(cell, L"AutoFill", nullptr, kPropertyGet, kClearArguments);
}

int CXLAutomation::PutArrayFormula(int nColumn, int nRow, const std::wstring& strFormula)
{
    if (!m_pFirstSheet || strFormula.empty()) {
        return 0;
    }
    VxDispatchPtr cell;
    if (!GetCell(nColumn, nRow, cell) || !PutProperty(cell, L"FormulaArray", VxVariant::TextRef(strFormula))) {
        return 0;
    }
    return 1;
}

int CXLAutomation::PutArrayFormula(int nColumn, int nRow, const std::wstring& strFormula, int nFirstColumn,
                                   int nFirstRow, int nLastColumn, int nLastRow)
{
    if (!m_pFirstSheet || strFormula.empty()) {
        return 0;
    }
    // A block that is just the target cell is written through the cell's own FormulaArray.
    if (nFirstColumn == nLastColumn && nFirstRow == nLastRow && nFirstColumn == nColumn && nFirstRow == nRow) {
        return PutArrayFormula(nColumn, nRow, strFormula);
    }
    VxDispatchPtr range;
    if (!SelectRange(nFirstColumn, nFirstRow, nLastColumn, nLastRow, range)) {
        return 0;
    }
    return PutProperty(range, L"FormulaArray", VxVariant::TextRef(strFormula)) ? 1 : 0;
}

int CXLAutomation::ReadCellFormatId(int nColumn, int nRow)
{
    VxDispatchPtr cell;
    if (!m_pFirstSheet || !GetCell(nColumn, nRow, cell)) {
        return -1;
    }
    VxVariant id;
    // Only a 32-bit integer id is accepted; any other type gives -1.
    if (!InvokeMember(cell, L"FormatId", &id, kPropertyGet, kClearArguments) || id.Type() != VxVarType::I4) {
        return -1;
    }
    return id.LongValue();
}

int CXLAutomation::PutCellFormatId(int nColumn, int nRow, int nFormatId)
{
    // Without a first sheet, no cell is looked up and 0 is returned.
    const VxDispatchPtr* cell = m_pFirstSheet ? CellObject(nColumn, nRow) : nullptr;
    if (!cell) {
        return 0;
    }
    return PutProperty(*cell, L"FormatId", VxVariant::Long(nFormatId)) ? 1 : 0;
}

int CXLAutomation::ReserveRowCells(int nRow, int nCount)
{
    if (!m_pCurrentSheet) {
        return 0;
    }
    ClearArguments();
    // Pushed in reverse, since the first pushed argument is the last one passed.
    PushDouble(nCount);
    PushDouble(nRow);
    return InvokeMember(m_pCurrentSheet, L"ReserveCells", nullptr, kMethod, kClearArguments);
}

int CXLAutomation::PutWorkbookColor(int nIndex, unsigned nRgb)
{
    if (!m_pWorkbook) {
        return 0;
    }
    // The colour value: red in the low byte.
    const int32_t value = static_cast<int32_t>((nRgb >> 16 & 0xFF) | (nRgb & 0xFF00) | (nRgb & 0xFF) << 16);
    ClearArguments();
    // The value is pushed first so it sits in slot 0, where the property-put id applies; the index
    // goes second, giving Colors(index) = value.
    PushArgument(VxVariant::Long(value), nullptr, 0);
    PushShort(static_cast<int16_t>(nIndex));
    return InvokeMember(m_pWorkbook, L"Colors", nullptr, kPropertyPut, kClearArguments);
}

int CXLAutomation::PutWorkbookDate1904(bool bDate1904)
{
    if (!m_pWorkbook) {
        return 0;
    }
    return PutProperty(m_pWorkbook, L"Date1904", VxVariant::Bool(bDate1904)) ? 1 : 0;
}

int CXLAutomation::GoToCell(int nColumn, int nRow)
{
    // Coordinates below 1 are rejected before any server call.
    if (!m_pFirstSheet || nColumn < 1 || nRow < 1) {
        return 0;
    }
    VxDispatchPtr cell;
    if (!GetCell(nColumn, nRow, cell)) {
        return 0;
    }
    return InvokeMember(cell, L"Select", nullptr, kPropertyGet, kClearArguments);
}

int CXLAutomation::SelectRange(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, VxDispatchPtr& pRange)
{
    // Reset first, so every failure returns 0 with an empty range.
    pRange.reset();
    if (!m_pFirstSheet) {
        return 0;
    }
    if (nFirstColumn == nLastColumn && nFirstRow == nLastRow) {
        // A one-cell block is its cell: no round trip through the selection is needed.
        return GetCell(nFirstColumn, nFirstRow, pRange) ? 1 : 0;
    }
    std::wstring addresses[2];
    const int corners[2][2] = {{nFirstColumn, nFirstRow}, {nLastColumn, nLastRow}};
    // Each corner is selected and its address read back from the active cell, so the range is
    // built from the server's own address text.
    for (int i = 0; i < 2; ++i) {
        VxDispatchPtr cell;
        if (!GetCell(corners[i][0], corners[i][1], cell)) {
            return 0;
        }
        if (!InvokeMember(cell, L"Select", nullptr, kPropertyGet, kClearArguments)) {
            return 0;
        }
        VxDispatchPtr active;
        if (!GetObject(m_pApplication, L"ActiveCell", active)) {
            return 0;
        }
        VxVariant address;
        if (!InvokeMember(active, L"Address", &address, kPropertyGet, kClearArguments) ||
            address.Type() != VxVarType::Bstr) {
            return 0;
        }
        addresses[i] = address.TextValue();
    }
    // The last corner is pushed first, so the call is Range(first address, last address).
    PushText(addresses[1]);
    PushText(addresses[0]);
    VxDispatchPtr range;
    if (!GetObject(m_pCurrentSheet, L"Range", range)) {
        return 0;
    }
    if (!InvokeMember(range, L"Select", nullptr, kPropertyGet, kClearArguments)) {
        return 0;
    }
    // On success the block is left selected.
    pRange = range;
    return 1;
}

// ------------------------------------------------------------------------------------
// Fonts, borders, merges
// ------------------------------------------------------------------------------------

int CXLAutomation::PutRangeFontSize(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, double dSize)
{
    VxDispatchPtr range;
    VxDispatchPtr font;
    // Either lookup failing returns 0 before any write.
    if (!SelectRange(nFirstColumn, nFirstRow, nLastColumn, nLastRow, range) || !GetObject(range, L"Font", font)) {
        return 0;
    }
    return PutProperty(font, L"Size", VxVariant::Double(dSize)) ? 1 : 0;
}

int CXLAutomation::PutRangeFont(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow,
                                const std::wstring& strName, bool bBold, bool bItalic, int nUnderline, int nColorIndex)
{
    VxDispatchPtr range;
    VxDispatchPtr font;
    if (!SelectRange(nFirstColumn, nFirstRow, nLastColumn, nLastRow, range) || !GetObject(range, L"Font", font)) {
        return 0;
    }
    bool ok = PutProperty(font, L"Name", VxVariant::TextRef(strName));
    // Each write comes before && ok, so every property is written even after an earlier one fails;
    // the result is 1 only if all five succeed.
    ok = PutProperty(font, L"Bold", VxVariant::Bool(bBold)) && ok;
    ok = PutProperty(font, L"Italic", VxVariant::Bool(bItalic)) && ok;
    // Codes not in the switch go as a Boolean: 0 as false, and 1 or any other nonzero code as
    // true.
    VxVariant underline = VxVariant::Bool(nUnderline != 0);
    switch (nUnderline) {
    case 2: underline = VxVariant::Short(-4119); break;  // double
    case 0x21: underline = VxVariant::Short(4); break;   // single accounting
    case 0x22: underline = VxVariant::Short(5); break;   // double accounting
    default: break;
    }
    ok = PutProperty(font, L"Underline", std::move(underline)) && ok;
    ok = PutProperty(font, L"ColorIndex", VxVariant::Short(static_cast<int16_t>(nColorIndex))) && ok;
    return ok ? 1 : 0;
}

int CXLAutomation::MergeRange(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow)
{
    VxDispatchPtr range;
    if (!SelectRange(nFirstColumn, nFirstRow, nLastColumn, nLastRow, range)) {
        return 0;
    }
    return PutProperty(range, L"MergeCells", VxVariant::Bool(true)) ? 1 : 0;
}

int CXLAutomation::PutRangeBorders(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, int nBorderIndex,
                                   int nLineStyle, int nColorIndex)
{
    VxDispatchPtr range;
    if (!SelectRange(nFirstColumn, nFirstRow, nLastColumn, nLastRow, range)) {
        return 0;
    }
    // Index 13 is expanded to the four edges below, each written with the same style and colour.
    if (nBorderIndex == 13) {
        for (int edge : {7, 8, 9, 10}) {  // left, top, bottom, right
            PutBorder(range, edge, nLineStyle, nColorIndex);
        }
    } else {
        PutBorder(range, nBorderIndex, nLineStyle, nColorIndex);
    }
    // The border write results are ignored: once the range is selected, the result is 1.
    return 1;
}

int CXLAutomation::PutBorder(const VxDispatchPtr& pObject, int nBorderIndex, int nLineStyle, int nColorIndex)
{
    VxDispatchPtr border;
    ClearArguments();
    // Borders(index) of the given object.
    PushShort(static_cast<int16_t>(nBorderIndex));
    if (!GetObject(pObject, L"Borders", border)) {
        return 0;
    }
    bool ok = PutProperty(border, L"LineStyle", VxVariant::Short(static_cast<int16_t>(nLineStyle)));
    ok = PutProperty(border, L"ColorIndex", VxVariant::Short(static_cast<int16_t>(nColorIndex))) && ok;
    return ok ? 1 : 0;
}

// ------------------------------------------------------------------------------------
// Fills, widths, heights
// ------------------------------------------------------------------------------------

int CXLAutomation::PutFill(const VxDispatchPtr& pTarget, int nColorIndex, int nPattern, int nPatternColorIndex)
{
    VxDispatchPtr interior;
    // Pending arguments are cleared so Interior is read with none.
    ClearArguments();
    if (!GetObject(pTarget, L"Interior", interior)) {
        return 0;
    }
    // All three writes run even after a failure; the result is 1 only if all succeed.
    bool ok = PutProperty(interior, L"ColorIndex", VxVariant::Short(static_cast<int16_t>(nColorIndex)));
    ok = PutProperty(interior, L"Pattern", VxVariant::Short(static_cast<int16_t>(nPattern))) && ok;
    ok = PutProperty(interior, L"PatternColorIndex", VxVariant::Short(static_cast<int16_t>(nPatternColorIndex))) && ok;
    return ok ? 1 : 0;
}

// Takes the row before the column, while GetCell takes the column first, so the two are swapped
// here.
int CXLAutomation::PutCellFill(int nRow, int nColumn, int nColorIndex, int nPattern, int nPatternColorIndex)
{
    VxDispatchPtr cell;
    if (!GetCell(nColumn, nRow, cell)) {
        return 0;
    }
    return PutFill(cell, nColorIndex, nPattern, nPatternColorIndex);
}

int CXLAutomation::PutColumnFill(int nColumn, int nColorIndex, int nPattern)
{
    VxDispatchPtr column;
    // Columns(n) of the current sheet, with n pushed as a double.
    if (!GetSheetItem(L"Columns", nColumn, column)) {
        return 0;
    }
    return PutFill(column, nColorIndex, nPattern);
}

int CXLAutomation::PutRowFill(int nRow, int nColorIndex, int nPattern)
{
    VxDispatchPtr row;
    if (!GetSheetItem(L"Rows", nRow, row)) {
        return 0;
    }
    return PutFill(row, nColorIndex, nPattern);
}

int CXLAutomation::PutColumnWidth(int nColumn, double dWidth)
{
    VxDispatchPtr cell;
    // The single index: the cell in row 1 of that column.
    if (!GetSheetItem(L"Cells", nColumn, cell)) {
        return 0;
    }
    return PutProperty(cell, L"ColumnWidth", VxVariant::Double(dWidth)) ? 1 : 0;
}

int CXLAutomation::PutRowHeight(int nRow, double dHeight)
{
    VxDispatchPtr row;
    if (!GetSheetItem(L"Rows", nRow, row)) {
        return 0;
    }
    return PutProperty(row, L"RowHeight", VxVariant::Double(dHeight)) ? 1 : 0;
}

// ------------------------------------------------------------------------------------
// Saving and application properties
// ------------------------------------------------------------------------------------

int CXLAutomation::SaveWorkbookAs(const std::wstring& strFileName, bool bOmitFormat, int nFileFormat,
                                  const std::wstring& strPassword, const std::wstring& strWritePassword,
                                  bool bReadOnlyRecommended, bool bCreateBackup)
{
    if (!m_pWorkbook) {
        return 0;
    }
    ClearArguments();
    // Every argument is named, so the order of the pushes only sets the order of the names in the
    // id request.
    PushBool(bCreateBackup, L"CreateBackup");
    PushBool(bReadOnlyRecommended, L"ReadOnlyRecommended");
    PushText(strWritePassword, L"WriteResPassword");
    PushText(strPassword, L"Password");
    PushText(strFileName, L"FileName");
    // With bOmitFormat, the FileFormat argument is left out entirely.
    if (!bOmitFormat) {
        PushShort(static_cast<int16_t>(nFileFormat), L"FileFormat");
    }
    // Named arguments bypass the id cache, so SaveAs resolves its ids on every call; a refusal's
    // description is available through GetLastFailure.
    return InvokeMember(m_pWorkbook, L"SaveAs", nullptr, kMethod, kClearArguments);
}

int CXLAutomation::SaveWorkbook()
{
    if (!m_pWorkbook) {
        return 0;
    }
    ClearArguments();
    return InvokeMember(m_pWorkbook, L"Save", nullptr, kMethod, kClearArguments);
}

int CXLAutomation::ReadVersion(std::wstring& strVersion)
{
    VxVariant version;
    ClearArguments();
    // A null application gives 0 here, since InvokeMember makes no call on a null object.
    if (!InvokeMember(m_pApplication, L"Version", &version, kPropertyGet, kClearArguments) ||
        version.Type() != VxVarType::Bstr) {
        return 0;
    }
    strVersion = version.TextValue();
    return 1;
}

int CXLAutomation::PutDefaultSaveFormat(int nFormat)
{
    if (!m_pApplication) {
        return 0;
    }
    return PutProperty(m_pApplication, L"DefaultSaveFormat", VxVariant::Short(static_cast<int16_t>(nFormat))) ? 1 : 0;
}

int CXLAutomation::ReadDefaultSaveFormat()
{
    if (!m_pWorkbook) {
        return -1;
    }
    VxVariant format;
    ClearArguments();
    if (!InvokeMember(m_pApplication, L"DefaultSaveFormat", &format, kPropertyGet, kClearArguments)) {
        return 0;
    }
    // A non-integer value gives -1, while a failed call gives 0.
    return format.Type() == VxVarType::I4 ? format.LongValue() : -1;
}

uint64_t CXLAutomation::CountCells() const
{
    // Returns 0 when no workbook structure can be had from m_pWorkbook; otherwise sums CellCount
    // over every sheet.
    const VxXlWorkbook* pBook = VxXlWorkbookOf(m_pWorkbook);
    if (pBook == nullptr) return 0;
    uint64_t nCells = 0;
    for (size_t i = 0; i < pBook->SheetCount(); ++i)
        nCells += pBook->Sheet(i).CellCount();
    return nCells;
}
