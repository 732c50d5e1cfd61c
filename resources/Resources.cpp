/*
 * Looks up embedded PNG bytes by name in a table ended by an entry whose name is null; unknown
 * names give an empty span.
 */
#include "resources/Resources.h"

namespace vx_res {
struct Entry { const char* name; const unsigned char* data; std::size_t size; };
extern const Entry g_entries[];
}

std::span<const unsigned char> VxResourcePng(std::string_view name)
{
    for (const vx_res::Entry* e = vx_res::g_entries; e->name; ++e) {
        if (name == e->name)
            return {e->data, e->size};
    }
    return {};
}
