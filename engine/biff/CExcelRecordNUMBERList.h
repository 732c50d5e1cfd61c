// The NUMBER cells of a sheet, in file order, kept by value.
#pragma once

#include <cstdint>

#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CTCellList.h"

class CExcelRecordNUMBERList : public CTCellList<CExcelRecordNUMBER> {
public:
    // Appends a copy of number at the tail (the copy counts nothing). Returns the copy.
    CExcelRecordNUMBER* AddCopy(const CExcelRecordNUMBER& number) { return Add(number); }
    // Appends copies of every NUMBER of other, in its order.
    void AppendCopies(const CExcelRecordNUMBERList& other);
};
