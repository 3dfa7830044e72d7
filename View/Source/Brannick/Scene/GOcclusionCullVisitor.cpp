#include <Brannick/GOcclusionCullVisitor.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GVisualNode.h>

#include <algorithm>
#include <array>

namespace kbe {

namespace {

constexpr float c_boxGrowth = 0.01f;

// The box's corners, then its six faces as the corners q0 to q3 of each, every face written
// as the triangles (q0, q1, q3) and (q0, q3, q2).
constexpr std::array<std::array<int, 4>, 6> c_faces{{
    {0, 1, 4, 5},
    {1, 2, 5, 6},
    {2, 3, 6, 7},
    {3, 0, 7, 4},
    {1, 0, 2, 3},
    {4, 5, 7, 6},
}};
constexpr std::array<int, 6> c_faceTriangles{0, 1, 3, 0, 3, 2};

void WriteBox(const CBox3<float>& box, float* out)
{
    const CVec3<float> grow = (box.Max - box.Min) * c_boxGrowth;
    const CVec3<float> lo = box.Min - grow;
    const CVec3<float> hi = box.Max + grow;
    const std::array<CVec3<float>, 8> corners{{
        {lo.x, lo.y, hi.z},
        {hi.x, lo.y, hi.z},
        {hi.x, lo.y, lo.z},
        {lo.x, lo.y, lo.z},
        {lo.x, hi.y, hi.z},
        {hi.x, hi.y, hi.z},
        {hi.x, hi.y, lo.z},
        {lo.x, hi.y, lo.z},
    }};
    for (const std::array<int, 4>& face : c_faces)
        for (const int corner : c_faceTriangles) {
            const CVec3<float>& c = corners[std::size_t(face[std::size_t(corner)])];
            *out++ = c.x;
            *out++ = c.y;
            *out++ = c.z;
        }
}

COcttreeNode* AsCell(CSceneNode* node)
{
    return dynamic_cast<COcttreeNode*>(node);
}

/// Makes every octree cell it reaches visible in both answers, so that the first walk goes
/// through them, and every node visible but not yet confirmed, so that each is drawn and
/// queried on its own at once.
class CVisibilityReset : public CNodeVisitor
{
public:
    using CNodeVisitor::Visit;
    void Visit(COcttreeNode* cell) override
    {
        for (const CRefPtr<CSceneNode>& node : cell->GetDataList())
            node->AcceptVisitor(this);
        cell->SetPreVisible(true);
        cell->SetCurVisible(true);
        Traverse(cell);
    }
    void Visit(CSceneNode* node) override
    {
        node->SetPreVisible(false);
        node->SetCurVisible(true);
        Traverse(node);
    }
};

bool IsLive(const COcttreeNode* cell)
{
    return cell && (cell->GetDataList().size() != 0 || cell->NumChildren() != 0);
}

} // namespace

// ---- OccluItem and COccluMap --------------------------------------------------------------

OccluItem::OccluItem(CSceneNode* queued) : node(queued)
{
    if (AsCell(queued))
        destroyedCells = COcttreeNode::GetDestroyedCellCount();
    else
        hold = queued;
}

CSceneNode* OccluItem::Node() const
{
    if (IsGroup() || (!hold && destroyedCells != COcttreeNode::GetDestroyedCellCount()))
        return nullptr;
    return node;
}

void COccluMap::Insert(std::uint32_t queryId, OccluItem item)
{
    if (!m_entries.empty() && m_entries.back().first >= queryId)
        m_ordered = false;
    m_entries.emplace_back(queryId, std::move(item));
}

void COccluMap::AddMember(CSceneNode* node)
{
    m_members.emplace_back(node);
}

void COccluMap::InsertGroup(std::uint32_t queryId, std::uint32_t members)
{
    OccluItem group;
    group.firstMember = std::uint32_t(m_members.size()) - members;
    group.memberCount = members;
    Insert(queryId, std::move(group));
}

void COccluMap::DropMembers(std::uint32_t count)
{
    m_members.resize(m_members.size() - std::min<std::size_t>(count, m_members.size()));
}

std::span<OccluItem> COccluMap::Members(const OccluItem& group)
{
    if (!group.IsGroup())
        return {};
    return std::span<OccluItem>(m_members).subspan(group.firstMember, group.memberCount);
}

std::vector<COccluMap::Entry>& COccluMap::Ordered()
{
    if (m_ordered)
        return m_entries;
    // The last record of an id replaced the earlier ones: a stable sort keeps them in the
    // order they came, and the last of each run of one id is kept.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (i + 1 < m_entries.size() && m_entries[i + 1].first == m_entries[i].first)
            continue;
        if (kept != i)
            m_entries[kept] = std::move(m_entries[i]);
        ++kept;
    }
    m_entries.erase(m_entries.begin() + std::ptrdiff_t(kept), m_entries.end());
    m_ordered = true;
    return m_entries;
}

std::size_t COccluMap::size()
{
    return Ordered().size();
}

// ---- COcclusionCullVisitor ----------------------------------------------------------------

