#include "platform/automation/ExcelServer.h"

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <limits>

VxVariant VxVariant::Short(int16_t value)
{
    VxVariant v;
    v.m_type = VxVarType::I2;
    v.m_i4 = value;
    return v;
}

VxVariant VxVariant::Long(int32_t value)
{
    VxVariant v;
    v.m_type = VxVarType::I4;
    v.m_i4 = value;
    return v;
}

VxVariant VxVariant::Double(double value)
{
    VxVariant v;
    v.m_type = VxVarType::R8;
    v.m_r8 = value;
    return v;
}

VxVariant VxVariant::Bool(bool value)
{
    VxVariant v;
    v.m_type = VxVarType::Bool;
    v.m_i4 = value ? -1 : 0;
    return v;
}

VxVariant VxVariant::Text(std::wstring value)
{
    VxVariant v;
    v.m_type = VxVarType::Bstr;
    v.m_text = new std::wstring(std::move(value));
    v.m_ownsText = true;
    return v;
}

// Keeps the caller's string address and, unlike Text, does not set m_ownsText, so the string must
// outlive the variant.
VxVariant VxVariant::TextRef(const std::wstring& value)
{
    VxVariant v;
    v.m_type = VxVarType::Bstr;
    v.m_text = &value;
    return v;
}

VxVariant& VxVariant::operator=(const VxVariant& other)
{
    if (this == &other) {
        return *this;
    }
    m_type = other.m_type;
    m_i4 = other.m_i4;
    m_r8 = other.m_r8;
    ReleaseText();
    // The copy always gets its own string, even when other only borrowed its text through TextRef.
    if (other.m_text != nullptr) {
        m_text = new std::wstring(*other.m_text);
        m_ownsText = true;
    }
    m_dispatch = other.m_dispatch;
    return *this;
}

VxVariant VxVariant::Dispatch(VxDispatchPtr value)
{
    VxVariant v;
    v.m_type = VxVarType::Dispatch;
    v.m_dispatch = std::move(value);
    return v;
}

VxVariant VxVariant::Error(int32_t scode)
{
    VxVariant v;
    v.m_type = VxVarType::Error;
    v.m_i4 = scode;
    return v;
}

VxVariant VxVariant::Missing()
{
    // IsMissing checks both the Error type and this code, so other error values are not taken as
    // missing.
    return Error(VX_DISP_E_PARAMNOTFOUND);
}

VxVariant VxVariant::Null()
{
    VxVariant v;
    v.m_type = VxVarType::Null;
    return v;
}

bool VxVariant::IsMissing() const
{
    return m_type == VxVarType::Error && m_i4 == VX_DISP_E_PARAMNOTFOUND;
}

namespace {

// Reads a whole text as a number: optional blanks, sign, digits, point, exponent.
bool TextToDouble(const std::wstring& text, double& value)
{
    const wchar_t* p = text.c_str();
    while (*p == L' ' || *p == L'\t') {
        ++p;
    }
    if (*p == 0) {
        return false;
    }
    // Only plain decimal forms: no hexadecimal, infinity or NaN spellings.
    for (const wchar_t* q = p; *q; ++q) {
        if (!(std::iswdigit(*q) || *q == L'.' || *q == L'e' || *q == L'E' || *q == L'+' || *q == L'-' ||
              *q == L' ' || *q == L'\t')) {
            return false;
        }
    }
    wchar_t* end = nullptr;
    double d = std::wcstod(p, &end);
    if (end == p) {
        return false;
    }
    while (*end == L' ' || *end == L'\t') {
        ++end;
    }
    // An overflow also fails: "1e400" parses to infinity and is refused.
    if (*end != 0 || !std::isfinite(d)) {
        return false;
    }
    value = d;
    return true;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    size_t n = std::wcslen(b);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool VxVariant::ToDouble(double& value) const
{
    switch (m_type) {
    case VxVarType::I2:
    case VxVarType::I4:
    case VxVarType::Bool:
        value = m_i4;
        return true;
    case VxVarType::R8:
        value = m_r8;
        return true;
    case VxVarType::Empty:
        value = 0;
        return true;
    case VxVarType::Bstr: {
        const std::wstring& text = TextValue();
        // Words match without regard to case, so "true" gives -1, the same value Bool stores.
        if (EqualsNoCase(text, L"TRUE")) {
            value = -1;
            return true;
        }
        if (EqualsNoCase(text, L"FALSE")) {
            value = 0;
            return true;
        }
        return TextToDouble(text, value);
    }
    default:
        return false;
    }
}

bool VxVariant::ToLong(int32_t& value) const
{
    if (m_type == VxVarType::I2 || m_type == VxVarType::I4 || m_type == VxVarType::Bool) {
        value = m_i4;
        return true;
    }
    // The range test keeps the cast defined; 3.0 returns 3 at once, while 2.5 falls through to
    // rounding.
    if (m_type == VxVarType::R8 && m_r8 >= -2147483648.0 && m_r8 <= 2147483647.0) {
        // A whole number (a row or column index, mostly) needs no rounding.
        const auto whole = static_cast<int32_t>(m_r8);
        if (static_cast<double>(whole) == m_r8) {
            value = whole;
            return true;
        }
    }
    double d = 0;
    if (!ToDouble(d) || !std::isfinite(d)) {
        return false;
    }
    // Round half to even, as the automation libraries convert.
    double r = std::nearbyint(d);
    if (r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    value = static_cast<int32_t>(r);
    return true;
}

bool VxVariant::ToBool(bool& value) const
{
    double d = 0;
    if (!ToDouble(d)) {
        return false;
    }
    // Any nonzero number is true: 0.5 and "-3" give true, while text that reads as no number
    // fails.
    value = d != 0;
    return true;
}

bool VxVariant::ToText(std::wstring& value) const
{
    switch (m_type) {
    case VxVarType::Bstr:
        value = TextValue();
        return true;
    case VxVarType::Empty:
        value.clear();
        return true;
    case VxVarType::I2:
    case VxVarType::I4:
        value = std::to_wstring(m_i4);
        return true;
    case VxVarType::Bool:
        value = m_i4 ? L"True" : L"False";
        return true;
    case VxVarType::R8: {
        wchar_t buffer[64];
        // The first precision that reads back equal wins: 0.1 stops at 15 as "0.1", while 0.1+0.2
        // needs 17 and gives "0.30000000000000004".
        for (int precision = 15; precision <= 17; ++precision) {
            std::swprintf(buffer, 64, L"%.*G", precision, m_r8);
            if (std::wcstod(buffer, nullptr) == m_r8) {
                break;
            }
        }
        // When no precision reads back equal, buffer keeps the 17-digit form from the last pass.
        value = buffer;
        return true;
    }
    default:
        return false;
    }
}

const std::wstring& VxVariant::EmptyText()
{
    // A function-local static, so the returned reference stays valid for the rest of the program.
    static const std::wstring empty;
    return empty;
}

bool VxVariant::operator==(const VxVariant& other) const
{
    // Types must match exactly: I4 5 against R8 5.0, or against I2 5, is unequal.
    if (m_type != other.m_type) {
        return false;
    }
    switch (m_type) {
    case VxVarType::Empty:
    case VxVarType::Null:
        return true;
    case VxVarType::R8:
        // A NaN is unequal even to itself.
        return m_r8 == other.m_r8;
    case VxVarType::Bstr:
        return TextValue() == other.TextValue();
    case VxVarType::Dispatch:
        return m_dispatch == other.m_dispatch;
    default:
        // The remaining types, I2, I4, Bool and Error among them, compare m_i4.
        return m_i4 == other.m_i4;
    }
}
