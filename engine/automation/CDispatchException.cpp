/*
 * Gives a failed dispatch call readable text: the server's description if present, else the result
 * code in hexadecimal.
 */
#include "engine/automation/CDispatchException.h"

#include <cstdio>

std::wstring CDispatchException::GetErrorMessage() const
{
    if (!m_strDescription.empty()) {
        return m_strDescription;
    }
    // 64 characters hold the fixed text plus eight hexadecimal digits.
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], L"The automation call failed (0x%08X).",
                  static_cast<unsigned>(m_scode));
    return text;
}
