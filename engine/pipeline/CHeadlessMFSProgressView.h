// The multi-file progress page without a window: the status list, both bars and the
// percentage text kept in memory behind a lock of its own. The repair tool and the tests
// use it; it also fills the list the way the page does before the worker starts.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/pipeline/IMFSRepairSaveProgressView.h"
#include "platform/ui/UiBridge.h"

class CHeadlessMFSProgressView : public IMFSRepairSaveProgressView {
public:
    using Row = std::array<std::wstring, 4>;

    CHeadlessMFSProgressView() = default;
    CHeadlessMFSProgressView(const CHeadlessMFSProgressView&) = delete;
    CHeadlessMFSProgressView& operator=(const CHeadlessMFSProgressView&) = delete;

    // The page's update: one row per source, numbered from 1, with the destination at the
    // same position of destinations while there is one.
    void FillRows(const std::vector<std::filesystem::path>& sources,
                  const std::vector<std::filesystem::path>& destinations = {});

    void SetTotalProgressRange(int nMin, int nMax) override;
    void StepTotalProgress() override;
    void SetTotalProgressText(const std::wstring& text) override;
    void InvalidateStatusText() override;
    IVxProgressBar* GetCurrentProgress() override { return &m_current; }
    void SetItemText(int nRow, int nColumn, const std::wstring& text) override;
    void InsertItem(int nRow, const std::wstring& text) override;
    void SetFailureReason(int nRow, const std::wstring& reason) override;
    void SetResultNote(int nRow, const std::wstring& note) override;

    // Copies taken under the lock.
    std::vector<Row> GetRows() const;
    std::size_t GetRowCount() const;
    Row GetRow(std::size_t nRow) const;  // an empty row past the end
    std::wstring GetTotalText() const;
    int GetTotalPosition() const;
    int GetTotalMax() const;
    int GetStatusRepaints() const;
    // Why the file of that row failed; empty when it said nothing. Rows are only ever
    // inserted below the file in work, so a row keeps its number once it has a reason.
    std::wstring GetFailureReason(int nRow) const;
    // What a bound left out of the result of that row; empty when nothing was.
    std::wstring GetResultNote(int nRow) const;

private:
    class CBar : public IVxProgressBar {
    public:
        void SetRange32(int lower, int upper) override;
        void SetPos(int position) override;
        std::mutex m_lock;
        int m_nLower = 0, m_nUpper = 100, m_nPos = 0;
    };

    mutable std::mutex m_lock;
    std::vector<Row> m_rows;
    std::map<int, std::wstring> m_reasons;
    std::map<int, std::wstring> m_notes;
    int m_nTotalMin = 0, m_nTotalMax = 100, m_nTotalPos = 0;
    std::wstring m_strTotalText = L"(0%)";
    int m_nStatusRepaints = 0;
    CBar m_current;
};
