#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>

#include <cstdint>

namespace kbe {

/// What the reference forms of a node share: a node of the base's kind that shows a shared
/// node of the same kind (its source) a second time, at a place of its own, without copying
/// it. It observes the source and follows it; by option its visibility, transform and
/// priority.
///
/// Holds a reference on the source for its lifetime. Host thread, as the source's changes
/// are. The named classes below are the ones hosts use.
template <class Base>
class BRANNICK_API TRefNode : public Base
{
public:
    Base* GetSource() const { return m_source.get(); }
    bool IsSyncVisibility() const { return (m_options & RNO_SYNC_VISIBILITY) != 0; }
    bool IsSyncTransform() const { return (m_options & RNO_SYNC_TRANSFORM) != 0; }
    bool IsSyncPriority() const { return (m_options & RNO_SYNC_PRIORITY) != 0; }

    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// Throws CErrorException for a null source.
    TRefNode(Base* source, bool syncVisibility, bool syncPriority);
    /// Shares the source, copies the options; the copy does not observe the source.
    TRefNode(const TRefNode& other);
    /// A node that took another's value follows no source of its own any more.
    TRefNode& operator=(const TRefNode& other);
    /// Stops observing the source and releases it.
    ~TRefNode() override;

    /// The end of construction: the source's tag, the given local transform or else the
    /// source's (followed from then on), observing the source, and its flags.
    void FollowSource(const CMatrix4<float>* transform);
    /// The source's local matrix as this node's, followed from then on. Nothing while the
    /// source has no transform.
    void SyncTransform();
    /// Ends the following of the source's transform.
    void NotifyRelativeTransformChanged() override;

private:
    /// What this node makes of the source's local matrix: the matrix itself.
    virtual CMatrix4<float> FromSourceTransform(const CMatrix4<float>& local) const { return local; }

    CRefPtr<Base> m_source;
    std::uint32_t m_options;
};

// Each kind's template is built once, in the library.

extern template class TRefNode<CVisualNode>;
/// Shows a shared visual node: one reference renderable per renderable of the source, its
/// renderables and its box followed. Its own AddRenderable, RemoveRenderable and RemoveAll do
/// nothing: the mirror changes only with the source.
class BRANNICK_API CRefVisualNode : public TRefNode<CVisualNode>
{
public:
    /// Follows the source's local transform. Throws CErrorException for a null source.
    CRefVisualNode(CVisualNode* source, bool syncVisibility, bool syncPriority);
    /// Keeps the given local transform instead.
    CRefVisualNode(CVisualNode* source, const CMatrix4<float>& transform, bool syncVisibility, bool syncPriority);
    /// Shares the source and the reference renderables, copies the options; the copy does
    /// not observe the source.
    CRefVisualNode(const CRefVisualNode& other) = default;
    CRefVisualNode& operator=(const CRefVisualNode& other) = default;

    void AcceptVisitor(CNodeVisitor* visitor) override;
    void AddRenderable(CRenderable*) override { }
    void RemoveRenderable(CRenderable*) override { }
    void RemoveAll() override { }
    /// The reaction to the source's events.
    void Update(unsigned int event, void* data) override;

protected:
    ~CRefVisualNode() override = default;

private:
    CRefVisualNode(CVisualNode* source, const CMatrix4<float>* transform, bool syncVisibility, bool syncPriority);
    /// The source's matrix re-based as this node is, not as the source is.
    CMatrix4<float> FromSourceTransform(const CMatrix4<float>& local) const override;
};

extern template class TRefNode<CGroupNode>;
/// Shows a shared group under a transform of its own: for every child of the source it holds
/// one reference node of the matching kind (see CAddChildVisitor), so a whole subtree is shown
/// again without copying its geometry; the children are followed.
///
/// Its own AddChild and RemoveChild do nothing and answer true, its Clear does nothing: the
/// mirror changes only with the source. A reference group refuses to mirror a node that would
/// show the reference group inside itself again; such a group placed inside its own source is
/// also held by what it holds, and goes only once the host takes it out again.
class BRANNICK_API CRefGroupNode : public TRefNode<CGroupNode>
{
public:
    /// Follows the source's local transform. Throws CErrorException for a null source.
    CRefGroupNode(CGroupNode* source, bool syncVisibility, bool syncPriority);
    /// Keeps the given local transform instead.
    CRefGroupNode(CGroupNode* source, const CMatrix4<float>& transform, bool syncVisibility, bool syncPriority);
    /// Shares the source and the mirror children, copies the options; the copy does not
    /// observe the source.
    CRefGroupNode(const CRefGroupNode& other) = default;
    CRefGroupNode& operator=(const CRefGroupNode& other) = default;

    void AcceptVisitor(CNodeVisitor* visitor) override;
    bool AddChild(CSceneNode*) override { return true; }
    bool RemoveChild(CSceneNode*) override { return true; }
    void Clear() override { }
    /// The reaction to the source's events.
    void Update(unsigned int event, void* data) override;

    /// The mirroring every reference form of a group shares. Mirrors one source child under
    /// the mirror; with the cycle check, refuses (with a log entry) a child from which the
    /// mirror is reached through children and reference sources, whose mirror would never end.
    static void MirrorChild(CGroupNode* mirror, CSceneNode* child, bool checkCycle, bool syncVisibility,
                            bool syncPriority);
    /// Removes the mirror's child that stands for the removed source child, if any.
    static void UnmirrorChild(CGroupNode* mirror, CSceneNode* removed);

protected:
    ~CRefGroupNode() override = default;

private:
    CRefGroupNode(CGroupNode* source, const CMatrix4<float>* transform, bool syncVisibility, bool syncPriority);
};

} // namespace kbe
