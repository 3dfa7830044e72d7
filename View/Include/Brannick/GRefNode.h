#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>

#include <cstdint>

namespace kbe {

/// Shows a shared visual node (its source) a second time, at a place of its own, without
/// copying its geometry: one reference renderable per renderable of the source. It observes
/// the source and follows its renderables, its box and, by option, its visibility, transform
/// and priority.
///
/// Holds a reference on the source for its lifetime. Its own AddRenderable, RemoveRenderable
/// and RemoveAll do nothing: the mirror changes only with the source. Host thread, as the
/// source's changes are.
class BRANNICK_API CRefVisualNode : public CVisualNode
{
public:
    /// Follows the source's local transform. Throws CErrorException for a null source.
    CRefVisualNode(CVisualNode* source, bool syncVisibility, bool syncPriority);
    /// Keeps the given local transform instead.
    CRefVisualNode(CVisualNode* source, const CMatrix4<float>& transform, bool syncVisibility, bool syncPriority);
    /// Shares the source and the reference renderables, copies the options; the copy does
    /// not observe the source.
    CRefVisualNode(const CRefVisualNode& other);
    CRefVisualNode& operator=(const CRefVisualNode& other);

    CVisualNode* GetSource() const { return m_source.get(); }
    bool IsSyncVisibility() const { return (m_options & RNO_SYNC_VISIBILITY) != 0; }
    bool IsSyncTransform() const { return (m_options & RNO_SYNC_TRANSFORM) != 0; }
    bool IsSyncPriority() const { return (m_options & RNO_SYNC_PRIORITY) != 0; }

    void AcceptVisitor(CNodeVisitor* visitor) override;
    void AddRenderable(CRenderable*) override { }
    void RemoveRenderable(CRenderable*) override { }
    void RemoveAll() override { }
    /// The reaction to the source's events.
    void Update(unsigned int event, void* data) override;
    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// Stops observing the source and releases it.
    ~CRefVisualNode() override;
    /// Ends the following of the source's transform.
    void NotifyRelativeTransformChanged() override;

private:
    CRefVisualNode(CVisualNode* source, const CMatrix4<float>* transform, bool syncVisibility, bool syncPriority);
    /// The source's local matrix, re-based as this node is (not as the source is). Nothing
    /// while the source has no transform.
    void SyncTransform();

    CRefPtr<CVisualNode> m_source;
    std::uint32_t m_options;
};

/// Shows a shared group (its source) under a transform of its own: for every child of the
/// source it holds one reference node of the matching kind (see CAddChildVisitor), so a whole
/// subtree is shown again without copying its geometry. It observes the source and follows
/// its children and, by option, its visibility and transform.
///
/// Holds a reference on the source for its lifetime. Its own AddChild and RemoveChild do
/// nothing and answer true, its Clear does nothing: the mirror changes only with the source.
/// A reference group refuses to mirror a node that would show the reference group inside
/// itself again; such a group placed inside its own source is also held by what it holds, and
/// goes only once the host takes it out again. Host thread, as the source's changes are.
class BRANNICK_API CRefGroupNode : public CGroupNode
{
public:
    /// Follows the source's local transform. Throws CErrorException for a null source.
    CRefGroupNode(CGroupNode* source, bool syncVisibility, bool syncPriority);
    /// Keeps the given local transform instead.
    CRefGroupNode(CGroupNode* source, const CMatrix4<float>& transform, bool syncVisibility, bool syncPriority);
    /// Shares the source and the mirror children, copies the options; the copy does not
    /// observe the source.
    CRefGroupNode(const CRefGroupNode& other);
    CRefGroupNode& operator=(const CRefGroupNode& other);

    CGroupNode* GetSource() const { return m_source.get(); }
    bool IsSyncVisibility() const { return (m_options & RNO_SYNC_VISIBILITY) != 0; }
    bool IsSyncTransform() const { return (m_options & RNO_SYNC_TRANSFORM) != 0; }
    bool IsSyncPriority() const { return (m_options & RNO_SYNC_PRIORITY) != 0; }

    void AcceptVisitor(CNodeVisitor* visitor) override;
    bool AddChild(CSceneNode*) override { return true; }
    bool RemoveChild(CSceneNode*) override { return true; }
    void Clear() override { }
    /// The reaction to the source's events.
    void Update(unsigned int event, void* data) override;
    std::uint64_t GetManageredMemBytes() const override;

    /// The mirroring every reference form of a group shares. Mirrors one source child under
    /// the mirror; with the cycle check, refuses (with a log entry) a child from which the
    /// mirror is reached through children and reference sources, whose mirror would never end.
    static void MirrorChild(CGroupNode* mirror, CSceneNode* child, bool checkCycle, bool syncVisibility,
                            bool syncPriority);
    /// Removes the mirror's child that stands for the removed source child, if any.
    static void UnmirrorChild(CGroupNode* mirror, CSceneNode* removed);

protected:
    /// Stops observing the source and releases it.
    ~CRefGroupNode() override;
    /// Ends the following of the source's transform.
    void NotifyRelativeTransformChanged() override;

private:
    CRefGroupNode(CGroupNode* source, const CMatrix4<float>* transform, bool syncVisibility, bool syncPriority);
    void SyncTransform();

    CRefPtr<CGroupNode> m_source;
    std::uint32_t m_options;
};

} // namespace kbe
