#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GQueuedRenderable.h>

#include <Orvell/CReferenced.h>

#include <cstdint>

namespace kbe {

class CCamera;

/// The pool kinds a scene pass keeps, one pool and one renderer of each, made on first use.
enum EnRenderPoolID : std::int32_t
{
    /// CRenderQueue, drawn by CRenderQueueRenderer.
    RENDER_POOL_QUEUE = 0,
    /// The double-buffered queue a prepare worker fills while the frame thread draws.
    RENDER_POOL_MULTI_THREAD = 1,
    /// The pool over actor octrees.
    RENDER_POOL_GROUPED = 2,
    /// CRenderTreePool, drawn by CRenderTreeRender: states sorted into a tree.
    RENDER_POOL_TREE = 3
};

/// A frame's collection of the renderables found visible, filed by render group
/// (EnRenderableGroupID 0 to 9). Culling fills it through AddRenderable, Sort orders it for
/// the camera, and a render pool renderer hands its entries out group by group; the pool
/// kinds decide how they keep, order and hand out their entries.
///
/// Reference counted. One thread fills a pool at a time: cull workers fill pools of their
/// own, which the frame thread merges.
class BRANNICK_API CRenderPool : public CReferenced
{
public:
    /// The group holds no entry.
    virtual bool IsEmpty(unsigned int group) const = 0;
    /// No group holds an entry.
    virtual bool IsEmpty() const = 0;
    /// Files one entry in a group (0 to 9).
    virtual void AddRenderable(unsigned int group, QueuedRenderable& entry) = 0;
    /// Lets a group prepare its entries for the camera.
    virtual void InitRenderables(unsigned int group, const CCamera* camera) = 0;
    virtual int GetRenderableCount(unsigned int group) const = 0;
    virtual int GetRenderableCount() const = 0;
    virtual const QueuedRenderable& GetRenderable(unsigned int group, unsigned int index) const = 0;
    /// Empties every group.
    virtual void Clear() = 0;
    /// Orders every group for the camera.
    virtual void Sort(const CCamera* camera) = 0;
    virtual std::uint64_t GetManageredMemBytes() const = 0;
    /// Told by the scene pass that the frame ended; the plain pools have nothing to do.
    virtual void OnFrameEnd(bool) { }

    /// The frame the pool was filled for: the chain's traversal number of the time.
    std::uint32_t GetCurrentFrameStamp() const { return m_frameStamp; }
    void SetCurrentFrameStamp(std::uint32_t stamp) { m_frameStamp = stamp; }

private:
    std::uint32_t m_frameStamp = 0;
};

} // namespace kbe
