// Fuzzes our own inflater and the bit repair on top of it. The first byte chooses how: decode the
// rest from a bit offset (with an unknown window) and check that a saved state decodes the same
// again, or run the repair on a stream of a small worksheet damaged by the fuzzer's bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "package_engine/salvage/CDeflateRepair.h"
#include "package_engine/salvage/CInflateDecoder.h"

namespace {

std::string Deflated(const std::string& text)
{
    z_stream strm{};
    deflateInit2(&strm, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&strm, text.size()) + 16, '\0');
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    strm.avail_in = static_cast<uInt>(text.size());
    strm.next_out = reinterpret_cast<Bytef*>(out.data());
    strm.avail_out = static_cast<uInt>(out.size());
    deflate(&strm, Z_FINISH);
    out.resize(strm.total_out);
    deflateEnd(&strm);
    return out;
}

const std::string& SheetStream()
{
    static const std::string stream = [] {
        std::string text = "<worksheet><sheetData>";
        for (int r = 1; r <= 150; ++r)
            text += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                    std::to_string(r * 37 % 1000) + "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" +
                    std::to_string(r % 9) + "</v></c></row>";
        return Deflated(text + "</sheetData></worksheet>");
    }();
    return stream;
}

struct CStates {
    std::vector<CInflateDecoder::CState> m_states;
    static void On(void* p, const CInflateDecoder::CState& s)
    {
        auto* self = static_cast<CStates*>(p);
        if (self->m_states.size() < 64 && (self->m_states.empty() || s.m_nBit > self->m_states.back().m_nBit + 97))
            self->m_states.push_back(s);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if ((mode & 1) == 0) {
        // Raw decoding from a bit offset; a saved state must decode to the same text again.
        const uint64_t nBit = data[0] % 8;
        std::vector<unsigned char> out;
        CInflateDecoder dec(data, size);
        dec.Start(nBit, out, 0, (mode & 2) != 0);
        CStates states;
        const CInflateDecoder::EStatus s = dec.Run(out, 1u << 20, CStates::On, &states);
        if (out.size() > (1u << 20) + 258)
            std::abort();
        if (!states.m_states.empty()) {
            const CInflateDecoder::CState& back = states.m_states[states.m_states.size() / 2];
            std::vector<unsigned char> again = out;
            dec.Restore(back, again);
            if (dec.Run(again, 1u << 20) != s || again != out)
                std::abort();
        }
        return 0;
    }
    // The repair on a real stream that the input damages: XORed in at an offset.
    std::vector<unsigned char> stream(SheetStream().begin(), SheetStream().end());
    const std::size_t nAt = (static_cast<std::size_t>(data[0]) * 131) % stream.size();
    for (std::size_t i = 1; i < size && nAt + i - 1 < stream.size(); ++i)
        stream[nAt + i - 1] ^= data[i];
    uint64_t nWork = 1u << 20;
    const CDeflateRepair::CResult r = CDeflateRepair::Repair(stream, 1u << 20, nWork);
    if (r.m_text.size() > (1u << 20) + 258 || (r.m_bEnded && r.m_nConsumed > stream.size()))
        std::abort();
    return 0;
}
