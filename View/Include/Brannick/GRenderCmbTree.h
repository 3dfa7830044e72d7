#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

namespace kbe {

class CGroupNode;
class CRenderable;
class CRenderCmbPackage;
class CSceneNode;

/// The tree of combine packages and of the nodes that combining leaves apart, which the scene
/// pass culls instead of the scene root when the cull-scene optimisation is on. Reference
/// counted; its manager holds it. Frame thread.
class BRANNICK_API CRenderCmbTree : public CReferenced
{
public:
    /// Drops the node from the tree; whether it was there.
    virtual bool RemoveChild(CSceneNode* node) = 0;
    /// The group the scene pass culls instead of the scene root; null while the tree has
    /// built none, and the pass then culls the scene root.
    virtual CGroupNode* GetRootNode() { return nullptr; }

    // The requests that the next build of the tree takes in. The render-combine subsystem
    // gives the tree its request sets; the base keeps none.
    /// A renderable drawn apart from the packages joins (or leaves) the tree.
    virtual void RequestUnpackRenderable(CRenderable*) { }
    virtual void UnrequestUnpackRenderable(CRenderable*) { }
    /// A node combining leaves apart no longer needs its place.
    virtual void UnRequestUnsupportNode(CSceneNode*) { }
    /// A new or changed package joins the tree.
    virtual void RequestRenderCmbPackage(CRenderCmbPackage*) { }
    /// Drops the package from the tree; whether it was there.
    virtual bool RemoveRenderCmbPackage(CRenderCmbPackage*) { return false; }
};

} // namespace kbe