COcclusionCullVisitor::COcclusionCullVisitor()
    : m_vertices(std::size_t(c_initialBoxCapacity) * c_floatsPerBox), m_queryIds(std::size_t(c_initialBoxCapacity)),
      m_groupVertices(std::size_t(c_groupSize) * c_floatsPerBox)
{ }

COcclusionCullVisitor::COcclusionCullVisitor(const std::atomic<bool>& runFlag)
    : CCullVisitor(runFlag), m_vertices(std::size_t(c_initialBoxCapacity) * c_floatsPerBox),
      m_queryIds(std::size_t(c_initialBoxCapacity)), m_groupVertices(std::size_t(c_groupSize) * c_floatsPerBox)
{ }

COcclusionCullVisitor::~COcclusionCullVisitor() = default;

void COcclusionCullVisitor::ResetVisibility(CSceneNode* root)
{
    SetCurBoxIndex(0);
    m_queries.clear();
    m_firstFrame = true;
    CVisibilityReset reset;
    if (root)
        root->AcceptVisitor(&reset);
}

void COcclusionCullVisitor::ExtendVertexArray()
{
    m_boxCapacity *= 2;
    m_vertices.resize(std::size_t(m_boxCapacity) * c_floatsPerBox);
    m_queryIds.resize(std::size_t(m_boxCapacity));
}

bool COcclusionCullVisitor::EnsureQueryID(CSceneNode* node)
{
    if (node->GetQueryID() == 0)
        if (CGraphicsDevice* device = GetGraphicsDevice())
            node->SetQueryID(device->GenQueryID());
    return node->GetQueryID() != 0;
}

void COcclusionCullVisitor::QueueBox(CSceneNode* node, const CBox3<float>& box)
{
    if (SeenFromInside(box)) {
        node->SetPreVisible(true);
        node->SetCurVisible(true);
        return;
    }
    QueueQuery(node, box);
}

void COcclusionCullVisitor::QueueQuery(CSceneNode* node, const CBox3<float>& box)
{
    // Without an id there would be no answer to read back: id 0 is no query at all.
    const std::uint32_t id = node->GetQueryID();
    if (id == 0)
        return;
    m_queries.Insert(id, OccluItem(node));
    ReserveBoxes(1);
    WriteBox(box, m_vertices.data() + std::size_t(m_boxIndex) * c_floatsPerBox);
    m_queryIds[std::size_t(m_boxIndex)] = id;
    ++m_boxIndex;
}

void COcclusionCullVisitor::QueueHidden(CVisualNode* node, const CBox3<float>& box)
{
    const std::uint32_t id = node->GetQueryID();
    if (id == 0)
        return;
    if (m_groupCount == c_groupSize)
        FlushHidden();
    // A query is named after its first node, which has no query of its own this walk.
    if (m_groupCount == 0)
        m_groupId = id;
    m_queries.AddMember(node);
    WriteBox(box, m_groupVertices.data() + std::size_t(m_groupCount) * c_floatsPerBox);
    ++m_groupCount;
}

void COcclusionCullVisitor::FlushHidden()
{
    if (m_groupCount == 0)
        return;
    m_queries.InsertGroup(m_groupId, std::uint32_t(m_groupCount));
    ReserveBoxes(m_groupCount);
    std::copy_n(m_groupVertices.data(), std::size_t(m_groupCount) * c_floatsPerBox,
                m_vertices.data() + std::size_t(m_boxIndex) * c_floatsPerBox);
    std::fill_n(m_queryIds.data() + m_boxIndex, m_groupCount, m_groupId);
    m_boxIndex += m_groupCount;
    m_groupCount = 0;
}

void COcclusionCullVisitor::SetCurBoxIndex(int index)
{
    m_boxIndex = index;
    m_queries.DropMembers(std::uint32_t(m_groupCount));
    m_groupCount = 0;
}

void COcclusionCullVisitor::ReserveBoxes(int count)
{
    while (m_boxIndex + count > m_boxCapacity)
        ExtendVertexArray();
}

bool COcclusionCullVisitor::IsRequeryTurn(const CSceneNode& node) const
{
    return (m_walks + node.GetQueryID()) % c_requeryFrames == 0;
}

void COcclusionCullVisitor::Visit(COcttreeNode* cell)
{
    if (!IsRunning() || !IsLive(cell))
        return;
    if (!m_occlusionEnabled) {
        CCullVisitor::Visit(cell);
        return;
    }
    if (m_cellDepth++ == 0)
        ++m_walks;
    EnsureQueryID(cell);
    if (OccluVisit(cell))
        CCullVisitor::Visit(cell);
    if (--m_cellDepth == 0)
        FlushHidden();
}

void COcclusionCullVisitor::SetFrustum(const CFrustum& frustum)
{
    CCullVisitor::SetFrustum(frustum);
    // The eye lies behind the near plane, on the side planes of a perspective frustum and in
    // front of the far plane: the plane it lies farthest behind is the near one.
    const CVec3<double> eye(GetEyePoint());
    m_hasNearPlane = false;
    double behind = 0.0;
    for (int i = 0; i < frustum.GetPlaneCount(); ++i) {
        const double distance = frustum.GetFrustumPlaned(i).Distance(eye);
        if (distance < behind) {
            behind = distance;
            m_nearPlane = frustum.GetFrustumPlaned(i);
            m_hasNearPlane = true;
        }
    }
}

