#include <Brannick/GBatchGroupNode.h>

#include <Brannick/GCullVisitor.h>
#include <Brannick/GMarkerObject.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSpatialIndex.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>
#include <Brannick/GWorldPos2DNodeBase.h>

namespace kbe {

namespace {

constexpr float c_defaultSize = 1.0f;
constexpr unsigned c_quadCorners = 4;

/// The size a renderable must share with the group: the state set's point size for points,
/// its line width for line lists, 0 for any other type.
float RenderableSize(EnPrimitiveType type, const CStateSet& stateSet)
{
    switch (type) {
    case OT_POINT_LIST:
        return stateSet.GetPointSize();
    case OT_LINE_LIST:
        return stateSet.GetLineWidth();
    default:
        return 0.0f;
    }
}

/// Renderable 0 of a visual node, or null.
CPrimitiveRenderable* FirstPrimitive(CSceneNode* node)
{
    auto* visual = dynamic_cast<CVisualNode*>(node);
    if (!visual || visual->GetRenderableCount() == 0)
        return nullptr;
    return dynamic_cast<CPrimitiveRenderable*>(visual->GetRenderable(0));
}

} // namespace

// ---- CBatchGroupNode -----------------------------------------------------------------------

template <class TNode>
class CBatchGroupNode::CMergingNode final : public TNode, public CBatchGroupNode::CGroupLink
{
public:
    explicit CMergingNode(CBatchGroupNode* owner) { group = owner; }

    void AddToRender(CVisibleObjectCollection* collection) override
    {
        if (group && group->m_mergeDue) {
            if (collection->IsCullWorker()) {
                collection->HandBack(this);
                return;
            }
            group->m_mergeDue = false;
            group->Merge(collection->cullVisitor);
        }
        TNode::AddToRender(collection);
    }

private:
    ~CMergingNode() override = default;
};

template <class TNode>
TNode* CBatchGroupNode::MakeBatchNode()
{
    auto* node = new CMergingNode<TNode>(this);
    m_batchNode = node;
    m_link = node;
    return node;
}

CBatchGroupNode::CBatchGroupNode() = default;

CBatchGroupNode::~CBatchGroupNode()
{
    if (m_link)
        m_link->group = nullptr;
}

void CBatchGroupNode::EnableBatchMerge(bool enable)
{
    if (enable == m_batchMergeEnabled)
        return;
    // The index lets go of the group as it filed it, children or whole, before the switch
    // changes how it files it.
    CSpatialIndex* index = m_spatialIndex;
    if (index)
        index->RemoveChild(this);
    m_batchMergeEnabled = enable;
    if (index)
        index->AddChild(this);
}

void CBatchGroupNode::Traverse(CNodeVisitor* visitor)
{
    if (m_batchMergeEnabled && m_batchNode && visitor->GetVisitorType() == CNodeVisitor::VT_CULL &&
        !m_children.empty()) {
        auto* cull = static_cast<CCullVisitor*>(visitor);
        // The merge writes vertex buffers through managers that only one thread may use, and
        // the workers cull other groups at the same time.
        if (cull->GetVisibleObjectCollection().IsCullWorker()) {
            m_mergeDue = true;
        } else {
            m_mergeDue = false;
            Merge(cull);
        }
        m_batchNode->AcceptVisitor(visitor);
        return;
    }
    CGroupNode::Traverse(visitor);
}

// ---- CSimpleBatchGroupNode -----------------------------------------------------------------

CSimpleBatchGroupNode::CBuildViewDataVisitor::CBuildViewDataVisitor(CSimpleBatchGroupNode* owner)
    : CNodeVisitor(TM_CHILDREN), m_owner(owner)
{ }

CSimpleBatchGroupNode::CBuildViewDataVisitor::~CBuildViewDataVisitor() = default;

void CSimpleBatchGroupNode::CBuildViewDataVisitor::Reset()
{
    m_positions.clear();
    m_colours.clear();
    m_unmerged.clear();
}

void CSimpleBatchGroupNode::CBuildViewDataVisitor::Visit(CVisualNode* node)
{
    if (!node || !node->IsVisible())
        return;
    const EnPrimitiveType groupType = m_owner->GetPrimitiveType();
    bool unmerged = false;
    std::vector<CVec3f>& positions = m_nodePositions;
    std::vector<CColor>& colours = m_nodeColours;
    for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i) {
        CRenderable* renderable = node->GetRenderable(i);
        if (renderable && renderable->IsRefRenderable())
            renderable = static_cast<CRefRenderable*>(renderable)->GetSource(true);
        if (!renderable)
            break;
        // Only a main-memory primitive with a state set can say what it draws and at which
        // size; anything else is drawn as it would be without the group.
        auto* primitive = dynamic_cast<CPrimitiveRenderable*>(renderable);
        const CStateSet* stateSet = renderable->GetStateSet();
        if (!primitive || !stateSet || primitive->PrimitiveType() != groupType ||
            RenderableSize(groupType, *stateSet) != m_owner->GetSize()) {
            unmerged = true;
            continue;
        }
        primitive->GetVertexArray(positions);
        const CMatrix4f* world = node->GetAbsoluteTransform(nullptr);
        if (world && !world->IsIdentity())
            for (CVec3f& position : positions)
                position = world->TransformPoint(position);
        m_positions.insert(m_positions.end(), positions.begin(), positions.end());
        primitive->GetColorArray(colours);
        if (colours.empty())
            m_colours.insert(m_colours.end(), positions.size(), stateSet->GetDiffuse());
        else
            m_colours.insert(m_colours.end(), colours.begin(), colours.end());
    }
    if (unmerged)
        m_unmerged.emplace_back(node);
}

