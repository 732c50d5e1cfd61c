/*
 * Holds the single-file window's decisions and display text as free functions with no shared
 * state. These cover timer-tick choices for repair and saving, counter labels, output-name and
 * browse-folder choices, path display and field round-trips, grid header sizes and text, pane
 * layout, and the plan for loading two xlsx preview pages. File-existence tests arrive as ExistsFn
 * callbacks, so the rules can be exercised without a disk.
 */
#include "shell/CSingleFileRules.h"

#include <algorithm>
#include <system_error>

#include "platform/text/VxUtf8.h"
#include "shell/ShellCommands.h"

namespace fs = std::filesystem;

namespace vxsf {

RepairTick DecideRepairTick(bool running, bool succeeded, bool closeRequested, int viewIndex, bool isXls) {
    // The checks run in priority order: running, close request, wrong page, failure, then the file
    // type.
    if (running) return RepairTick::Update;
    if (closeRequested) return RepairTick::CloseWindow;
    if (viewIndex != VxPage::RepairProgress) return RepairTick::SwitchToIndex;
    if (!succeeded) return RepairTick::StartPage;
    return isXls ? RepairTick::PreviewXls : RepairTick::PreviewXlsx;
}

SavingTick DecideSavingTick(bool running, std::int32_t result, bool closeRequested, int viewIndex, int ownIndex) {
    if (running) return SavingTick::Poll;
    if (closeRequested) return SavingTick::CloseWindow;
    if (viewIndex != ownIndex) return SavingTick::SwitchToIndex;
    // Result 1 returns to the options, 0 reports success, and any other value is a failure.
    if (result == 1) return SavingTick::BackToOptions;
    if (result == 0) return SavingTick::SavedStatus;
    return SavingTick::FailedBack;
}

namespace {
const wchar_t* const kInitial[kCounterCount] = {
    L"Text cells: -", L"Formula cells: -", L"Number cells: -", L"Other cells: -",
    L"Sheets: -",     L"Charts: -",        L"Pictures: -",
};
// These differ from the initial texts by a trailing space before the number, and the third one
// reads "Numeric".
const wchar_t* const kPrefix[kCounterCount] = {
    L"Text cells: - ", L"Formula cells: - ", L"Numeric cells: - ", L"Other cells: - ",
    L"Sheets: - ",     L"Charts: - ",        L"Pictures: - ",
};
}  // namespace

std::wstring InitialCounterText(int index) {
    return index >= 0 && index < kCounterCount ? kInitial[index] : L"";
}

std::wstring CounterText(int index, std::uint32_t value) {
    if (index < 0 || index >= kCounterCount) return L"";
    // Example: index 2 with value 5 gives "Numeric cells: - 5". Indexes out of range give an empty
    // string.
    return kPrefix[index] + std::to_wstring(value);
}

bool PathExists(const fs::path& path) {
    std::error_code ec;
    // Uses the error_code overload, so an unreadable path yields false instead of throwing.
    return fs::exists(path, ec);
}

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

fs::path BrowseStartFolder(const fs::path& shown, const fs::path& lastChosen, const fs::path& home,
                           const ExistsFn& isFolder) {
    // Tries the shown folder, then the last chosen one, then home. The first non-empty existing
    // folder wins, otherwise the result is an empty path.
    for (const fs::path* folder : {&shown, &lastChosen, &home})
        if (!folder->empty() && isFolder(*folder)) return *folder;
    return {};
}

fs::path ProposeOutputName(const fs::path& source, const std::wstring& suffix, const ExistsFn& exists) {
    // Wide text that keeps every byte of the name, and the path back from it.
    const std::wstring text = VxPathText(source);
    const size_t dot = text.rfind(L'.');
    std::wstring counter;
    for (unsigned n = 0;; ++n) {
        fs::path candidate = dot == std::wstring::npos
                                 ? VxTextPath(text + suffix + counter + L".xls")
                                 : VxTextPath(text.substr(0, dot) + suffix + counter + text.substr(dot));
        // Example: "book.xlsx" with suffix "_fixed" tries "book_fixed.xlsx", then
        // "book_fixed_0.xlsx", "book_fixed_1.xlsx" and so on. After 100001 tries the candidate is
        // returned even if it exists. A name without a dot gets ".xls".
        if (!exists(candidate) || n > 100000) return candidate;
        counter = L"_" + std::to_wstring(n);
    }
}

fs::path UniqueInFolder(const fs::path& folder, const fs::path& proposed, const ExistsFn& exists) {
    const fs::path name = proposed.filename();
    fs::path candidate = folder / name;
    const std::string stem = name.stem().native();
    const std::string ext = name.extension().native();
    for (unsigned n = 0; exists(candidate) && n <= 100000; ++n)
        candidate = folder / (stem + "_" + std::to_string(n) + ext);
    return candidate;
}

std::wstring FolderWithSeparator(const std::wstring& folder) {
    // An empty folder stays empty, so no bare "/" is produced.
    if (folder.empty() || folder.back() == L'/') return folder;
    return folder + L"/";
}

std::wstring ShownPath(const fs::path& path) { return VxEscapedName(VxPathText(path)); }

fs::path FieldPath(const std::wstring& field, const fs::path& current) {
    // An unchanged field maps back to the original path, so a name that escaping altered for
    // display keeps its exact bytes.
    if (!current.empty() && field == ShownPath(current)) return current;
    return VxTextPath(field);
}

std::wstring ShownText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        // Units 0xDC80 to 0xDCFF are passed one at a time through the same escaping as shown
        // paths; all other units are copied.
        if (w >= 0xDC80 && w <= 0xDCFF)
            out += VxEscapedName(std::wstring(1, w));
        else
            out += w;
    }
    return out;
}

