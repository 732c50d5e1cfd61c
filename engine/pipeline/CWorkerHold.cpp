#include "engine/pipeline/CWorkerHold.h"

void CWorkerHold::Hold() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bHeld = true;
}

void CWorkerHold::Release() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bHeld = false;
        m_bRunHold = false;
    }
    m_cv.notify_all();
}

bool CWorkerHold::HoldIfRunning(const std::atomic<bool>& running) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!running.load()) return false;
    m_bHeld = true;
    m_bRunHold = true;
    return true;
}

CWorkerHold::~CWorkerHold() {
    // EndRun wakes the waiters under the lock: once the lock is ours no worker touches the
    // condition any more.
    std::lock_guard<std::mutex> guard(m_lock);
}

void CWorkerHold::EndRun(std::atomic<bool>& running) {
    // A detached worker's last touch of the hold: the wake-up happens under the lock, so
    // that whoever takes the lock afterwards (the destructor at exit) comes after it.
    std::lock_guard<std::mutex> guard(m_lock);
    running = false;
    if (m_bRunHold) {
        m_bHeld = false;
        m_bRunHold = false;
    }
    m_cv.notify_all();
}

void CWorkerHold::ClearRunHold() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bRunHold) return;
        m_bHeld = false;
        m_bRunHold = false;
    }
    m_cv.notify_all();
}

bool CWorkerHold::IsHeld() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bHeld;
}

bool CWorkerHold::IsWorkerWaiting() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nWaiting > 0;
}

void CWorkerHold::WaitWhileHeld() {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_bHeld) return;
    ++m_nWaiting;
    m_cv.wait(guard, [this] { return !m_bHeld; });
    --m_nWaiting;
}
