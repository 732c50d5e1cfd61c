// A raw deflate decoder of our own, for damaged streams. Unlike a library inflater it can be stopped
// between any two symbols, its state saved and restored, and it can start at any bit with a window
// that is partly or wholly unknown: an output byte is known when it is a literal or a copy of known
// bytes, and a copy of unknown bytes gives unknown bytes (written as kUnknownByte, which no XML text
// holds). The whole output stays in one buffer that the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CInflateDecoder {
public:
    static constexpr unsigned char kUnknownByte = 0x01;
    static constexpr std::size_t kWindow = 32768;

    enum class EStatus {
        Running,   // stopped at the output bound, more to come
        StreamEnd, // the last block ended
        Error,     // the data is not deflate here
        InputEnd,  // the data ends inside the stream
    };

    // Decoding tables of one Huffman-coded block (shared by saved states).
    struct CTables;

    // Where decoding stands, between two symbols (or before a block header).
    struct CState {
        uint64_t m_nBit = 0;        // the next bit to read
        uint64_t m_nOut = 0;        // output bytes so far
        bool m_bInBlock = false;    // inside a block (else before a block header)
        bool m_bLastBlock = false;  // the block being decoded is the last one
        uint32_t m_nStoredLeft = 0; // bytes left of a stored block
        bool m_bStored = false;
        std::shared_ptr<const CTables> m_pTables; // the codes of a Huffman-coded block
    };

    // pData stays owned by the caller and may change between calls (a bit tried flipped).
    CInflateDecoder(const unsigned char* pData, std::size_t nSize);

    // Starts at a block header at nBit. Output goes on at the end of out; copies reaching before
    // nKnownFrom (an index in out) give unknown bytes, and copies reaching before the start of out
    // are unknown when bUnknownBefore, an error otherwise.
    void Start(uint64_t nBit, std::vector<unsigned char>& out, uint64_t nKnownFrom, bool bUnknownBefore);
    // Starts inside a Huffman-coded block at nBit with the given codes.
    void StartInBlock(uint64_t nBit, std::shared_ptr<const CTables> pTables, bool bLastBlock,
                      std::vector<unsigned char>& out, uint64_t nKnownFrom, bool bUnknownBefore);

    // Decodes until out holds nUntil bytes, the stream ends, or the data stops being deflate.
    // pOnSymbol, when set, is called before each symbol (and each block header) with the state.
    EStatus Run(std::vector<unsigned char>& out, uint64_t nUntil, void (*pOnSymbol)(void*, const CState&) = nullptr,
                void* pContext = nullptr);

    const CState& State() const { return m_state; }
    // Goes back to a saved state; out is cut to the state's length.
    void Restore(const CState& state, std::vector<unsigned char>& out);
    uint64_t KnownFrom() const { return m_nKnownFrom; }

    // The codes of the dynamic or fixed block whose header begins at nBit, and the bit after the
    // header; nullptr when the header is not sound.
    static std::shared_ptr<const CTables> ReadHeader(const unsigned char* pData, std::size_t nSize, uint64_t nBit,
                                                     uint64_t& nAfter, bool& bLast);

private:
    bool Get(unsigned nCount, uint32_t& v);
    EStatus Header(std::vector<unsigned char>& out);

    const unsigned char* m_p;
    std::size_t m_nSize;
    uint64_t m_nBits;
    CState m_state;
    uint64_t m_nKnownFrom = 0;
    bool m_bUnknownBefore = false;
};
