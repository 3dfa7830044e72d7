#pragma once

// A bounding box computed once, by whoever asks first, and kept until its owner forgets it:
// for geometry that many nodes or cull workers ask for its box, which reading the vertex
// buffers again for every one of them would make slow.

#include <Quillon/CBox3.h>

#include <atomic>
#include <cstdint>

namespace kbe {

/// Any thread may ask: threads that compute the box at the same time find the same box, and
/// one of them keeps it. The owner forgets it, on its own thread, whenever its geometry
/// changes.
class CKeptBox
{
public:
    /// The kept box, else compute(keep): its answer, kept unless it cleared keep (a box it
    /// could not read whole).
    template <class Compute>
    CBox3<float> Get(Compute&& compute) const
    {
        if (m_state.load(std::memory_order_acquire) == KNOWN)
            return m_box;
        bool keep = true;
        const CBox3<float> box = compute(keep);
        EnState unknown = UNKNOWN;
        if (keep && m_state.compare_exchange_strong(unknown, WRITING, std::memory_order_acquire)) {
            m_box = box;
            m_state.store(KNOWN, std::memory_order_release);
        }
        return box;
    }
    void Forget() const { m_state.store(UNKNOWN, std::memory_order_release); }

private:
    // Unknown, being written by the one thread that won it, or known.
    enum EnState : std::uint8_t
    {
        UNKNOWN,
        WRITING,
        KNOWN
    };
    mutable std::atomic<EnState> m_state{UNKNOWN};
    mutable CBox3<float> m_box;
};

} // namespace kbe
