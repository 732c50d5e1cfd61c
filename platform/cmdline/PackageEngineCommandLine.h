// The command line of the package engine VexmoraForExcelU, shared by the program that starts it
// and by the engine itself. The parameter text is three fields, each preceded by the separator
// token, written back to back with no blanks and no quotes:
//     TOKEN source TOKEN first-package TOKEN second-package
// The starter spawns the engine without a shell and hands the whole text over as one argument.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Name of the engine's program file, looked up in the application's start folder.
inline constexpr char VX_PACKAGE_ENGINE_PROGRAM[] = "VexmoraForExcelU";

// The engine's exit status when both packages are at their targets but a bound of the salvage
// left data out; it then says what on standard error, one notice a line, each after the
// caption VX_PACKAGE_ENGINE_CAPTION.
inline constexpr int VX_PACKAGE_ENGINE_BOUND_REACHED = 3;
inline constexpr char VX_PACKAGE_ENGINE_CAPTION[] = "Parser Engine: ";

// The separator token: 25 printable characters without blanks, the same in both programs.
inline constexpr char VX_PACKAGE_ENGINE_SEPARATOR[] = "#VxPkgSep-7Qm2Rz9Lk4Tw8H#";
inline constexpr wchar_t VX_PACKAGE_ENGINE_SEPARATOR_W[] = L"#VxPkgSep-7Qm2Rz9Lk4Tw8H#";
static_assert(sizeof(VX_PACKAGE_ENGINE_SEPARATOR) == 26, "the separator token has 25 characters");
static_assert(sizeof(VX_PACKAGE_ENGINE_SEPARATOR_W) / sizeof(wchar_t) == 26, "the separator token has 25 characters");

template <class CharT>
inline std::basic_string_view<CharT> VxPackageEngineSeparator()
{
    if constexpr (sizeof(CharT) == 1)
        return std::basic_string_view<CharT>(reinterpret_cast<const CharT*>(VX_PACKAGE_ENGINE_SEPARATOR), 25);
    else
        return std::basic_string_view<CharT>(VX_PACKAGE_ENGINE_SEPARATOR_W, 25);
}

// True when text cannot be one field of the parameter text: the parse would end the field
// elsewhere than where it ends. That is a text holding the separator token (it would split
// into two), and a text ending with the token less its last "#" (the "#" that starts the next
// token completes it one "#" early, since the token begins and ends with "#"). The starter
// refuses such a path.
template <class CharT>
inline bool VxSplitsPackageEngineField(std::basic_string_view<CharT> text)
{
    const auto token = VxPackageEngineSeparator<CharT>();
    std::basic_string<CharT> followed(text);
    followed.append(token);
    return followed.find(token) != text.size();
}

inline bool VxSplitsPackageEngineField(const std::string& text)
{
    return VxSplitsPackageEngineField<char>(std::string_view(text));
}

inline bool VxSplitsPackageEngineField(const std::wstring& text)
{
    return VxSplitsPackageEngineField<wchar_t>(std::wstring_view(text));
}

// The parameter text for a source and the two package paths: T S T P1 T P2. None of the three
// may be refused by VxSplitsPackageEngineField.
template <class CharT>
inline std::basic_string<CharT> VxBuildPackageEngineParameters(std::basic_string_view<CharT> source,
                                                               std::basic_string_view<CharT> first,
                                                               std::basic_string_view<CharT> second)
{
    const auto token = VxPackageEngineSeparator<CharT>();
    std::basic_string<CharT> text;
    text.reserve(token.size() * 3 + source.size() + first.size() + second.size());
    text.append(token).append(source);
    text.append(token).append(first);
    text.append(token).append(second);
    return text;
}

inline std::string VxBuildPackageEngineParameters(const std::string& source, const std::string& first,
                                                  const std::string& second)
{
    return VxBuildPackageEngineParameters<char>(source, first, second);
}

inline std::wstring VxBuildPackageEngineParameters(const std::wstring& source, const std::wstring& first,
                                                   const std::wstring& second)
{
    return VxBuildPackageEngineParameters<wchar_t>(source, first, second);
}

// Splits a command line by the token, each time searching from the start of the remaining text:
// everything up to and including the first token is dropped, the source is the text before the
// next token, the First path the text before the one after, and the Second path all that remains
// (trailing characters included). Returns false when the text holds fewer or more than three
// tokens (a fourth would mean a path that held the token); the three outputs are then left empty.
template <class CharT>
inline bool VxSplitPackageEngineCommandLine(std::basic_string_view<CharT> text, std::basic_string<CharT>& source,
                                            std::basic_string<CharT>& first, std::basic_string<CharT>& second)
{
    source.clear();
    first.clear();
    second.clear();
    const auto token = VxPackageEngineSeparator<CharT>();
    std::size_t pos = text.find(token);
    if (pos == std::basic_string_view<CharT>::npos)
        return false;
    text.remove_prefix(pos + token.size());
    const std::size_t endSource = text.find(token);
    if (endSource == std::basic_string_view<CharT>::npos)
        return false;
    const auto sourceText = text.substr(0, endSource);
    text.remove_prefix(endSource + token.size());
    const std::size_t endFirst = text.find(token);
    if (endFirst == std::basic_string_view<CharT>::npos)
        return false;
    const auto firstText = text.substr(0, endFirst);
    text.remove_prefix(endFirst + token.size());
    if (text.find(token) != std::basic_string_view<CharT>::npos)
        return false;
    source.assign(sourceText);
    first.assign(firstText);
    second.assign(text);
    return true;
}

inline bool VxSplitPackageEngineCommandLine(const std::string& text, std::string& source, std::string& first,
                                            std::string& second)
{
    return VxSplitPackageEngineCommandLine<char>(std::string_view(text), source, first, second);
}

inline bool VxSplitPackageEngineCommandLine(const std::wstring& text, std::wstring& source, std::wstring& first,
                                            std::wstring& second)
{
    return VxSplitPackageEngineCommandLine<wchar_t>(std::wstring_view(text), source, first, second);
}
