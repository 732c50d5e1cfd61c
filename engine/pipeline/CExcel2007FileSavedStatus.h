// The save codes of the two outputs of an .xlsx repair: 1 not saved, 0 saved,
// 2 cancelled (second output only); and for each output saved, what bounds left out of it.
#pragma once

#include <cstdint>
#include <string>

class CExcel2007FileSavedStatus {
public:
    enum : std::int32_t { Saved = 0, NotSaved = 1, Cancelled = 2 };

    CExcel2007FileSavedStatus() = default;
    virtual ~CExcel2007FileSavedStatus() = default;

    std::int32_t m_nSecondSaveCode = NotSaved;
    std::int32_t m_nFirstSaveCode = NotSaved;
    // A saved output's note: what the package engine's and the conversion's bounds left out
    // ("NAME_01.xlsx: ...", one notice a line); empty when nothing was.
    std::wstring m_strFirstNote;
    std::wstring m_strSecondNote;
};
