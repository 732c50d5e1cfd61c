// The program's list: an intrusive singly linked list of heap nodes. Every node
// type T carries a public `T* next` link and a virtual destructor; a node
// belongs to at most one list, and the list owns it (deletes it through delete).
// Change a list only through its members: they keep a position index next to
// the links, so GetAt and RemoveTail take constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

template <class T>
class CTList {
public:
    CTList() = default;
    CTList(const CTList&) = delete;
    CTList& operator=(const CTList&) = delete;
    virtual ~CTList() { RemoveAll(); }

    // Links pNode after the tail (or makes it the head) and takes ownership.
    // A null node is ignored. Returns pNode.
    T* Add(T* pNode)
    {
        if (pNode == nullptr)
            return nullptr;
        pNode->next = nullptr;
        if (m_pTail != nullptr)
            m_pTail->next = pNode;
        else
            m_pHead = pNode;
        m_pTail = pNode;
        m_index.push_back(pNode);
        m_nCount = static_cast<uint32_t>(m_index.size());
        return pNode;
    }

    // Room for nCount nodes in all, so that adding up to that many takes no allocation.
    void Reserve(size_t nCount) { m_index.reserve(nCount); }

    // The node at nIndex counted from the head, or null when nIndex >= count.
    T* GetAt(size_t nIndex) const { return nIndex < m_index.size() ? m_index[nIndex] : nullptr; }

    T* GetHead() const { return m_pHead; }
    T* GetTail() const { return m_pTail; }
    uint32_t GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

    // Unlinks the tail and hands it to the caller (null when empty).
    T* RemoveTail()
    {
        if (m_index.empty())
            return nullptr;
        T* pNode = m_index.back();
        m_index.pop_back();
        m_nCount = static_cast<uint32_t>(m_index.size());
        if (m_index.empty()) {
            m_pHead = m_pTail = nullptr;
        } else {
            m_pTail = m_index.back();
            m_pTail->next = nullptr;
        }
        pNode->next = nullptr;
        return pNode;
    }

    // Deletes every node (without recursion), leaving the list empty.
    void RemoveAll()
    {
        std::vector<T*> nodes;
        nodes.swap(m_index);
        m_pHead = m_pTail = nullptr;
        m_nCount = 0;
        for (T* pNode : nodes) {
            pNode->next = nullptr;
            delete pNode;
        }
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T* const&;
        const_iterator() = default;
        explicit const_iterator(T* p) : m_p(p) {}
        T* operator*() const { return m_p; }
        const_iterator& operator++() { m_p = m_p->next; return *this; }
        const_iterator operator++(int) { const_iterator t = *this; m_p = m_p->next; return t; }
        bool operator==(const const_iterator& o) const { return m_p == o.m_p; }
        bool operator!=(const const_iterator& o) const { return m_p != o.m_p; }
    private:
        T* m_p = nullptr;
    };
    // Range-for over the nodes (as T*), head to tail.
    const_iterator begin() const { return const_iterator(m_pHead); }
    const_iterator end() const { return const_iterator(nullptr); }

private:
    T* m_pHead = nullptr;
    T* m_pTail = nullptr;
    uint32_t m_nCount = 0;
    std::vector<T*> m_index;
};
