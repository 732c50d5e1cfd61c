// The RK cells of a sheet (RK records and every cell of a MULRK record), in file order,
// kept by value.
#pragma once

#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CTCellList.h"

class CExcelRecordRKVALUEList : public CTCellList<CExcelRecordRKVALUE> {
};
