/*
 * Counts references atomically and deletes the object on the Unref that brings the count to 0.
 */
#include <Orvell/CReferenced.h>

namespace kbe {

int CReferenced::Ref() const noexcept
{
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int CReferenced::Unref() const noexcept
{
    // Acquire-release ordering makes what other holders wrote before their release visible to the
    // thread that deletes.
    const int count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    // Uses the local count because the object may be gone by now.
    return count;
}

int CReferenced::UnrefNoDelete() const noexcept
{
    return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

CReferenced::~CReferenced() = default;

} // namespace kbe
