// File names between wx and the program. wx hands a name over as wxString decoded with its
// file-name conversion, which on Linux keeps each byte that is not UTF-8 as a private-use
// character; the same conversion gives the name's bytes back.
#pragma once

#include <wx/string.h>

#include <filesystem>
#include <string>

#include "platform/text/VxUtf8.h"

// The path of a name wx gave (a dialog's result, a dropped file).
inline std::filesystem::path WxNamePath(const wxString& name)
{
    const auto bytes = name.fn_str();
    if (bytes.data() && (bytes.length() > 0 || name.empty()))
        return std::filesystem::path(std::string(bytes.data(), bytes.length()));
    return VxTextPath(name.ToStdWstring());
}

// A path as wx takes a file name (to load or to launch), by the same conversion.
inline wxString WxPathName(const std::filesystem::path& path)
{
    return wxString(path.c_str(), *wxConvFileName);
}
