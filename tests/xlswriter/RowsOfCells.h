// Cells handed to the writers row by row, as the server's model hands them over.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/xlswriter/XlsWriter.h"

class RowsOfCells final : public XlsRowSource {
public:
    // hint: what the source tells of its size (the writers decide on it how to work).
    RowsOfCells(std::vector<XlsCell> cells, std::vector<XlsRowInfo> rows, size_t hint)
        : m_cells(std::move(cells)), m_rows(std::move(rows)), m_hint(hint) {}
    explicit RowsOfCells(std::vector<XlsCell> cells, std::vector<XlsRowInfo> rows = {})
        : RowsOfCells(std::move(cells), std::move(rows), 0) { m_hint = m_cells.size(); }

    void ForEachRow(const RowFn& f) const override {
        std::map<uint16_t, std::vector<const XlsCell*>> byRow;
        for (const XlsCell& c : m_cells) byRow[c.row].push_back(&c);
        for (const XlsRowInfo& r : m_rows) byRow[r.row];
        for (auto& [row, cells] : byRow) {
            const XlsRowInfo* info = nullptr;
            for (const XlsRowInfo& r : m_rows)
                if (r.row == row) info = &r;
            f(row, info, cells.data(), cells.size());
        }
    }
    size_t CellCountHint() const override { return m_hint; }

private:
    std::vector<XlsCell> m_cells;
    std::vector<XlsRowInfo> m_rows;
    size_t m_hint;
};
