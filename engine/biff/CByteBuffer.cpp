/*
 * Keeps the body plus two zero bytes in the 24-byte inline array or on the heap, chosen only by
 * m_nSize, so copying, moving and freeing all test m_nSize against kInline to know which union
 * member is live. Readers bounds-check against the payload length.
 */
#include "engine/biff/CByteBuffer.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "engine/biff/CExcelUTF16LE.h"

CByteBuffer::CByteBuffer(const uint8_t* pData, uint32_t n)
{
    Assign(pData, n);
}

CByteBuffer::CByteBuffer(const CByteBuffer& other)
{
    // Passes the payload length; Assign adds the two zero bytes again.
    if (other.m_nSize != 0)
        Assign(other.Block(), other.m_nSize - 2);
}

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept
{
    TakeFrom(other);
}

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other)
{
    if (this == &other)
        return *this;
    if (other.m_nSize == 0)
        Clear();
    else
        Assign(other.Block(), other.m_nSize - 2);
    return *this;
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept
{
    if (this != &other) {
        Release();
        TakeFrom(other);
    }
    return *this;
}

CByteBuffer::~CByteBuffer()
{
    Release();
}

void CByteBuffer::Release()
{
    if (m_nSize > kInline)
        delete[] m_pHeap;
    m_nSize = 0;
}

void CByteBuffer::TakeFrom(CByteBuffer& other) noexcept
{
    m_nSize = other.m_nSize;
    // A heap block is taken over by pointer and inline bytes are copied; zeroing other's size
    // stops its destructor from freeing the block.
    if (m_nSize > kInline)
        m_pHeap = other.m_pHeap;
    else if (m_nSize != 0)
        std::memcpy(m_inline, other.m_inline, m_nSize);
    other.m_nSize = 0;
}

void CByteBuffer::Assign(const uint8_t* pData, uint32_t n)
{
    // Build the new block first: pData may point into the current one.
    if (n > UINT32_MAX - 2)
        throw std::length_error("record body too long");
    // For example, n = 22 gives 24 bytes and stays inline, while n = 23 gives 25 and goes to the
    // heap.
    const uint32_t nSize = n + 2;
    if (nSize <= kInline) {
        // Zero-filled, so the trailing zeros and a null pData both need no extra step.
        uint8_t block[kInline] = {};
        if (n != 0 && pData != nullptr)
            std::memcpy(block, pData, n);
        Release();
        std::memcpy(m_inline, block, nSize);
        m_nSize = nSize;
        return;
    }
    auto* pBlock = new uint8_t[nSize];
    if (n != 0 && pData != nullptr)
        std::memcpy(pBlock, pData, n);
    else
        std::memset(pBlock, 0, n);
    pBlock[n] = 0;
    pBlock[n + 1] = 0;
    Release();
    m_pHeap = pBlock;
    m_nSize = nSize;
}

void CByteBuffer::Clear()
{
    Release();
}

uint8_t CByteBuffer::GetU8(uint32_t nOffset) const
{
    // Widening to 64 bits keeps nOffset + 1 from wrapping when nOffset is near UINT32_MAX.
    return static_cast<uint64_t>(nOffset) + 1 <= GetPayloadSize() ? Block()[nOffset] : 0;
}

uint16_t CByteBuffer::GetU16(uint32_t nOffset) const
{
    if (static_cast<uint64_t>(nOffset) + 2 > GetPayloadSize())
        return 0;
    return static_cast<uint16_t>(Block()[nOffset] | (Block()[nOffset + 1] << 8));
}

uint32_t CByteBuffer::GetU32(uint32_t nOffset) const
{
    if (static_cast<uint64_t>(nOffset) + 4 > GetPayloadSize())
        return 0;
    const uint8_t* p = Block() + nOffset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

double CByteBuffer::GetDouble(uint32_t nOffset) const
{
    if (static_cast<uint64_t>(nOffset) + 8 > GetPayloadSize())
        return 0.0;
    uint64_t bits = 0;
    // Builds the value from the highest byte down: bytes 00 00 00 00 00 00 F0 3F give
    // 0x3FF0000000000000, which is 1.0.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | Block()[nOffset + static_cast<uint32_t>(i)];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::wstring CByteBuffer::GetString(uint32_t nOffset, int nCountWidth) const
{
    if (nOffset >= GetPayloadSize())
        return std::wstring();
    // The string reader gets the rest of the block, the two zero bytes included.
    CExcelUTF16LE reader(Block() + nOffset, GetSize() - nOffset, nCountWidth);
    return reader.GetString();
}
