/*
 * Holds one dispatch object and calls its members by dispatch id. It packs positional arguments
 * and property puts into dispatch parameters, and turns failed result codes into
 * CDispatchException.
 */
#include "engine/automation/CDispatchDriver.h"

bool CDispatchDriver::CreateDispatch(std::wstring_view progId)
{
    // The old object is released first, so a failed creation leaves the driver empty.
    m_pDispatch.reset();
    VxDispatchPtr object;
    if (VxFailed(VxCreateObject(progId, &object)) || !object) {
        return false;
    }
    m_pDispatch = std::move(object);
    return true;
}

VxVariant CDispatchDriver::InvokeHelper(VxDispId id, uint16_t wFlags, const std::vector<VxVariant>& args)
{
    if (!m_pDispatch) {
        throw CDispatchException(VX_E_POINTER, L"No object is attached to the dispatch driver.");
    }
    // Positional arguments travel last first.
    std::vector<VxVariant> reversed(args.rbegin(), args.rend());
    VxDispParams params;
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<unsigned>(reversed.size());
    VxVariant result;
    VxExcepInfo info;
    VxHResult hr = m_pDispatch->Invoke(id, wFlags, params, &result, &info);
    if (VxFailed(hr)) {
        // When the server reports its own exception with a code, that code replaces the generic
        // one.
        throw CDispatchException(hr == VX_DISP_E_EXCEPTION && info.scode ? info.scode : hr, info.description);
    }
    return result;
}

void CDispatchDriver::SetProperty(VxDispId id, VxVariant value)
{
    if (!m_pDispatch) {
        throw CDispatchException(VX_E_POINTER, L"No object is attached to the dispatch driver.");
    }
    // A property put passes its single value as the named argument with the put id.
    static const VxDispId kPut = VX_DISPID_PROPERTYPUT;
    VxDispParams params;
    params.rgvarg = &value;
    params.rgdispidNamedArgs = &kPut;
    params.cArgs = 1;
    params.cNamedArgs = 1;
    VxExcepInfo info;
    VxHResult hr = m_pDispatch->Invoke(id, VX_DISPATCH_PROPERTYPUT, params, nullptr, &info);
    if (VxFailed(hr)) {
        throw CDispatchException(hr == VX_DISP_E_EXCEPTION && info.scode ? info.scode : hr, info.description);
    }
}
