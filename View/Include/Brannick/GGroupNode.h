#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <deque>

namespace kbe {

/// The common base of every node that has children (groups, octree cells, the node kinds of
/// other subsystems); it only declares the child operations, which do nothing here.
class BRANNICK_API CGroupNodeBase : public CSceneNode
{
public:
    bool IsGroupNode() const override { return true; }
    bool IsOverlayNode() const override { return false; }
    CStateSet* GetNodeStateSet() const override { return nullptr; }
    CStateSet* GetOrCreateNodeStateSet() override { return nullptr; }

    /// Whether the child was taken.
    virtual bool AddChild(CSceneNode* child);
    /// Whether it was a child.
    virtual bool RemoveChild(CSceneNode* child);
    virtual void Clear();
    virtual std::uint32_t NumChildren() const;
    /// Null past the end.
    virtual CSceneNode* GetChild(std::uint32_t index) const;
    /// The first descendant, depth first, whose tag has the id or the pointer; the group
    /// itself is not compared.
    virtual CSceneNode* GetChildRecursivelyById(std::int64_t id) const;
    virtual CSceneNode* GetChildRecursivelyByTagPointer(void* pointer) const;

protected:
    CGroupNodeBase() = default;
    CGroupNodeBase(const CGroupNodeBase&) = default;
    CGroupNodeBase& operator=(const CGroupNodeBase&) = default;
    ~CGroupNodeBase() override = default;

    void ComputeBoundingBox() override { }
};

/// The ordinary group: an ordered list of children that it keeps linked to itself and to its
/// scene and hands to its spatial index; it passes visibility, priority, scene and transform
/// changes down, and its box is the union of its visible children's boxes.
///
/// Holds one reference on each child; each child points back to it as its parent. A group
/// never becomes its own descendant. Changed by the scene's owner thread under the scene lock.
class BRANNICK_API CGroupNode : public CGroupNodeBase
{
public:
    CGroupNode() = default;
    /// The copy holds a further reference on each child; each child's parent stays the group
    /// copied from.
    CGroupNode(const CGroupNode& other) = default;
    /// Takes the other's children as the copy does; former children of its own that are not
    /// among them are unlinked as Clear() unlinks them.
    CGroupNode& operator=(const CGroupNode& other);

    void AcceptVisitor(CNodeVisitor* visitor) override;
    /// Every child accepts the visitor, in child order.
    void Traverse(CNodeVisitor* visitor) override;
    /// Also every child's DirtyTransform(false), so only the group itself sends SNE_TRANSFORM_CHANGED.
    void DirtyTransform(bool notify) override;
    /// Also every child's.
    void SetScene(CScene* scene) override;
    bool IsSpatialIndexable() const override { return false; }
    /// Also every child's, whether or not the group's own switch changed.
    void SetVisible(bool visible) override;
    /// Every child's; the group keeps none.
    void SetPriority(int priority) override;
    /// The union over every child, hidden ones included; the group's own box stays as it is.
    CBox3<float> GetAllBoundingBoxWithInvisible() override;
    std::uint64_t GetManageredMemBytes() const override;

    /// Appends the child (moving it from its former parent, if any) and hands it to the
    /// group's spatial index. False for null. Throws CErrorException when the child is the
    /// group itself or one of its ancestors: the hierarchy stays a tree.
    bool AddChild(CSceneNode* child) override;
    bool RemoveChild(CSceneNode* child) override;
    /// Removes every child with one SNE_ALL_REMOVED and no SNE_REMOVED. A child whose parent is
    /// another group (a copy's child) is released but left linked to that group.
    void Clear() override;
    std::uint32_t NumChildren() const override { return static_cast<std::uint32_t>(m_children.size()); }
    CSceneNode* GetChild(std::uint32_t index) const override;
    CSceneNode* GetChildRecursivelyById(std::int64_t id) const override;
    CSceneNode* GetChildRecursivelyByTagPointer(void* pointer) const override;

    /// Sets the spatial-index field of the group and of everything below it; the index itself
    /// is not told.
    void SetSpatialIndexRecursively(CSpatialIndex* index);
    /// Gives the group and everything below it the tag.
    void SetTagRecursively(const GObjTag& tag);

protected:
    /// Clear(): every child is unlinked, removed from its spatial index and released.
    ~CGroupNode() override;

    void ComputeBoundingBox() override;

    std::deque<CRefPtr<CSceneNode>> m_children;
};

} // namespace kbe
