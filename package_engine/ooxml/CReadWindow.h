// Reads of a part through a window of it held in memory. Reading on after damage reads a few bytes
// at many places close together (where the fault lies, where the next row begins, the text from
// there); through the window they cost one read of the part per window of it, not one each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CReadWindow {
public:
    // Reads nCount bytes of the part from nOffset on into pBuffer; the bytes got (fewer only at the end).
    using CReader = std::function<std::size_t(uint64_t nOffset, char* pBuffer, std::size_t nCount)>;

    explicit CReadWindow(CReader read, std::size_t nWindow = 16 * 1024);

    // As the reader reads (a read as large as the window goes to it directly).
    std::size_t ReadAt(uint64_t nOffset, char* pBuffer, std::size_t nCount);

private:
    CReader m_read;
    std::size_t m_nWindow;
    std::string m_window;  // the part's bytes from m_nAt on
    uint64_t m_nAt = 0;
    bool m_bValid = false;
    bool m_bToEnd = false;  // the window reaches the part's end
};
