// The single-instance guard: a named lock that the first running copy of the program holds
// until it ends.
#pragma once

#include <memory>
#include <string>

class IInstanceGuard {
public:
    virtual ~IInstanceGuard() = default;
    // Takes the lock of that name; true when another copy already holds it (or it cannot be
    // taken at all).
    virtual bool IsAlreadyRunning(const std::wstring& name) = 0;
};

class wxSingleInstanceChecker;

class CInstanceChecker : public IInstanceGuard {
public:
    CInstanceChecker();
    ~CInstanceChecker() override;
    bool IsAlreadyRunning(const std::wstring& name) override;

private:
    std::unique_ptr<wxSingleInstanceChecker> m_pChecker;
};
