#pragma once

#include <Orvell/OrvellExport.h>

#include <atomic>

namespace kbe {

/// Intrusive reference-counted base. A new object starts with a count of 0: the first
/// holder (usually a CRefPtr) takes the first reference. Counts are atomic because cull
/// workers share objects with the frame thread.
class ORVELL_API CReferenced
{
public:
    CReferenced() = default;
    /// A copy is a new object: it starts unreferenced.
    CReferenced(const CReferenced&) noexcept { }
    /// Assignment copies the value, never the count.
    CReferenced& operator=(const CReferenced&) noexcept { return *this; }

    /// Takes one reference; answers the new count.
    virtual int Ref() const noexcept;
    /// Releases one reference and deletes the object when none is left; answers the new count.
    virtual int Unref() const noexcept;
    /// Releases one reference without ever deleting; answers the new count.
    virtual int UnrefNoDelete() const noexcept;
    virtual ~CReferenced();

    int GetRefCount() const noexcept { return m_refCount.load(std::memory_order_acquire); }

private:
    mutable std::atomic<int> m_refCount{0};
};

} // namespace kbe
