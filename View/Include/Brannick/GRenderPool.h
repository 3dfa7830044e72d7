#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GQueuedRenderable.h>

#include <Orvell/CReferenced.h>

namespace kbe {

/// A frame's collection of the renderables found visible, filed by render group
/// (EnRenderableGroupID 0 to 9). Culling fills it through AddRenderable; the pool kinds
/// decide how they keep, order and hand out their entries.
///
/// Reference counted. One thread fills a pool at a time: cull workers fill pools of their
/// own, which the frame thread merges.
class BRANNICK_API CRenderPool : public CReferenced
{
public:
    /// Files one entry in a group (0 to 9).
    virtual void AddRenderable(unsigned int group, QueuedRenderable& entry) = 0;
};

} // namespace kbe
