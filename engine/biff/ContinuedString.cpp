#include "engine/biff/ContinuedString.h"

#include <algorithm>

ContinuedString::ContinuedString(const uint8_t* p, uint32_t n)
{
    if (p == nullptr || n < 3)
        return;
    m_nCount = static_cast<uint32_t>(p[0] | (p[1] << 8));
    m_units.reserve(m_nCount);
    // A count of formatting runs (option 0x08) and a size of phonetic data (0x04) may stand
    // before the characters.
    const uint32_t nChars = 3u + ((p[2] & 0x08) != 0 ? 2u : 0u) + ((p[2] & 0x04) != 0 ? 4u : 0u);
    if (n > nChars)
        Take(p + nChars, n - nChars, (p[2] & 0x01) != 0);
}

void ContinuedString::Continue(const uint8_t* p, uint32_t n)
{
    if (p == nullptr || n < 1 || !WantsMore())
        return;
    Take(p + 1, n - 1, (p[0] & 0x01) != 0);
}

void ContinuedString::Take(const uint8_t* p, uint32_t n, bool bWide)
{
    const uint32_t nLeft = m_nCount - static_cast<uint32_t>(m_units.size());
    const uint32_t nChars = std::min(nLeft, bWide ? n / 2 : n);
    for (uint32_t i = 0; i < nChars; ++i)
        m_units.push_back(bWide ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)) : static_cast<char16_t>(p[i]));
}

std::vector<uint8_t> ContinuedString::Flat() const
{
    const bool bWide = std::any_of(m_units.begin(), m_units.end(), [](char16_t c) { return c > 0xFF; });
    std::vector<uint8_t> out;
    out.reserve(3 + m_units.size() * (bWide ? 2 : 1));
    out.push_back(static_cast<uint8_t>(m_units.size()));
    out.push_back(static_cast<uint8_t>(m_units.size() >> 8));
    out.push_back(bWide ? 0x01 : 0x00);
    for (char16_t c : m_units) {
        out.push_back(static_cast<uint8_t>(c));
        if (bWide)
            out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}
