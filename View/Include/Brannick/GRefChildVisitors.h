#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GNodeVisitor.h>

#include <cstdint>

namespace kbe {

class CGroupNode;

/// The reference kinds that node families outside the scene graph define. Their families
/// install a maker (CAddChildVisitor::SetRefNodeMaker); a kind without one is not mirrored.
enum EnRefNodeKind : std::int32_t
{
    RNK_AUTO_TRANSFORM = 0,
    RNK_AXIS_LABEL = 1,
    RNK_VECTOR_GRAPHICS_2D = 2,
    RNK_LOD_VISUAL = 3,
    RNK_COUNT = 4
};

/// What a reference node follows of its source, beside added and removed children or
/// renderables, which it always follows.
enum EnRefNodeOption : std::uint32_t
{
    RNO_SYNC_VISIBILITY = 0x1,
    /// On until the node's own transform changes for the first time.
    RNO_SYNC_TRANSFORM = 0x2,
    RNO_SYNC_PRIORITY = 0x4
};

/// The options of a new reference node: the source's transform followed, its visibility and
/// priority as asked.
constexpr std::uint32_t RefNodeOptions(bool syncVisibility, bool syncPriority)
{
    return (syncVisibility ? RNO_SYNC_VISIBILITY : 0u) | RNO_SYNC_TRANSFORM | (syncPriority ? RNO_SYNC_PRIORITY : 0u);
}

/// How a reference kind is made and recognised.
struct CRefNodeMaker
{
    /// A new reference node (count 0) of the source, with the reference-node constructor's
    /// two flags.
    CSceneNode* (*make)(CSceneNode* source, bool syncVisibility, bool syncPriority) = nullptr;
    /// The source of a reference node of the kind; null when the node is none.
    CSceneNode* (*sourceOf)(CSceneNode* reference) = nullptr;
};

/// Throws the CErrorException of a reference node made without a source.
[[noreturn]] BRANNICK_API void ThrowMissingRefSource();

/// The source of a new reference node; throws CErrorException for null.
template <class Node>
Node* CheckedRefSource(Node* source)
{
    if (!source)
        ThrowMissingRefSource();
    return source;
}

/// Turns the one source child that accepts it into a reference node of the matching kind
/// and adds it to the target mirroring group (through the plain group operation). It never
/// descends: a mirrored group's own children are mirrored by the reference group made for it.
/// 2D text is not mirrored.
class BRANNICK_API CAddChildVisitor : public CNodeVisitor
{
public:
    /// The target is not owned; the flags go to the reference node's constructor unchanged.
    CAddChildVisitor(CGroupNode* target, bool syncVisibility, bool syncPriority);
    CAddChildVisitor(const CAddChildVisitor&) = delete;
    CAddChildVisitor& operator=(const CAddChildVisitor&) = delete;

    /// The answer of the target's AddChild; false until a reference node was added.
    bool GetResult() const { return m_result; }

    /// Installs the maker of a reference kind; at start-up, before any mirroring.
    static void SetRefNodeMaker(EnRefNodeKind kind, const CRefNodeMaker& maker);
    static const CRefNodeMaker& GetRefNodeMaker(EnRefNodeKind kind);

    using CNodeVisitor::Visit;
    void Visit(CAutoTransformNode* node) override;
    void Visit(CAxisLabel* node) override;
    void Visit(CVectorGraphics2D* node) override;
    void Visit(CLodVisualNode* node) override;
    void Visit(CVisualNode* node) override;
    void Visit(CGroupNode* node) override;
    void Visit(CSceneNode* node) override;

private:
    void Add(CSceneNode* reference);
    void Make(EnRefNodeKind kind, CSceneNode* source, const wchar_t* kindName);

    CGroupNode* m_target;
    bool m_result = false;
    bool m_syncVisibility;
    bool m_syncPriority;
};

/// Accepted by one child of the target mirroring group at a time: removes that child when
/// it is the reference node of the given source child.
class BRANNICK_API CRmvChildVisitor : public CNodeVisitor
{
public:
    /// Neither is owned.
    CRmvChildVisitor(CGroupNode* target, CSceneNode* source);
    CRmvChildVisitor(const CRmvChildVisitor&) = delete;
    CRmvChildVisitor& operator=(const CRmvChildVisitor&) = delete;

    /// Whether the visited child stood for the source and was removed.
    bool GetResult() const { return m_result; }

    using CNodeVisitor::Visit;
    void Visit(CAutoTransformNode* node) override;
    void Visit(CAxisLabel* node) override;
    void Visit(CVectorGraphics2D* node) override;
    void Visit(CLodVisualNode* node) override;
    void Visit(CRefVisualNode* node) override;
    void Visit(CVisualNode* node) override;
    void Visit(CRefGroupNode* node) override;
    void Visit(CGroupNode* node) override;
    void Visit(CSceneNode* node) override;

private:
    void RemoveIf(CSceneNode* child, const CSceneNode* source);
    void RemoveIfMade(EnRefNodeKind kind, CSceneNode* child);

    CGroupNode* m_target;
    CSceneNode* m_source;
    bool m_result = false;
};

/// Installs the maker of a reference kind whose reference node is made from its source and
/// the two flags and answers GetSource(); a family calls it once, at start-up. Answers true.
template <class Reference, class Source>
bool InstallRefNodeMaker(EnRefNodeKind kind)
{
    CRefNodeMaker maker;
    maker.make = [](CSceneNode* source, bool syncVisibility, bool syncPriority) -> CSceneNode* {
        return new Reference(static_cast<Source*>(source), syncVisibility, syncPriority);
    };
    maker.sourceOf = [](CSceneNode* reference) -> CSceneNode* {
        const auto* node = dynamic_cast<Reference*>(reference);
        return node ? node->GetSource() : nullptr;
    };
    CAddChildVisitor::SetRefNodeMaker(kind, maker);
    return true;
}

} // namespace kbe
