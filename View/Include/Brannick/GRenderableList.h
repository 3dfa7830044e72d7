#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace kbe {

class CRenderable;

/// A visual node's renderables, in order, each held by a reference. Nearly every node holds
/// one: that one lives in the list itself, and only a second one moves them all to a heap
/// vector (kept from then on), so that a million single-renderable nodes make no million
/// heap blocks. Entries are never null. Contiguous: iterators are pointers.
class BRANNICK_API CRenderableList
{
public:
    using value_type = CRefPtr<CRenderable>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    CRenderableList() noexcept;
    CRenderableList(const CRenderableList& other);
    CRenderableList(CRenderableList&& other) noexcept;
    CRenderableList& operator=(const CRenderableList& other);
    CRenderableList& operator=(CRenderableList&& other) noexcept;
    ~CRenderableList();

    iterator begin() noexcept { return m_many ? m_many->data() : &m_one; }
    iterator end() noexcept { return begin() + size(); }
    const_iterator begin() const noexcept { return m_many ? m_many->data() : &m_one; }
    const_iterator end() const noexcept { return begin() + size(); }

    std::size_t size() const noexcept { return m_many ? m_many->size() : (m_one ? 1 : 0); }
    bool empty() const noexcept { return size() == 0; }
    value_type& operator[](std::size_t index) noexcept { return begin()[index]; }
    const value_type& operator[](std::size_t index) const noexcept { return begin()[index]; }
    const value_type& front() const noexcept { return *begin(); }

    /// Appends a renderable, which must not be null.
    void push_back(CRenderable* renderable);
    void erase(iterator at);
    void clear() noexcept;
    void swap(CRenderableList& other) noexcept;
    /// The heap bytes the list holds beyond itself.
    std::size_t HeapBytes() const noexcept;

private:
    // The one renderable while there is at most one; null once m_many holds them.
    value_type m_one;
    std::unique_ptr<std::vector<value_type>> m_many;
};

} // namespace kbe
