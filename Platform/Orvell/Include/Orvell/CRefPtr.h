#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace kbe {

/// Intrusive smart pointer over CReferenced-like objects (anything with Ref/Unref).
/// Assignment references the new object before releasing the old one, so assigning a
/// pointer to the object it already holds (or to one the old object owns) is safe.
template <class T>
class CRefPtr
{
public:
    using element_type = T;

    CRefPtr() noexcept = default;
    CRefPtr(std::nullptr_t) noexcept { }
    CRefPtr(T* p) noexcept : m_ptr(p)
    {
        if (m_ptr)
            m_ptr->Ref();
    }
    CRefPtr(const CRefPtr& other) noexcept : CRefPtr(other.m_ptr) { }
    CRefPtr(CRefPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <class U>
    CRefPtr(const CRefPtr<U>& other) noexcept : CRefPtr(other.get())
    { }
    ~CRefPtr()
    {
        if (m_ptr)
            m_ptr->Unref();
    }

    CRefPtr& operator=(const CRefPtr& other) noexcept
    {
        assign(other.m_ptr);
        return *this;
    }
    CRefPtr& operator=(CRefPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old)
                old->Unref();
        }
        return *this;
    }
    CRefPtr& operator=(T* p) noexcept
    {
        assign(p);
        return *this;
    }
    template <class U>
    CRefPtr& operator=(const CRefPtr<U>& other) noexcept
    {
        assign(other.get());
        return *this;
    }

    T* get() const noexcept { return m_ptr; }
    bool valid() const noexcept { return m_ptr != nullptr; }
    T& operator*() const noexcept { return *m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    operator T*() const noexcept { return m_ptr; }

    /// Drops the reference (deleting the object when it was the last).
    void reset() noexcept { assign(nullptr); }
    /// Gives up the reference without deleting the object, which may be left with a count of
    /// 0: the caller is then responsible for it.
    T* release() noexcept
    {
        T* p = m_ptr;
        m_ptr = nullptr;
        if (p)
            p->UnrefNoDelete();
        return p;
    }
    void swap(CRefPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

private:
    void assign(T* p) noexcept
    {
        if (p == m_ptr)
            return;
        T* old = m_ptr;
        m_ptr = p;
        if (m_ptr)
            m_ptr->Ref();
        if (old)
            old->Unref();
    }

    T* m_ptr = nullptr;
};

template <class T, class U>
bool operator==(const CRefPtr<T>& a, const CRefPtr<U>& b) noexcept
{
    return a.get() == b.get();
}
template <class T>
bool operator==(const CRefPtr<T>& a, std::nullptr_t) noexcept
{
    return a.get() == nullptr;
}

} // namespace kbe

template <class T>
struct std::hash<kbe::CRefPtr<T>>
{
    std::size_t operator()(const kbe::CRefPtr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
