#include "engine/pipeline/CMFSFileSkip.h"

void CMFSFileSkip::Begin(int file, const std::function<void()>& clear) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nFile = file;
    m_bDecided = false;
    m_bSkipped = false;
    if (clear) clear();
}

bool CMFSFileSkip::Decide() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bDecided = true;
    return m_bSkipped.load();
}

void CMFSFileSkip::End() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nFile = kNoFile;
    m_bDecided = false;
    m_bSkipped = false;
}

CMFSFileSkip::Outcome CMFSFileSkip::Request(int file, const std::function<void()>& cancel) {
    if (file < 0) return Outcome::NoFile;
    std::lock_guard<std::mutex> guard(m_lock);
    return RequestLocked(file, cancel);
}

CMFSFileSkip::Outcome CMFSFileSkip::RequestInWork(const std::function<void()>& cancel) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_nFile == kNoFile) return Outcome::NoFile;
    return RequestLocked(m_nFile, cancel);
}

CMFSFileSkip::Outcome CMFSFileSkip::RequestLocked(int file, const std::function<void()>& cancel) {
    // A file other than the one in work has either been decided or not yet been shown.
    if (file != m_nFile || m_bDecided) return Outcome::TooLate;
    if (m_bSkipped.load()) return Outcome::AlreadySkipped;
    m_bSkipped = true;
    if (cancel) cancel();
    return Outcome::Skipped;
}
