#include "shell/CInstanceChecker.h"

#include <wx/defs.h>
#include <wx/snglinst.h>

CInstanceChecker::CInstanceChecker() = default;

CInstanceChecker::~CInstanceChecker() = default;

bool CInstanceChecker::IsAlreadyRunning(const std::wstring& name) {
    m_pChecker = std::make_unique<wxSingleInstanceChecker>();
    // A lock that cannot be made counts as held by another copy.
    if (!m_pChecker->Create(name)) return true;
    return m_pChecker->IsAnotherRunning();
}
