// Raw deflate (no zlib or gzip wrapper) for the package engine's tests and fuzzers, optionally
// with a preset window: the stream may then refer to bytes its reader must already have.
#pragma once

#include <zlib.h>

#include <string>

namespace vxtest {

inline std::string RawDeflate(const std::string& text, int level = 6, const std::string& window = {})
{
    z_stream strm{};
    deflateInit2(&strm, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (!window.empty())
        deflateSetDictionary(&strm, reinterpret_cast<const Bytef*>(window.data()), static_cast<uInt>(window.size()));
    std::string out(deflateBound(&strm, text.size()) + 64, '\0');
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    strm.avail_in = static_cast<uInt>(text.size());
    strm.next_out = reinterpret_cast<Bytef*>(out.data());
    strm.avail_out = static_cast<uInt>(out.size());
    deflate(&strm, Z_FINISH);
    out.resize(strm.total_out);
    deflateEnd(&strm);
    return out;
}

} // namespace vxtest
