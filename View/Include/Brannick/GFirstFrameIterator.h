#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GQueuedRenderable.h>

#include <Orvell/CReferenced.h>

namespace kbe {

class CCamera;
class CFirstFrameIndex;

/// The base of the readers of a scene's first-frame index: once per frame its owner calls
/// Init for the camera, then takes the renderables one by one until NextRenderable answers
/// null. So far Init does nothing of its own; the scene subsystem makes it restart and
/// release the index's rebuild thread, and derives the readers.
///
/// Reference counted. The index is not owned; its scene holds it. Frame thread.
class BRANNICK_API CFirstFrameIterator : public CReferenced
{
public:
    virtual void Init(const CCamera*) {}
    virtual void Rewind() = 0;
    virtual void Clear() = 0;
    /// The next renderable, or null once all have been handed out.
    virtual QueuedRenderable* NextRenderable() = 0;
    virtual int GetRenderableCount() = 0;

    void SetIndex(CFirstFrameIndex* index) { m_index = index; }
    CFirstFrameIndex* GetIndex() const { return m_index; }

private:
    CFirstFrameIndex* m_index = nullptr;
};

} // namespace kbe
