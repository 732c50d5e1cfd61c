// The cell records of a sheet, kept by value in blocks: a sheet of a million cells takes a
// few dozen blocks instead of a heap object per cell, and is read and freed in one pass.
// Records never move once added (blocks are not reallocated), so a pointer to one stays
// valid as long as the list holds it. The blocks grow from 16 records to 4,096, so a
// sheet with a handful of cells costs little.
//
// Walk a list with range-for (it gives T*, head to tail) or GetAt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class CTCellList {
public:
    CTCellList() = default;
    CTCellList(const CTCellList&) = delete;
    CTCellList& operator=(const CTCellList&) = delete;
    ~CTCellList() { RemoveAll(); }

    // Constructs a record at the tail from the arguments. Returns it.
    template <class... Args>
    T* Emplace(Args&&... args)
    {
        T* pSlot = NextSlot();
        T* pRecord = ::new (static_cast<void*>(pSlot)) T(std::forward<Args>(args)...);
        ++m_blocks.back().m_nUsed;
        ++m_nCount;
        return pRecord;
    }
    // Appends a copy (or the moved value) of record at the tail. Returns the stored record.
    T* Add(const T& record) { return Emplace(record); }
    T* Add(T&& record) { return Emplace(std::move(record)); }
    // Takes a record made with new: its value moves into the list and the object is
    // deleted. A null pointer is ignored (null returned). Returns the stored record.
    T* Add(T* pRecord)
    {
        if (pRecord == nullptr)
            return nullptr;
        std::unique_ptr<T> owned(pRecord);
        return Emplace(std::move(*owned));
    }

    uint32_t GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    // The record at nIndex counted from the head, or null when nIndex >= count.
    T* GetAt(size_t nIndex) const
    {
        if (nIndex >= m_nCount)
            return nullptr;
        size_t nBlock = 0;
        size_t nOffset = nIndex;
        if (nIndex < kGrowingRecords) {
            // Block k holds kFirst << k records and starts at kFirst * (2^k - 1).
            const size_t nUnits = nIndex / kFirst + 1;
            while ((size_t{2} << nBlock) <= nUnits)
                ++nBlock;
            nOffset = nIndex - kFirst * ((size_t{1} << nBlock) - 1);
        } else {
            nBlock = kGrowingBlocks + (nIndex - kGrowingRecords) / kLargest;
            nOffset = (nIndex - kGrowingRecords) % kLargest;
        }
        return m_blocks[nBlock].m_pRecords + nOffset;
    }
    T* GetHead() const { return m_nCount == 0 ? nullptr : m_blocks.front().m_pRecords; }
    T* GetTail() const { return m_nCount == 0 ? nullptr : m_blocks.back().m_pRecords + (m_blocks.back().m_nUsed - 1); }

    // Destroys every record and frees every block, leaving the list empty.
    void RemoveAll()
    {
        for (Block& block : m_blocks) {
            if constexpr (!std::is_trivially_destructible_v<T>)
                for (uint32_t i = 0; i < block.m_nUsed; ++i)
                    block.m_pRecords[i].~T();
            ::operator delete(static_cast<void*>(block.m_pRecords), std::align_val_t(alignof(T)));
        }
        m_blocks.clear();
        m_nCount = 0;
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T*;
        const_iterator() = default;
        const_iterator(const CTCellList* pList, size_t nBlock) : m_pList(pList), m_nBlock(nBlock) { Settle(); }
        T* operator*() const { return m_p; }
        const_iterator& operator++()
        {
            if (++m_p == m_pEnd) {
                ++m_nBlock;
                Settle();
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator t = *this;
            ++*this;
            return t;
        }
        bool operator==(const const_iterator& o) const { return m_p == o.m_p; }
        bool operator!=(const const_iterator& o) const { return m_p != o.m_p; }

    private:
        // Points at the first record of the current block, skipping empty ones; null past
        // the last.
        void Settle()
        {
            m_p = m_pEnd = nullptr;
            for (; m_pList != nullptr && m_nBlock < m_pList->m_blocks.size(); ++m_nBlock) {
                const Block& block = m_pList->m_blocks[m_nBlock];
                if (block.m_nUsed != 0) {
                    m_p = block.m_pRecords;
                    m_pEnd = block.m_pRecords + block.m_nUsed;
                    return;
                }
            }
        }
        const CTCellList* m_pList = nullptr;
        size_t m_nBlock = 0;
        T* m_p = nullptr;
        T* m_pEnd = nullptr;
    };
    // Range-for over the records (as T*), head to tail.
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(); }

private:
    static constexpr size_t kFirst = 16;
    static constexpr size_t kLargest = 4096;
    // Blocks 0..8 grow from 16 to 4,096 records; every later block holds 4,096.
    static constexpr size_t kGrowingBlocks = 9;
    static constexpr size_t kGrowingRecords = kFirst * ((size_t{1} << kGrowingBlocks) - 1);

    struct Block {
        T* m_pRecords = nullptr;
        uint32_t m_nUsed = 0;
        uint32_t m_nCapacity = 0;
    };

    T* NextSlot()
    {
        if (m_blocks.empty() || m_blocks.back().m_nUsed == m_blocks.back().m_nCapacity) {
            const size_t nBlock = m_blocks.size();
            const size_t nCapacity = nBlock < kGrowingBlocks ? kFirst << nBlock : kLargest;
            m_blocks.reserve(nBlock + 1);
            Block block;
            block.m_pRecords = static_cast<T*>(::operator new(nCapacity * sizeof(T), std::align_val_t(alignof(T))));
            block.m_nCapacity = static_cast<uint32_t>(nCapacity);
            m_blocks.push_back(block);
        }
        return m_blocks.back().m_pRecords + m_blocks.back().m_nUsed;
    }

    std::vector<Block> m_blocks;
    uint32_t m_nCount = 0;
};
