/*
 * Walks a scene graph and adds up, per node type, how many objects there are and how many bytes
 * they report, along with triangle, line and point totals. Each Visit books the node first, then
 * its renderables or its children; state sets and effects found on the way get rows of their own.
 * Those two are counted once per address, while nodes and renderables are counted each time they
 * are reached. The results build up in the visitor, so the totals and the dump are meaningful only
 * after a walk, and a second walk adds to the first.
 */
#include <Brannick/GNodeMemVisitor.h>

#include <Brannick/GBatchNode.h>
#include <Brannick/GEffect.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GStringAlign.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <charconv>
#include <ostream>
#include <sstream>

namespace kbe {

namespace {

// The three columns and their two separators take 30 + 20 + 20 + 2 = 72 characters, so the rows
// fit inside the 100-wide rules.
constexpr std::size_t c_tableWidth = 100;
constexpr std::size_t c_typeWidth = 30;
constexpr std::size_t c_numberWidth = 20;

// Written with six decimals, then cut (not rounded) to two, without the locale's say.
std::wstring Kilobytes(std::uint64_t bytes)
{
    // The largest 64-bit count gives 17 digits before the point, so with the point and six
    // decimals 24 characters are needed and the conversion cannot run out of room.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / 1024.0, std::chars_format::fixed, 6);
    std::string text(buffer, result.ptr);
    // Keeps the point and two digits: 2047 bytes become 1.999023 and are shown as 1.99.
    if (const std::size_t point = text.find('.'); point != std::string::npos)
        text.resize(point + 3);
    return {text.begin(), text.end()};
}

} // namespace

CNodeMemVisitor::CNodeMemVisitor() : CNodeVisitor(TM_CHILDREN)
{ }

CNodeMemVisitor::~CNodeMemVisitor() = default;

// ---- Visits ------------------------------------------------------------------------------------

void CNodeMemVisitor::Visit(COcttreeNode* cell)
{
    AddNodeToSummary(NT_OCTTREE_NODE, cell);
    CNodeVisitor::Visit(cell);
}

// Works in two passes. The first follows only group children, and the flag also holds inside
// nested groups, so a visual node there is passed over. The flag must be off again before
// Traverse, or groups reached in the second pass would skip their visual nodes too.
void CNodeMemVisitor::Visit(COcttreeSceneNode* node)
{
    AddNodeToSummary(NT_OCTTREE_SCENE_NODE, node);
    m_inOcttreeSceneNode = true;
    VisitGroupChildren(node);
    m_inOcttreeSceneNode = false;
    Traverse(node);
}

void CNodeMemVisitor::Visit(CVectorGraphics2D* node)
{
    AddNodeToSummary(NT_VECTOR_GRAPHICS_2D, node);
    CNodeVisitor::Visit(node);
}

void CNodeMemVisitor::Visit(CRefLodVisualNode* node)
{
    AddNodeToSummary(NT_REF_LOD_VISUAL_NODE, node);
    // The cast selects the overload that goes through the levels of detail. Renderables of
    // reference nodes get a row apart from those of ordinary nodes.
    AddRenderableToSummary(NT_REF_RENDERABLE, static_cast<CLodVisualNode*>(node));
}

void CNodeMemVisitor::Visit(CLodVisualNode* node)
{
    AddNodeToSummary(NT_LOD_VISUAL_NODE, node);
    AddRenderableToSummary(NT_PRIMITIVE_RENDERABLE, node);
}

void CNodeMemVisitor::Visit(CBatchNode* node)
{
    AddNodeToSummary(NT_BATCH_NODE, node);
    // Seen as a CVisualNode, the node is asked for its renderables by index.
    AddRenderableToSummary(NT_BATCH_RENDERABLE, static_cast<const CVisualNode*>(node));
}

void CNodeMemVisitor::Visit(CRefVisualNode* node)
{
    AddNodeToSummary(NT_REF_VISUAL_NODE, node);
    AddRenderableToSummary(NT_REF_RENDERABLE, static_cast<const CVisualNode*>(node));
}

void CNodeMemVisitor::Visit(CVisualNode* node)
{
    AddNodeToSummary(NT_VISUAL_NODE, node);
    AddRenderableToSummary(NT_PRIMITIVE_RENDERABLE, static_cast<const CVisualNode*>(node));
}

void CNodeMemVisitor::Visit(CRefGroupNode* node)
{
    AddNodeToSummary(NT_REF_GROUP_NODE, node);
    VisitGroupChildren(node);
}

void CNodeMemVisitor::Visit(CGroupNode* node)
{
    AddNodeToSummary(NT_GROUP_NODE, node);
    VisitGroupChildren(node);
}

void CNodeMemVisitor::VisitGroupChildren(CGroupNode* group)
{
    // The count is read again at each step, so a list that shrinks during the walk is not overrun.
    for (std::uint32_t index = 0; index < group->NumChildren(); ++index) {
        CSceneNode* child = group->GetChild(index);
        // Below an octree scene node the octree reaches the nodes it stores.
        if (child && (!m_inOcttreeSceneNode || child->IsGroupNode()))
            child->AcceptVisitor(this);
    }
}

// ---- Records -----------------------------------------------------------------------------------

CNodeMemVisitor::CNodeMemStatus& CNodeMemVisitor::GetNodeMemRecorder(EnNodeType type)
{
    // Asking for a record creates its row if there is none, so the dump lists just the types that
    // were met.
    CNodeMemStatus& record = m_summary[type];
    record.nodeType = type;
    return record;
}

// The node's bytes go to its own type, while its state set and effect are booked separately
// because several nodes may share them.
void CNodeMemVisitor::AddNodeToSummary(EnNodeType type, const CSceneNode* node)
{
    CNodeMemStatus& record = GetNodeMemRecorder(type);
    ++record.count;
    record.bytes += node->GetManageredMemBytes();
    AddStateSetToSummary(node->GetNodeStateSet());
    AddEffectToSummary(node->GetNodeEffect());
}

void CNodeMemVisitor::AddRenderableToSummary(EnNodeType type, const CVisualNode* node)
{
    const std::uint32_t count = node->GetRenderableCount();
    for (std::uint32_t i = 0; i < count; ++i)
        if (CRenderable* renderable = node->GetRenderable(i))
            AddOneRenderable(type, renderable);
}

void CNodeMemVisitor::AddRenderableToSummary(EnNodeType type, CLodVisualNode* node)
{
    std::vector<CRefPtr<CRenderable>> renderables;
    // Every level from LEVEL_0 to LEVEL_3 is counted, whichever one is displayed. A renderable
    // used by two levels is counted twice.
    for (int level = CLodVisualNode::LEVEL_0; level <= CLodVisualNode::LEVEL_3; ++level) {
        node->GetLodRenderables(static_cast<CLodVisualNode::EnLodLevel>(level), renderables);
        for (const CRefPtr<CRenderable>& renderable : renderables)
            if (renderable)
                AddOneRenderable(type, renderable.get());
    }
}

void CNodeMemVisitor::AddOneRenderable(EnNodeType type, CRenderable* renderable)
{
    // A stream renderable goes to its own row whatever type the caller passed, which also keeps it
    // out of GetRenderableCount.
    CNodeMemStatus& record =
        GetNodeMemRecorder(dynamic_cast<const CStreamRenderable*>(renderable) ? NT_STREAM_RENDERABLE : type);
    ++record.count;
    record.bytes += renderable->GetManageredMemBytes();
    CountPrimitiveNumber(renderable);
    AddStateSetToSummary(renderable->GetStateSet());
    AddEffectToSummary(renderable->GetEffect());
}

void CNodeMemVisitor::AddStateSetToSummary(const CStateSet* stateSet)
{
    if (!stateSet)
        return;
    CNodeMemStatus& record = GetNodeMemRecorder(NT_STATE_SET);
    // The insertion fails for a set already seen. Two nodes sharing a set of 200 bytes therefore
    // add 200, not 400.
    if (!m_stateSets.insert(stateSet).second)
        return;
    ++record.count;
    record.bytes += stateSet->GetManageredMemBytes();
}

void CNodeMemVisitor::AddEffectToSummary(const CEffect* effect)
{
    if (!effect)
        return;
    CNodeMemStatus& record = GetNodeMemRecorder(NT_EFFECT);
    if (!m_effects.insert(effect).second)
        return;
    ++record.count;
    record.bytes += effect->GetManageredMemBytes();
    // Reached only on the first meeting with the effect. The techniques' state sets pass through
    // the same check, so one that a node also uses is still counted once.
    for (std::uint16_t i = 0; i < effect->GetNumTechniques(); ++i)
        if (const CTechnique* technique = effect->GetTechnique(i))
            AddStateSetToSummary(technique->GetStateSet());
}

void CNodeMemVisitor::CountPrimitiveNumber(CRenderable* renderable)
{
    // Stream renderables report their primitives themselves; for others the numbers are derived
    // from the render operation below.
    if (const auto* stream = dynamic_cast<const CStreamRenderable*>(renderable)) {
        unsigned int triangles = 0;
        unsigned int lines = 0;
        unsigned int points = 0;
        stream->GetPrimitiveCount(triangles, lines, points);
        m_triangles += triangles;
        m_lines += lines;
        m_points += points;
        return;
    }
    CRenderOperation operation;
    renderable->GetRenderOperation(operation);
    // Without vertex data there is nothing to draw; the renderable's bytes have already been
    // booked by the caller.
    if (!operation.vertexData)
        return;
    // Indexes decide the number when they are in use: a quad with 4 vertices and 6 indexes passes
    // on 6. If the index data is missing, the vertex count stands.
    std::uint64_t count = operation.vertexData->GetVertexCount();
    if (operation.useIndexes && operation.indexData)
        count = operation.indexData->GetIndexCount();
    PrimitiveCounts counts;
    const EnPrimitiveType type = renderable->PrimitiveType();
    // The totals are touched only after this succeeds, so an unknown type is logged and adds
    // nothing.
    if (!AddPrimitiveCounts(type, count, counts)) {
        CSingleton<CLogManager>::GetInstance().Log(L"Unknown Primitive Type: " + std::to_wstring(int(type)),
                                                   LL_FAILED_OPERATION);
        return;
    }
    m_triangles += counts.triangles;
    m_lines += counts.lines;
    m_points += counts.points;
}

// ---- Answers -----------------------------------------------------------------------------------

std::uint64_t CNodeMemVisitor::GetTotalMemoryBytes() const
{
    std::uint64_t total = 0;
    for (const auto& [type, record] : m_summary)
        total += record.bytes;
    return total;
}

std::uint64_t CNodeMemVisitor::GetRenderableCount() const
{
    std::uint64_t count = 0;
    // Stream renderables are left out. A lookup with find is needed because a type that was never
    // met has no row, and this const method must not create one.
    for (const EnNodeType type : {NT_PRIMITIVE_RENDERABLE, NT_BATCH_RENDERABLE, NT_REF_RENDERABLE})
        if (const auto found = m_summary.find(type); found != m_summary.end())
            count += found->second.count;
    return count;
}

std::wstring CNodeMemVisitor::GetNodeTypeString(EnNodeType type)
{
    switch (type) {
    case NT_SCENE_NODE:
        return L"CSceneNode";
    case NT_GROUP_NODE:
        return L"CGroupNode";
    case NT_REF_GROUP_NODE:
        return L"CRefGroupNode";
    case NT_VISUAL_NODE:
        return L"CVisualNode";
    case NT_REF_VISUAL_NODE:
        return L"CRefVisualNode";
    case NT_LOD_VISUAL_NODE:
        return L"CLodVisualNode";
    case NT_REF_LOD_VISUAL_NODE:
        return L"CRefLodVisualNode";
    case NT_BATCH_NODE:
        return L"CBatchNode";
    case NT_VECTOR_GRAPHICS_2D:
        return L"CVectorGraphics2D";
    case NT_PAGED_NODE:
        return L"CPagedNode";
    case NT_OCTTREE_SCENE_NODE:
        return L"COcttreeSceneNode";
    case NT_OCTTREE_NODE:
        return L"COcttreeNode";
    case NT_PRIMITIVE_RENDERABLE:
        return L"CPrimitiveRenderable";
    case NT_STREAM_RENDERABLE:
        return L"CStreamRenderable";
    case NT_BATCH_RENDERABLE:
        return L"CBatchRenderable";
    case NT_REF_RENDERABLE:
        return L"CRefRenderable";
    case NT_STATE_SET:
        return L"CStateSet";
    case NT_EFFECT:
        return L"CEffect";
    }
    // Reached by a value without a case above, so the dump still prints a label for it.
    return L"UnknownNodeType";
}

void CNodeMemVisitor::DumpSceneNodeMem(std::wostream& out) const
{
    out << CenterAlignString(L"Scene Node Mem Dump", c_tableWidth, L'-') << std::endl;
    out << CenterAlignString(L"Node Type", c_typeWidth, L' ') << L'|'
        << CenterAlignString(L"Count", c_numberWidth, L' ') << L'|'
        << CenterAlignString(L"Kilo-Bytes", c_numberWidth, L' ') << std::endl;
    out << std::wstring(c_tableWidth, L'-') << std::endl;
    for (const auto& [type, record] : m_summary)
        out << RightAlignString(GetNodeTypeString(type), c_typeWidth) << L'|'
            << RightAlignString(std::to_wstring(record.count), c_numberWidth) << L'|'
            << RightAlignString(Kilobytes(record.bytes), c_numberWidth) << std::endl;
    out << std::wstring(c_tableWidth / 2, L'-') << std::endl;
    // Converting the numbers first keeps the stream's locale from grouping their digits.
    out << L"Triangle Total Count: " << std::to_wstring(m_triangles) << std::endl;
    out << L"Line Total Count: " << std::to_wstring(m_lines) << std::endl;
    out << L"Point Total Count: " << std::to_wstring(m_points) << std::endl;
    // Computed from the byte total, not from the printed rows, so it can exceed their sum: two
    // rows of 1030 bytes show 1.00 each, but the total shows 2.01.
    out << L"Scene Node Total KB: " << Kilobytes(GetTotalMemoryBytes()) << std::endl;
    out << std::wstring(c_tableWidth, L'-') << std::endl;
    out << std::endl;
    out.flush();
}

void CNodeMemVisitor::DumpSceneNodeMem() const
{
    // Collecting the table in a string first makes it one log entry instead of one per line.
    std::wostringstream text;
    DumpSceneNodeMem(text);
    CSingleton<CLogManager>::GetInstance().Log(text.str(), LL_REPORT);
}

std::uint64_t CScene::DumpSceneMemory(std::wostream& out)
{
    // A new visitor for each call keeps counts and already seen state sets from an earlier dump
    // out of this one. The scene must have a root node, as the pointer is used unchecked.
    CNodeMemVisitor visitor;
    GetRootNode()->AcceptVisitor(&visitor);
    visitor.DumpSceneNodeMem(out);
    return visitor.GetTotalMemoryBytes();
}

} // namespace kbe
