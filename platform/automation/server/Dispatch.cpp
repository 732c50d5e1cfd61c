/*
 * Turns automation-style calls on server objects into member calls. A MemberTable finds an
 * object's members by dispatch id, through an index for small ids or a scan otherwise, or by
 * ASCII-case-insensitive name. GetIDsOfNames maps a member name and its parameter names to ids.
 * Invoke checks the call, picks put, method or get, and lays named and positional arguments into
 * Args slots by parameter position before handing off to the object's Call.
 */
#include <algorithm>
#include <cwctype>
#include <exception>
#include <new>

#include "platform/automation/server/Objects.h"

namespace vxserver {

// Each wide character is upper-cased on its own by towupper, so the result follows the current C
// locale and keeps the input's length.
std::wstring UpperCase(std::wstring_view text)
{
    std::wstring upper(text);
    for (wchar_t& c : upper) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return upper;
}

namespace {

wchar_t FoldAscii(wchar_t c)
{
    // Only ASCII lower-case letters move, by the 32 between 'a' and 'A'; every other character,
    // non-ASCII included, stays as is.
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
}

// Member and parameter names are ASCII: compared without regard to ASCII case.
bool SameName(std::wstring_view a, const wchar_t* b)
{
    // Fails at the first mismatch or when b ends early; after the loop b must end too, so "Name"
    // matches "NAME" but not "NAMES".
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == 0 || FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return b[i] == 0;
}

}  // namespace

MemberTable::MemberTable(std::vector<Member> members) : m_members(std::move(members))
{
    // Small ids are found by index; where two members share an id the first one counts.
    for (size_t i = 0; i < m_members.size(); ++i) {
        const VxDispId id = m_members[i].id;
        if (id < 0 || id >= kIndexedIds) {
            continue;
        }
        // The index grows only to the largest small id seen, with gaps of -1 meaning no member;
        // ids 0 and 3 at positions 0 and 1 give [0, -1, -1, 1].
        if (m_byId.size() <= size_t(id)) {
            m_byId.resize(size_t(id) + 1, -1);
        }
        if (m_byId[size_t(id)] < 0) {
            m_byId[size_t(id)] = static_cast<int16_t>(i);
        }
    }
}

const Member* MemberTable::FindById(VxDispId id) const
{
    if (id >= 0 && id < kIndexedIds) {
        // Small ids past the index end or marked -1 have no member, so no scan is needed for them.
        const int16_t i = size_t(id) < m_byId.size() ? m_byId[size_t(id)] : int16_t(-1);
        return i < 0 ? nullptr : &m_members[size_t(i)];
    }
    // Negative and large ids are scanned, returning the first match as the index does.
    for (const Member& m : m_members) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

const Member* MemberTable::FindByName(std::wstring_view name) const
{
    for (const Member& m : m_members) {
        if (SameName(name, m.name)) {
            return &m;
        }
    }
    return nullptr;
}

VxHResult CallContext::Refuse(const std::wstring& description) const
{
    // Without an exception-info block the caller still gets VX_DISP_E_EXCEPTION, just with no
    // description.
    if (excepInfo) {
        excepInfo->scode = VX_XL_E_1004;
        excepInfo->source = L"Microsoft Excel";
        excepInfo->description = description;
    }
    return VX_DISP_E_EXCEPTION;
}

VxHResult ServerObject::GetIDsOfNames(const std::wstring* names, unsigned count, VxDispId* ids)
{
    if (!names || !ids || count == 0) {
        return VX_E_INVALIDARG;
    }
    // All ids start unknown so unmatched names report VX_DISPID_UNKNOWN, even when the member name
    // itself fails.
    for (unsigned i = 0; i < count; ++i) {
        ids[i] = VX_DISPID_UNKNOWN;
    }
    const Member* member = Members().FindByName(names[0]);
    if (!member) {
        return VX_DISP_E_UNKNOWNNAME;
    }
    ids[0] = member->id;
    VxHResult hr = VX_S_OK;
    // Later names are that member's parameter names, each becoming its parameter position; any
    // unmatched one makes the result VX_DISP_E_UNKNOWNNAME while the rest are still filled.
    for (unsigned i = 1; i < count; ++i) {
        for (size_t p = 0; p < member->params.size(); ++p) {
            if (SameName(names[i], member->params[p])) {
                ids[i] = static_cast<VxDispId>(p);
                break;
            }
        }
        if (ids[i] == VX_DISPID_UNKNOWN) {
            hr = VX_DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

VxHResult ServerObject::Invoke(VxDispId memberId, uint16_t flags, const VxDispParams& params, VxVariant* result,
                               VxExcepInfo* excepInfo)
{
    try {
        if (result) {
            // Clearing first means every early return leaves the result empty.
            result->Clear();
        }
        if (IsDisconnected()) {
            return VX_RPC_E_DISCONNECTED;
        }
        if (params.cArgs > 0 && !params.rgvarg) {
            return VX_E_INVALIDARG;
        }
        if (params.cNamedArgs > params.cArgs || (params.cNamedArgs > 0 && !params.rgdispidNamedArgs)) {
            return VX_E_INVALIDARG;
        }
        const Member* member = Members().FindById(memberId);
        if (!member) {
            return VX_DISP_E_MEMBERNOTFOUND;
        }

        Args args;
        unsigned kind = 0;
        unsigned first = 0;  // first rgvarg entry that is not the put value
        if (flags & (VX_DISPATCH_PROPERTYPUT | VX_DISPATCH_PROPERTYPUTREF)) {
            if (!(member->kinds & kPut)) {
                return VX_DISP_E_MEMBERNOTFOUND;
            }
            // The put value must be the first named argument, tagged VX_DISPID_PROPERTYPUT, at
            // rgvarg[0]; first then makes both argument loops skip it.
            if (params.cNamedArgs < 1 || params.rgdispidNamedArgs[0] != VX_DISPID_PROPERTYPUT) {
                return VX_DISP_E_PARAMNOTOPTIONAL;
            }
            kind = kPut;
            args.m_putValue = &params.rgvarg[0];
            first = 1;
        } else if (flags & (VX_DISPATCH_METHOD | VX_DISPATCH_PROPERTYGET)) {
            // A member that is both method and getter is called as a method whichever flag came.
            if (member->kinds & kMethod) {
                kind = kMethod;
            } else if (member->kinds & kGet) {
                kind = kGet;
            } else {
                return VX_DISP_E_MEMBERNOTFOUND;
            }
        } else {
            return VX_E_INVALIDARG;
        }

        size_t slots = member->params.size();
        if (slots > Args::kMaxParams) {
            return VX_E_FAIL;
        }
        args.m_count = slots;
        // A null slot means the argument was not given.
        std::fill_n(args.m_values, slots, nullptr);
        // Named arguments.
        for (unsigned i = first; i < params.cNamedArgs; ++i) {
            VxDispId id = params.rgdispidNamedArgs[i];
            if (id < 0 || static_cast<size_t>(id) >= slots) {
                return VX_DISP_E_PARAMNOTFOUND;
            }
            // A missing variant leaves its slot null, like an omitted argument.
            if (!params.rgvarg[i].IsMissing()) {
                args.m_values[id] = &params.rgvarg[i];
            }
        }
        // Positional arguments, stored last first.
        unsigned positional = params.cArgs - std::max(params.cNamedArgs, first);
        if (positional > slots) {
            return VX_DISP_E_BADPARAMCOUNT;
        }
        for (unsigned p = 0; p < positional; ++p) {
            const VxVariant& v = params.rgvarg[params.cArgs - 1 - p];
            if (args.m_values[p]) {
                return VX_DISP_E_BADPARAMCOUNT;  // given by position and by name
            }
            if (!v.IsMissing()) {
                args.m_values[p] = &v;
            }
        }

        CallContext ctx{excepInfo};
        // The result goes straight where the caller wants it; a failed call leaves it empty.
        VxVariant unused;
        VxHResult hr = Call(*member, kind, args, result ? *result : unused, ctx);
        if (VxFailed(hr) && result) {
            result->Clear();
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return VX_E_OUTOFMEMORY;
    } catch (...) {
        return VX_E_FAIL;
    }
}

// Each helper returns whatever the variant's own conversion reports.
bool ArgLong(const VxVariant& v, int32_t& out)
{
    return v.ToLong(out);
}

bool ArgDouble(const VxVariant& v, double& out)
{
    return v.ToDouble(out);
}

bool ArgBool(const VxVariant& v, bool& out)
{
    return v.ToBool(out);
}

bool ArgText(const VxVariant& v, std::wstring& out)
{
    return v.ToText(out);
}

}  // namespace vxserver
