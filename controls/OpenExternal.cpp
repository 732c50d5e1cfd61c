/*
 * Decides what a target string may be and hands only allowed ones to a launcher. Allowed are an
 * http, https or mailto address with no blank, quote or similar character, or an existing regular
 * file ending .xls or .xlsx in any letter case. OpenExternal classifies first, then passes
 * addresses on unchanged and files as normalized absolute paths. The launcher is the one installed
 * through SetExternalLauncher, or the desktop's when none is. FindOnSearchPath resolves a program
 * name against the absolute folders of a PATH value.
 */
#include "controls/OpenExternal.h"

#include "platform/text/VxUtf8.h"

#include <unistd.h>

#include <cwctype>
#include <system_error>

namespace {

IVxExternalLauncher* g_pLauncher = nullptr;

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix, size_t& length)
{
    // Compares case-insensitively against a lower-case prefix. On a match, length ends as the
    // prefix length, which tells IsAddress where the scheme ends.
    length = 0;
    for (; prefix[length]; ++length) {
        if (length >= text.size() || wchar_t(std::towlower(text[length])) != prefix[length])
            return false;
    }
    return true;
}

bool IsAddress(const std::wstring& target)
{
    size_t length = 0;
    if (!StartsWithNoCase(target, L"https://", length) && !StartsWithNoCase(target, L"http://", length) &&
        !StartsWithNoCase(target, L"mailto:", length))
        return false;
    // A bare scheme such as "mailto:" with nothing after it is refused.
    if (target.size() == length)
        return false;
    // No blanks, controls, quotes or backslashes: an address is one plain word wherever it goes.
    for (wchar_t c : target) {
        if (c <= L' ' || c == 0x7F || c == L'"' || c == L'\'' || c == L'\\' || c == L'`' || c == L'<' || c == L'>')
            return false;
    }
    return true;
}

std::wstring LowerExtension(const std::filesystem::path& path)
{
    std::wstring ext = VxPathText(path.extension());
    for (wchar_t& c : ext)
        c = std::towlower(c);
    return ext;
}

bool IsWorkbookFile(const std::wstring& target)
{
    // Text holding a null character is refused before it becomes a path.
    if (target.empty() || target.find(L'\0') != std::wstring::npos)
        return false;
    const std::filesystem::path path = VxTextPath(target);
    const std::wstring ext = LowerExtension(path);
    if (ext != L".xls" && ext != L".xlsx")
        return false;
    std::error_code ec;
    // The file must exist now as a regular file. A folder, or a missing file with the right
    // extension, is refused, and an error counts as no.
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

ExternalTarget ClassifyExternalTarget(const std::wstring& target)
{
    if (IsAddress(target))
        return ExternalTarget::Address;
    if (IsWorkbookFile(target))
        return ExternalTarget::File;
    return ExternalTarget::Refused;
}

bool OpenExternal(const std::wstring& target, IVxExternalLauncher& launcher)
{
    switch (ClassifyExternalTarget(target)) {
    case ExternalTarget::Address:
        return launcher.OpenAddress(target);
    case ExternalTarget::File: {
        // An absolute path, so the launcher can never read the name as one of its options.
        std::error_code ec;
        std::filesystem::path file = std::filesystem::absolute(VxTextPath(target), ec);
        if (ec)
            return false;
        return launcher.OpenFile(file.lexically_normal());
    }
    case ExternalTarget::Refused:
        break;
    }
    return false;
}

bool OpenExternal(const std::wstring& target)
{
    return OpenExternal(target, g_pLauncher ? *g_pLauncher : DesktopExternalLauncher());
}

std::wstring OpenFailedMessage(const std::wstring& target)
{
    return L"The desktop has no program that opens this, or the program failed:\n\n" + VxEscapedName(target) +
           L"\n\nPlease open it with a program of your choice.";
}

std::filesystem::path FindOnSearchPath(const std::string& name, const char* searchPath)
{
    if (name.empty() || name.find('/') != std::string::npos || !searchPath)
        return {};
    const std::string folders = searchPath;
    // The loop runs once more after the last colon, so "/usr/bin:" also yields an empty final
    // entry, which is skipped.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry, or one that is not absolute, would depend on the working folder.
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            std::error_code ec;
            // A match needs a regular file the process may execute. A non-executable file of that
            // name lets the search go on to later folders.
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

IVxExternalLauncher* SetExternalLauncher(IVxExternalLauncher* launcher)
{
    IVxExternalLauncher* previous = g_pLauncher;
    g_pLauncher = launcher;
    return previous;
}