std::wstring TabLabel(const std::wstring& sheetName) { return sheetName.substr(0, 32); }

std::wstring ColumnHeaderText(int column) {
    if (column <= 0) return L"";
    if (column <= 26) return std::wstring(1, wchar_t(L'A' + column - 1));
    std::wstring text;
    // Two letters at most: column 28 gives 'A' from 27/26-1 and 'B' from 27%26, which is "AB".
    text += wchar_t(L'A' + (column - 1) / 26 - 1);
    text += wchar_t(L'A' + (column - 1) % 26);
    return text;
}

int RowHeaderWidth(int largestNumberTextWidth, int cellMargin) {
    // A negative margin counts as 0. Example: text width 20 and margin 4 give 34, so the minimum
    // of 35 is returned.
    return std::max(35, largestNumberTextWidth + 2 * std::max(cellMargin, 0) + 6);
}

PanePair CalcPanes(int cx, int cy, bool firstVisible) {
    constexpr int L = 200, R = 25, B = 85;
    const int top = kPreviewContentTop;
    // The height between the top and cy-85 is split in half, with a 3-pixel gap between the two
    // panes. When the first pane is hidden it stays default and the second takes the whole height.
    const int middle = (cy - B - top - 3) / 2 + top;
    PanePair panes;
    if (firstVisible) {
        panes.first = {L, top, cx - R, middle};
        panes.second = {L, middle + 3, cx - R, cy - B};
    } else {
        panes.second = {L, top, cx - R, cy - B};
    }
    return panes;
}

XlsxLoadPlan PlanXlsxLoad(const fs::path& firstMht, const fs::path& secondMht, fs::path& shownFirst,
                          fs::path& shownSecond, bool firstVisibleBefore, const ExistsFn& exists) {
    XlsxLoadPlan plan;
    plan.firstVisible = firstVisibleBefore;
    if (firstMht != shownFirst) {
        shownFirst = firstMht;
        plan.firstVisible = exists(firstMht);
        plan.navigateFirst = plan.firstVisible;
    }
    if (secondMht != shownSecond) {
        shownSecond = secondMht;
        // A missing second page falls back to the first page's file. The second pane navigates on
        // every change of path, while the first navigates only when its new file exists.
        plan.secondTarget = exists(secondMht) ? secondMht : firstMht;
        plan.navigateSecond = true;
    }
    return plan;
}

}  // namespace vxsf
