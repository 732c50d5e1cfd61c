// A small driver for one dispatch object, in the manner of an application framework's
// dispatch driver: it creates the object by ProgID, calls members by fixed dispatch id
// with positional arguments, and raises CDispatchException when a call fails.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/automation/CDispatchException.h"
#include "platform/automation/ExcelServer.h"

class CDispatchDriver {
public:
    CDispatchDriver() = default;
    explicit CDispatchDriver(VxDispatchPtr pDispatch) : m_pDispatch(std::move(pDispatch)) {}
    virtual ~CDispatchDriver() = default;

    // Creates the object registered under the ProgID; false (and nothing held) on failure.
    bool CreateDispatch(std::wstring_view progId);
    void AttachDispatch(VxDispatchPtr pDispatch) { m_pDispatch = std::move(pDispatch); }
    VxDispatchPtr DetachDispatch() { return std::move(m_pDispatch); }
    void ReleaseDispatch() { m_pDispatch.reset(); }
    const VxDispatchPtr& GetDispatch() const { return m_pDispatch; }
    explicit operator bool() const { return m_pDispatch != nullptr; }

    // Calls member id with the arguments in their written order (first argument first).
    // Raises CDispatchException when nothing is held or the call fails.
    VxVariant InvokeHelper(VxDispId id, uint16_t wFlags, const std::vector<VxVariant>& args = {});
    VxVariant GetProperty(VxDispId id) { return InvokeHelper(id, VX_DISPATCH_PROPERTYGET); }
    void SetProperty(VxDispId id, VxVariant value);

private:
    VxDispatchPtr m_pDispatch;
};
