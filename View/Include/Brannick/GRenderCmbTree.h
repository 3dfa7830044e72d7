#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

namespace kbe {

class CSceneNode;

/// The tree of combine packages and of the nodes that combining leaves apart, which the scene
/// pass culls instead of the scene root when the cull-scene optimisation is on. Reference
/// counted; its manager holds it. Frame thread.
class BRANNICK_API CRenderCmbTree : public CReferenced
{
public:
    /// Drops the node from the tree; whether it was there.
    virtual bool RemoveChild(CSceneNode* node) = 0;
};

} // namespace kbe
