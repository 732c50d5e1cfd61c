#include "controls/OpenExternal.h"

#include "platform/text/VxUtf8.h"

#include <cwctype>
#include <system_error>

namespace {

IVxExternalLauncher* g_pLauncher = nullptr;

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix, size_t& length)
{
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
    if (target.empty() || target.find(L'\0') != std::wstring::npos)
        return false;
    const std::filesystem::path path = VxTextPath(target);
    const std::wstring ext = LowerExtension(path);
    if (ext != L".xls" && ext != L".xlsx")
        return false;
    std::error_code ec;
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

IVxExternalLauncher* SetExternalLauncher(IVxExternalLauncher* launcher)
{
    IVxExternalLauncher* previous = g_pLauncher;
    g_pLauncher = launcher;
    return previous;
}
