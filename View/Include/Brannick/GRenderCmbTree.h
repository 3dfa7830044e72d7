#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <functional>
#include <set>

namespace kbe {

class CRenderable;
class CRenderCmbPackage;
class CSceneNode;

/// Scene nodes held by address; looked up by a plain pointer, so that a look-up never takes a
/// reference (on a node in its destructor, that would delete it again).
using CRenderCmbNodeSet = std::set<CRefPtr<CSceneNode>, std::less<>>;

/// The root of a combine tree: it refers to its children without becoming their parent, so
/// they keep their place, transform and scene in the scene graph. A visitor sees it as a group
/// whose children are those of its set. Counted by its tree.
class BRANNICK_API CRenderCmbNode : public CGroupNode
{
public:
    /// Holds a reference; false for null. A child already held stays once.
    bool AddChild(CSceneNode* child) override;
    /// Whether it was a child.
    bool RemoveChild(CSceneNode* child) override;
    void Clear() override;
    std::uint32_t NumChildren() const override { return std::uint32_t(m_childSet.size()); }
    /// Every child, in address order, accepts the visitor.
    void Traverse(CNodeVisitor* visitor) override;

protected:
    /// The union of the visible children's valid boxes.
    void ComputeBoundingBox() override;

private:
    CRenderCmbNodeSet m_childSet;
};

/// The octree holding one visual node per placed combine package, so that the scene pass
/// culls packages cell by cell. It is the parent of those nodes; adding and removing a child
/// file it in and take it out of its own octree.
class BRANNICK_API CRenderCmbOctTreeSceneNode : public COcttreeSceneNode
{ };

/// The tree of combine packages and of the nodes that combining leaves apart (unsupported
/// nodes, nodes of renderables drawn on their own again). The scene pass culls its root
/// instead of the scene root while the cull-scene optimisation is in effect, and culls its
/// package node beside the scene root otherwise, so that combined geometry is drawn either way.
///
/// Filled through requests that BuildRenderCmbTree turns into children; the manager empties
/// the requests after every frame step. Reference counted; its manager holds it. The
/// renderable and package requests are not counted: a renderable that is destroyed leaves
/// them (CRenderable's destructor). Frame thread.
class BRANNICK_API CRenderCmbTree : public CReferenced
{
public:
    CRenderCmbTree();

    CGroupNode* GetRootNode() const { return m_root.get(); }
    /// The group of the packages' visual nodes; null before the first package was placed.
    CGroupNode* GetPackageNode() const { return m_packageNode.get(); }
    bool AddChild(CSceneNode* node) { return m_root->AddChild(node); }
    bool RemoveChild(CSceneNode* node) { return m_root->RemoveChild(node); }

    /// A node whose content is not combined is drawn from the root (counted while requested).
    void RequestUnsupportNode(CSceneNode* node) { m_unsupportedRequests.insert(node); }
    void UnRequestUnsupportNode(CSceneNode* node);
    /// A renderable drawn apart from the packages gets its node into the root.
    void RequestUnpackRenderable(CRenderable* renderable) { m_unpackRequests.insert(renderable); }
    void UnrequestUnpackRenderable(CRenderable* renderable) { m_unpackRequests.erase(renderable); }
    /// A new or changed package is placed at the next build.
    void RequestRenderCmbPackage(CRenderCmbPackage* package) { m_packageRequests.insert(package); }
    void UnRequestRenderCmbPackage(CRenderCmbPackage* package) { m_packageRequests.erase(package); }
    /// Gives the package a visual node of its own under the package node, which is created
    /// first when missing; false for null. A package that has a node in the tree keeps it.
    bool AddRenderCmbPackage(CRenderCmbPackage* package);
    /// Takes the package's visual node out of the tree; whether it was there.
    bool RemoveRenderCmbPackage(CRenderCmbPackage* package);
    /// Turns the requests into children: unsupported nodes, then the nodes of unpacked
    /// renderables, then the packages (the members' nodes of a package drawn apart).
    void BuildRenderCmbTree();
    /// Empties the three request sets.
    void EmptyContainer();
    /// A renderable (or package) being destroyed leaves every request set.
    void ForgetRenderable(CRenderable* renderable);
    /// EmptyContainer, every child of the root released, the package node released.
    void Clear();

protected:
    ~CRenderCmbTree() override;

private:
    void AddNodeSet(const CRenderCmbNodeSet& nodes);
    void AddRenderableSet(const std::set<CRenderable*>& renderables);

    CRefPtr<CRenderCmbNode> m_root;
    CRefPtr<CRenderCmbOctTreeSceneNode> m_packageNode;
    CRenderCmbNodeSet m_unsupportedRequests;
    std::set<CRenderable*> m_unpackRequests;
    std::set<CRenderCmbPackage*> m_packageRequests;
};

} // namespace kbe
