/*
 * Finds a date1904 value in raw bytes without parsing them as XML, and reads that value as an xsd
 * boolean.
 */
#include "platform/xmlbound/VxDate1904Attribute.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool VxXmlBooleanIsTrue(std::string_view value)
{
    const std::size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    // Blanks at both ends are trimmed and the compare is exact and case-sensitive, so " 1 " is
    // true and "TRUE" is false.
    value = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
    return value == "1" || value == "true";
}

int VxDate1904InBytes(std::string_view bytes)
{
    constexpr std::string_view kName = "date1904";
    // A value of more than a few characters is no boolean (or runs into the damage).
    constexpr std::size_t kMaxValue = 16;
    // A hit with no '=' and quote after it, or with no closing quote within kMaxValue bytes, is
    // passed over for the next hit. Example: date1904 = 'true' gives 1, and date1904='0' gives 0.
    for (std::size_t hit = bytes.find(kName); hit != std::string_view::npos; hit = bytes.find(kName, hit + 1)) {
        std::size_t i = hit + kName.size();
        while (i < bytes.size() && IsBlank(bytes[i])) ++i;
        if (i >= bytes.size() || bytes[i] != '=') continue;
        ++i;
        while (i < bytes.size() && IsBlank(bytes[i])) ++i;
        if (i >= bytes.size() || (bytes[i] != '"' && bytes[i] != '\'')) continue;
        // The value ends at the same kind of quote it opened with.
        const std::size_t close = bytes.find(bytes[i], i + 1);
        if (close == std::string_view::npos || close - i > kMaxValue) continue;
        return VxXmlBooleanIsTrue(bytes.substr(i + 1, close - i - 1)) ? 1 : 0;
    }
    return -1;
}