CSimpleBatchGroupNode::CSimpleBatchGroupNode(EnPrimitiveType type, float size)
    : m_primitiveType(type), m_size(size), m_buildVisitor(this)
{
    CVisualNode* batchNode = MakeBatchNode<CVisualNode>();
    auto* merged = new CPrimitiveRenderable(false);
    CRefPtr<CStateSet> stateSet = new CStateSet;
    merged->SetPrimitiveType(type);
    merged->SetStateSet(stateSet.get());
    stateSet->SetLightingEnabled(false);
    if (size > c_defaultSize) {
        if (type == OT_POINT_LIST) {
            stateSet->SetPointSize(size);
            stateSet->SetDepthTestEnabled(false);
        } else if (type == OT_LINE_LIST) {
            stateSet->SetLineWidth(size);
        }
    }
    batchNode->AddRenderable(merged);
}

CSimpleBatchGroupNode::~CSimpleBatchGroupNode() = default;

void CSimpleBatchGroupNode::DirtyBoundingBox()
{
    CSceneNode::DirtyBoundingBox();
    m_changed = true;
}

void CSimpleBatchGroupNode::Merge(CCullVisitor* cull)
{
    if (m_changed) {
        m_changed = false;
        m_buildVisitor.Reset();
        CGroupNode::Traverse(&m_buildVisitor);
        auto* merged = static_cast<CPrimitiveRenderable*>(m_batchNode->GetRenderable(0));
        merged->SetVertexArray(m_buildVisitor.m_positions, true);
        merged->SetColorArray(m_buildVisitor.m_colours);
    }
    // The merged renderable keeps what it drew between rebuilds; the children left out of it
    // must be culled in every frame too, each once, and each by its own kind's cull.
    for (const CRefPtr<CVisualNode>& node : m_buildVisitor.m_unmerged)
        node->AcceptVisitor(cull);
}

// ---- CMarkerBatchGroupNode -----------------------------------------------------------------

CMarkerBatchGroupNode::CBuildMarkerGroupDataVisitor::CBuildMarkerGroupDataVisitor() : CNodeVisitor(TM_CHILDREN)
{ }

CMarkerBatchGroupNode::CBuildMarkerGroupDataVisitor::~CBuildMarkerGroupDataVisitor() = default;

void CMarkerBatchGroupNode::CBuildMarkerGroupDataVisitor::Reset()
{
    m_positions.clear();
    m_colours.clear();
    m_textureCoords.clear();
}

void CMarkerBatchGroupNode::CBuildMarkerGroupDataVisitor::Visit(CVectorGraphics2D* node)
{
    auto* marker = dynamic_cast<CMarkerObject*>(node);
    if (!marker || !marker->IsVisible())
        return;
    CPrimitiveRenderable* quad = FirstPrimitive(marker);
    if (!quad)
        return;
    std::vector<CVec3f>& corners = m_corners;
    std::vector<CVec2f>& coordinates = m_cornerCoords;
    quad->GetVertexArray(corners);
    quad->GetTextureArray(0, coordinates);
    // A marker whose quad is not built yet has nothing to add.
    if (corners.size() != c_quadCorners || coordinates.size() != c_quadCorners)
        return;
    if (const CMatrix4f* world = quad->GetWorldTransform(nullptr))
        for (CVec3f& corner : corners)
            corner = world->TransformPoint(corner);
    for (const unsigned corner : {0u, 1u, 2u, 2u, 1u, 3u}) {
        m_positions.push_back(corners[corner]);
        m_textureCoords.push_back(coordinates[corner]);
        m_colours.push_back(marker->GetColor());
    }
}

CMarkerBatchGroupNode::CMarkerBatchGroupNode(int)
{
    auto* batchNode = MakeBatchNode<CWorldPos2DNodeBase>();
    batchNode->GetOnlyRenderable()->SetPrimitiveType(OT_TRIANGLE_LIST);
}

CMarkerBatchGroupNode::~CMarkerBatchGroupNode() = default;

void CMarkerBatchGroupNode::Merge(CCullVisitor* cull)
{
    auto* merged = static_cast<CPrimitiveRenderable*>(m_batchNode->GetRenderable(0));
    m_buildVisitor.SetGraphicsDevice(cull->GetGraphicsDevice());
    m_buildVisitor.Reset();
    CGroupNode::Traverse(&m_buildVisitor);
    merged->SetVertexArray(m_buildVisitor.m_positions, true);
    merged->SetColorArray(m_buildVisitor.m_colours);
    merged->SetTextureArray(0, m_buildVisitor.m_textureCoords);
    // A first child without a state set leaves the one the markers drew with so far.
    if (const CPrimitiveRenderable* first = FirstPrimitive(GetChild(0)))
        if (CStateSet* stateSet = first->GetStateSet())
            merged->SetStateSet(stateSet);
}

} // namespace kbe
