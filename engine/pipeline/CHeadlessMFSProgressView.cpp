#include "engine/pipeline/CHeadlessMFSProgressView.h"

#include <algorithm>

#include "engine/biff/Utf16Text.h"
#include "platform/text/VxUtf8.h"

void CHeadlessMFSProgressView::FillRows(const std::vector<std::filesystem::path>& sources,
                                        const std::vector<std::filesystem::path>& destinations) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rows.clear();
    m_reasons.clear();
    m_notes.clear();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Row row;
        row[ColumnNumber] = std::to_wstring(i + 1);
        row[ColumnSource] = VxPathText(sources[i]);
        if (i < destinations.size()) row[ColumnDestination] = VxPathText(destinations[i]);
        m_rows.push_back(std::move(row));
    }
}

void CHeadlessMFSProgressView::SetTotalProgressRange(int nMin, int nMax) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nTotalMin = nMin;
    m_nTotalMax = nMax;
    m_nTotalPos = nMin;
}

void CHeadlessMFSProgressView::StepTotalProgress() {
    std::lock_guard<std::mutex> guard(m_lock);
    // A bar's position stays inside its range.
    m_nTotalPos = std::min(m_nTotalPos + 1, m_nTotalMax);
}

void CHeadlessMFSProgressView::SetTotalProgressText(const std::wstring& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_strTotalText = text;
}

void CHeadlessMFSProgressView::InvalidateStatusText() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_nStatusRepaints;
}

void CHeadlessMFSProgressView::SetItemText(int nRow, int nColumn, const std::wstring& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (nRow < 0 || nColumn < 0 || nRow >= static_cast<int>(m_rows.size()) || nColumn >= 4) return;
    m_rows[static_cast<std::size_t>(nRow)][static_cast<std::size_t>(nColumn)] = text;
}

void CHeadlessMFSProgressView::InsertItem(int nRow, const std::wstring& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    Row row;
    row[ColumnNumber] = text;
    const std::size_t at = nRow < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(nRow), m_rows.size());
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
}

void CHeadlessMFSProgressView::SetFailureReason(int nRow, const std::wstring& reason) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_reasons[nRow] = reason;
}

std::wstring CHeadlessMFSProgressView::GetFailureReason(int nRow) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_reasons.find(nRow);
    return it == m_reasons.end() ? std::wstring() : it->second;
}

void CHeadlessMFSProgressView::SetResultNote(int nRow, const std::wstring& note) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_notes[nRow] = note;
}

std::wstring CHeadlessMFSProgressView::GetResultNote(int nRow) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_notes.find(nRow);
    return it == m_notes.end() ? std::wstring() : it->second;
}

std::vector<CHeadlessMFSProgressView::Row> CHeadlessMFSProgressView::GetRows() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rows;
}

std::size_t CHeadlessMFSProgressView::GetRowCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rows.size();
}

CHeadlessMFSProgressView::Row CHeadlessMFSProgressView::GetRow(std::size_t nRow) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return nRow < m_rows.size() ? m_rows[nRow] : Row();
}

std::wstring CHeadlessMFSProgressView::GetTotalText() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strTotalText;
}

int CHeadlessMFSProgressView::GetTotalPosition() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nTotalPos;
}

int CHeadlessMFSProgressView::GetTotalMax() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nTotalMax;
}

int CHeadlessMFSProgressView::GetStatusRepaints() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nStatusRepaints;
}

void CHeadlessMFSProgressView::CBar::SetRange32(int lower, int upper) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nLower = lower;
    m_nUpper = upper;
}

void CHeadlessMFSProgressView::CBar::SetPos(int position) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nPos = position;
}
