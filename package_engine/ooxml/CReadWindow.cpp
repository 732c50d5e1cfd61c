/*
 * Answers reads smaller than the window from one buffered stretch of the part, refilling it from
 * the reader at the requested offset whenever a read falls outside it.
 */
#include "package_engine/ooxml/CReadWindow.h"

#include <algorithm>
#include <cstring>
#include <utility>

CReadWindow::CReadWindow(CReader read, std::size_t nWindow) : m_read(std::move(read)), m_nWindow(nWindow) {}

std::size_t CReadWindow::ReadAt(uint64_t nOffset, char* pBuffer, std::size_t nCount)
{
    if (nCount >= m_nWindow)
        return m_read(nOffset, pBuffer, nCount);
    const uint64_t nEnd = m_nAt + m_window.size();
    // A read reaching past the part's end is served short from a window that already holds that
    // end.
    const bool bHeld = m_bValid && nOffset >= m_nAt && (nOffset + nCount <= nEnd || (m_bToEnd && nOffset <= nEnd));
    if (!bHeld) {
        m_window.resize(m_nWindow);
        const std::size_t nGot = m_read(nOffset, m_window.data(), m_nWindow);
        m_window.resize(std::min(nGot, m_nWindow));
        m_nAt = nOffset;
        // A short fill means the reader hit the part's end.
        m_bToEnd = m_window.size() < m_nWindow;
        m_bValid = true;
    }
    const std::size_t nIn = static_cast<std::size_t>(nOffset - m_nAt);
    const std::size_t nGot = std::min(nCount, m_window.size() - nIn);
    std::memcpy(pBuffer, m_window.data() + nIn, nGot);
    return nGot;
}
