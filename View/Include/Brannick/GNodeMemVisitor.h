#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GNodeVisitor.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <unordered_set>

namespace kbe {

class CEffect;
class CRenderable;
class CStateSet;

/// Sums, per kind of object, how many objects a scene graph holds and how many bytes they
/// account for: scene nodes of each kind, renderables of each kind, and the state sets and
/// effects they use (each counted once however many objects share it); it also totals the
/// triangles, lines and points the renderables draw. The walk goes through groups and octree
/// cells as every visitor walks them; below an octree scene node, groups pass on only their
/// group children, whose other children the octree reaches.
///
/// A plain object for one walk on the caller's thread; the caller keeps the graph still.
class BRANNICK_API CNodeMemVisitor : public CNodeVisitor
{
public:
    enum EnNodeType : std::int32_t
    {
        NT_SCENE_NODE = 0,
        NT_GROUP_NODE = 1,
        NT_REF_GROUP_NODE = 2,
        NT_VISUAL_NODE = 3,
        NT_REF_VISUAL_NODE = 4,
        NT_LOD_VISUAL_NODE = 5,
        NT_REF_LOD_VISUAL_NODE = 6,
        NT_BATCH_NODE = 7,
        NT_VECTOR_GRAPHICS_2D = 8,
        NT_PAGED_NODE = 9,
        NT_OCTTREE_SCENE_NODE = 10,
        NT_OCTTREE_NODE = 11,
        NT_PRIMITIVE_RENDERABLE = 12,
        NT_STREAM_RENDERABLE = 13,
        NT_BATCH_RENDERABLE = 14,
        NT_REF_RENDERABLE = 15,
        NT_STATE_SET = 16,
        NT_EFFECT = 17
    };

    struct CNodeMemStatus
    {
        EnNodeType nodeType = NT_SCENE_NODE;
        std::uint64_t count = 0;
        std::uint64_t bytes = 0;
    };
    using SummaryMap = std::map<EnNodeType, CNodeMemStatus>;

    CNodeMemVisitor();
    CNodeMemVisitor(const CNodeMemVisitor&) = default;
    CNodeMemVisitor& operator=(const CNodeMemVisitor&) = default;
    ~CNodeMemVisitor() override;

    using CNodeVisitor::Visit;
    void Visit(COcttreeNode* cell) override;
    void Visit(COcttreeSceneNode* node) override;
    /// Recorded as vector graphics, then once more as a visual node with its renderables.
    void Visit(CVectorGraphics2D* node) override;
    void Visit(CRefLodVisualNode* node) override;
    void Visit(CLodVisualNode* node) override;
    void Visit(CBatchNode* node) override;
    void Visit(CRefVisualNode* node) override;
    void Visit(CVisualNode* node) override;
    void Visit(CRefGroupNode* node) override;
    void Visit(CGroupNode* node) override;

    /// The table: a title, a header, one row per record in type order (caption, count,
    /// kilobytes cut to two decimals), then the primitive totals and the total kilobytes.
    void DumpSceneNodeMem(std::wostream& out) const;
    /// The same table, logged at LL_REPORT.
    void DumpSceneNodeMem() const;
    std::uint64_t GetTotalMemoryBytes() const;
    /// Primitive, batch and reference renderables; stream renderables are not included.
    std::uint64_t GetRenderableCount() const;
    std::uint64_t GetSceneTriangleCount() const { return m_triangles; }
    /// The line and point totals of the table.
    std::uint64_t GetSceneLineCount() const { return m_lines; }
    std::uint64_t GetScenePointCount() const { return m_points; }
    /// The triangle total only; the line and point totals stay.
    void ResetSceneTriangleCount() { m_triangles = 0; }
    const SummaryMap& GetSceneMemSummaryMap() const { return m_summary; }
    /// "UnknownNodeType" for a value that is not a type.
    static std::wstring GetNodeTypeString(EnNodeType type);

private:
    CNodeMemStatus& GetNodeMemRecorder(EnNodeType type);
    /// The node, its node state set and its node effect.
    void AddNodeToSummary(EnNodeType type, const CSceneNode* node);
    /// The node's renderables as `type` (stream renderables as their own type), with their
    /// primitives, state sets and effects.
    void AddRenderableToSummary(EnNodeType type, const CVisualNode* node);
    /// The same over the renderables of every level of detail.
    void AddRenderableToSummary(EnNodeType type, CLodVisualNode* node);
    void AddOneRenderable(EnNodeType type, CRenderable* renderable);
    void AddStateSetToSummary(const CStateSet* stateSet);
    /// The effect once, with the state sets of its techniques.
    void AddEffectToSummary(const CEffect* effect);
    void CountPrimitiveNumber(CRenderable* renderable);
    void VisitGroupChildren(CGroupNode* group);

    SummaryMap m_summary;
    std::unordered_set<const CStateSet*> m_stateSets;
    std::unordered_set<const CEffect*> m_effects;
    std::uint64_t m_triangles = 0;
    std::uint64_t m_lines = 0;
    std::uint64_t m_points = 0;
    bool m_inOcttreeSceneNode = false;
};

} // namespace kbe