bool COcclusionCullVisitor::SeenFromInside(const CBox3<float>& box)
{
    const CVec3<float> grow = (box.Max - box.Min) * c_boxGrowth;
    const CVec3<float> lo = box.Min - grow, hi = box.Max + grow;
    if (!m_hasNearPlane) {
        const CVec3<float> eye = GetEyePoint();
        return eye.x >= lo.x && eye.x <= hi.x && eye.y >= lo.y && eye.y <= hi.y && eye.z >= lo.z && eye.z <= hi.z;
    }
    for (int i = 0; i < 8; ++i) {
        const CVec3<double> corner(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        if (m_nearPlane.Distance(corner) < 0.0)
            return true;
    }
    return false;
}

bool COcclusionCullVisitor::OccluVisit(COcttreeNode* cell)
{
    if (SeenFromInside(cell->GetLooseBox())) {
        // A query box that the near plane cuts loses the faces in front of what it holds and
        // answers hidden for what is in plain view: the cell counts as seen.
        cell->SetPreVisible(true);
        cell->SetCurVisible(true);
        return true;
    }
    if (!cell->IsCurVisible()) {
        // The cell's own box would leave out the parts of its nodes beyond it: its nodes
        // lie within its loose box.
        if (!cell->GetBoundingBox().IsEmpty())
            QueueBox(cell, cell->GetLooseBox());
        return false;
    }
    if (cell->IsPreVisible())
        return true;
    HeavyObserveSubTree(cell);
    return false;
}

void COcclusionCullVisitor::HeavyObserveSubTree(COcttreeNode* cell)
{
    // A node that files itself again while it is drawn leaves the list and the last one takes
    // its place, as in the frustum walk: that place is looked at again, and the walk stops
    // one place earlier.
    const COcttreeNode::NodeList& stored = cell->GetDataList();
    std::size_t end = stored.size();
    for (std::size_t i = 0; i < end && i < stored.size();) {
        const CRefPtr<CSceneNode> node = stored[i];
        if (node->IsVisible() && !node->GetBoundingBox().IsEmpty()) {
            EnsureQueryID(node.get());
            if (auto* visual = dynamic_cast<CVisualNode*>(node.get())) {
                OccluVisit(visual);
            } else {
                // A node the octree holds whole (a LOD node, a merging batch group) draws what it
                // picks or merges for this eye.
                QueueBox(node.get(), node->GetBoundingBox());
                node->AcceptVisitor(this);
            }
        }
        if (i < stored.size() && stored[i] == node)
            ++i;
        else
            --end;
    }
    for (std::uint32_t i = 0; i < cell->NumChildren(); ++i) {
        COcttreeNode* octant = cell->GetOctant(i);
        if (!IsLive(octant) || octant->GetBoundingBox().IsEmpty())
            continue;
        EnsureQueryID(octant);
        QueueBox(octant, octant->GetLooseBox());
    }
}

void COcclusionCullVisitor::Visit(CVisualNode* node)
{
    if (!IsRunning() || !node || !node->IsVisible())
        return;
    if (m_occlusionEnabled && node->GetOctContainer()) {
        // A node without renderables has nothing to draw, and its box nothing to query.
        if (node->GetRenderableCount() == 0)
            return;
        EnsureQueryID(node);
        OccluVisit(node);
        return;
    }
    CCullVisitor::Visit(node);
}

bool COcclusionCullVisitor::OccluVisit(CVisualNode* node)
{
    const CBox3<float>& box = node->GetBoundingBox();
    if (box.IsEmpty())
        return false;
    if (!node->IsCurVisible()) {
        if (!SeenFromInside(box)) {
            QueueHidden(node, box);
            return false;
        }
        node->SetPreVisible(true);
        node->SetCurVisible(true);
    } else if (!node->IsPreVisible() || IsRequeryTurn(*node)) {
        QueueBox(node, box);
    }
    VisitVisualNodeImpl(node);
    return false;
}

// ---- COccluUpVisitor ----------------------------------------------------------------------

void COccluUpVisitor::Visit(COcttreeNode* cell)
{
    if (m_firstFrame || !cell)
        return;
    const COcttreeNode::NodeList& stored = cell->GetDataList();
    bool visible =
        std::any_of(stored.begin(), stored.end(), [](const CRefPtr<CSceneNode>& node) { return node->IsCurVisible(); });
    for (std::uint32_t i = 0; !visible && i < std::min(cell->NumChildren(), COcttreeNode::CHILDREN_NUMBER); ++i)
        if (const COcttreeNode* octant = cell->GetOctant(i))
            visible = octant->IsCurVisible();
    if (visible) {
        Traverse(cell);
        cell->SetCurVisible(true);
        return;
    }
    cell->SetPreVisible(cell->IsCurVisible());
    cell->SetCurVisible(false);
}

void COccluUpVisitor::Visit(CGroupNode* group)
{
    Traverse(group);
}

} // namespace kbe
