// A small .xls that an .xls result cannot hold whole: a bare BIFF8 stream (the scan reads it as
// it is) whose first sheet names cells beyond column IV, as damaged records may, and two of
// whose sheets have names an .xls sheet name cannot hold. Its save leaves kCellsBeyond cells
// out, renames kSheetsRenamed sheets and keeps kCellsKept cells.
#pragma once

#include <filesystem>
#include <string>

#include "tests/biff/BiffBuilder.h"

namespace vxtest {

struct LeftOutWorkbook {
    static constexpr unsigned kCellsBeyond = 3;
    static constexpr unsigned kSheetsRenamed = 2;
    static constexpr unsigned kCellsKept = 4;

    // sheetNames: whether two sheets get names an .xls cannot hold; cellsBeyond: whether the
    // first sheet names cells beyond column IV. With neither the workbook saves whole.
    static std::filesystem::path Write(const std::filesystem::path& path, bool cellsBeyond = true,
                                       bool sheetNames = true) {
        const std::string names[] = {"Wide", sheetNames ? "Q1:Q2" : "Q1 and Q2",
                                     sheetNames ? "Quarterly figures of the year 2026 (all regions)" : "Quarterly"};
        biff::BiffBuilder b;
        b.Bof(biff::BiffBuilder::kGlobals);
        size_t at[3];
        for (int i = 0; i < 3; ++i) at[i] = b.BoundSheet(names[i]);
        b.Eof();
        b.PatchU32(at[0], b.Size());
        b.Bof(biff::BiffBuilder::kWorksheet).Number(0, 0, 0, 1).Number(0, 255, 0, 2);  // A1, IV1: kept
        if (cellsBeyond) b.Number(0, 256, 0, 3).Number(4, 300, 0, 4).Number(9, 1000, 0, 5);  // IW1, KO5, ALM10
        b.Eof();
        for (int i = 1; i < 3; ++i) {
            b.PatchU32(at[i], b.Size());
            b.Bof(biff::BiffBuilder::kWorksheet).Number(0, 0, 0, 5.0 + i).Eof();
        }
        b.PadForScan();
        b.WriteTo(path);
        return path;
    }
};

}  // namespace vxtest
