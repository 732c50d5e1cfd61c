// An owned copy of a record body, always followed by two zero bytes, with
// little-endian readers that answer 0 for anything outside the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CByteBuffer {
public:
    // Empty: no data, size 0.
    CByteBuffer() = default;
    // Copies n bytes (pData may be null when n is 0) and appends two zero bytes.
    CByteBuffer(const uint8_t* pData, uint32_t n);
    CByteBuffer(const CByteBuffer& other);
    CByteBuffer(CByteBuffer&& other) noexcept;
    CByteBuffer& operator=(const CByteBuffer& other);
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;
    virtual ~CByteBuffer();

    // Replaces the content exactly as construction from (pData, n) does.
    void Assign(const uint8_t* pData, uint32_t n);
    // Frees the block: no data, size 0.
    void Clear();

    // Byte at nOffset, or 0 outside the payload.
    uint8_t GetU8(uint32_t nOffset) const;
    // Little-endian 16-bit value at nOffset when nOffset + 2 <= payload length, else 0.
    uint16_t GetU16(uint32_t nOffset) const;
    // Little-endian 32-bit value at nOffset when nOffset + 4 <= payload length, else 0.
    uint32_t GetU32(uint32_t nOffset) const;
    // Little-endian IEEE double at nOffset when nOffset + 8 <= payload length, else 0.0.
    double GetDouble(uint32_t nOffset) const;
    // The BIFF8 unicode string at nOffset (count field of nCountWidth bytes: 1, else 2);
    // empty text when nOffset is not below the payload length.
    std::wstring GetString(uint32_t nOffset, int nCountWidth) const;

    // The block (payload then two zero bytes), or null when empty.
    const uint8_t* GetData() const { return m_nSize == 0 ? nullptr : Block(); }
    // Payload length + 2, or 0 when empty.
    uint32_t GetSize() const { return m_nSize; }
    // Payload length (size - 2), or 0 when empty.
    uint32_t GetPayloadSize() const { return m_nSize >= 2 ? m_nSize - 2 : 0; }
    bool IsEmpty() const { return m_nSize == 0; }

private:
    // Cell records' bodies are a few bytes long: blocks up to this size live in the object.
    static constexpr uint32_t kInline = 24;

    const uint8_t* Block() const { return m_nSize <= kInline ? m_inline : m_pHeap; }
    uint8_t* Block() { return m_nSize <= kInline ? m_inline : m_pHeap; }
    void Release();
    void TakeFrom(CByteBuffer& other) noexcept;

    uint32_t m_nSize = 0;  // the block's size: payload + 2, or 0 when empty
    union {
        uint8_t m_inline[kInline];
        uint8_t* m_pHeap;
    };
};
