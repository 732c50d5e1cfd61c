// Fuzzes our own inflater and the bit repair on top of it. The first byte chooses how: decode the
// rest from a bit offset (with an unknown window) and check that a saved state decodes the same
// again, or run the repair on a stream of a small worksheet damaged by the fuzzer's bytes.
#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "package_engine/salvage/CDeflateRepair.h"
#include "package_engine/salvage/CInflateDecoder.h"
#include "tests/package_engine/RawDeflate.h"

namespace {

const std::string& SheetText()
{
    static const std::string text = [] {
        std::string t = "<worksheet><sheetData>";
        for (int r = 1; r <= 150; ++r)
            t += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                 std::to_string(r * 37 % 1000) + "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" +
                 std::to_string(r % 9) + "</v></c></row>";
        return t + "</sheetData></worksheet>";
    }();
    return text;
}

const std::string& SheetStream()
{
    static const std::string stream = vxtest::RawDeflate(SheetText());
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
    // The repair on a real stream that the input damages: XORed in at an offset, or (mode bit 2)
    // moved: the input's bytes put in at that offset, or as many bytes taken out there, or the CR
    // of each CR LF taken out, with the edits the record would ask for.
    std::vector<unsigned char> stream(SheetStream().begin(), SheetStream().end());
    const std::size_t nAt = (static_cast<std::size_t>(data[0]) * 131) % stream.size();
    CDeflateRepair::CEdits edits;
    if ((mode & 4) == 0) {
        for (std::size_t i = 1; i < size && nAt + i - 1 < stream.size(); ++i)
            stream[nAt + i - 1] ^= data[i];
    } else {
        const std::size_t nRun = std::min<std::size_t>(size - 1, 64);
        const std::size_t nBefore = stream.size();
        if ((mode & 24) == 0)
            stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(nAt), data + 1, data + 1 + nRun);
        else if ((mode & 24) == 8)
            stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(nAt),
                         stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), nAt + nRun)));
        else
            for (std::size_t i = stream.size(); i-- > 1;)
                if (stream[i] == '\n' && stream[i - 1] == '\r')
                    stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(i - 1));
        if (stream.size() > nBefore)
            edits.m_arrRemove.push_back(static_cast<uint32_t>(stream.size() - nBefore));
        else
            edits.m_nMissingCr = static_cast<uint32_t>(nBefore - stream.size());
        // Bytes taken out at one place, as the record shows them (decoding goes on past them).
        if (stream.size() < nBefore && nBefore - stream.size() <= 64)
            edits.m_nMissing = static_cast<uint32_t>(nBefore - stream.size());
        if ((mode & 32) != 0)
            edits.m_arrRemove.push_back(data[0] % 65);
        edits.m_bRecord = (mode & 64) != 0;
        edits.m_nCrc = 0x12345678u;
        edits.m_nSize = (mode & 128) != 0 ? SheetText().size() : 9000;
    }
    uint64_t nWork = 1u << 20;
    const std::size_t nSize = stream.size();
    const CDeflateRepair::CResult r = CDeflateRepair::Repair(stream, 1u << 20, nWork, edits);
    if (r.m_text.size() > (1u << 20) + 258 || (r.m_bEnded && r.m_nConsumed > stream.size()) ||
        static_cast<int64_t>(nSize) - r.m_nShift != static_cast<int64_t>(stream.size()))
        std::abort();
    return 0;
}
