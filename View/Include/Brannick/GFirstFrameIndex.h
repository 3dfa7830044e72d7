#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

#include <atomic>

namespace kbe {

/// The base of the spatial index a scene rebuilds in the background while it changes, so that
/// a first picture can be drawn from it before the regular cull has run. So far it collects the
/// change bits the rest of the engine raises (1: render state of an indexed renderable
/// changed; 2: the box of an observed node changed); the scene subsystem gives it its status,
/// its observed nodes and its rebuild thread.
///
/// Reference counted; its scene holds it. The bits are read and written atomically: the
/// thread that edits the scene raises them while the rebuild thread reads them.
class BRANNICK_API CFirstFrameIndex : public CReferenced
{
public:
    CFirstFrameIndex() = default;
    CFirstFrameIndex(const CFirstFrameIndex&) = delete;
    CFirstFrameIndex& operator=(const CFirstFrameIndex&) = delete;

    /// Adds the bits to the dirty flag.
    void SetDirty(int bits) { m_dirty.fetch_or(bits, std::memory_order_acq_rel); }
    void ClearDirty() { m_dirty.store(0, std::memory_order_release); }
    int DirtyFlag() const { return m_dirty.load(std::memory_order_acquire); }
    bool IsDirty() const { return DirtyFlag() != 0; }

protected:
    ~CFirstFrameIndex() override = default;

private:
    std::atomic<int> m_dirty{0};
};

} // namespace kbe
