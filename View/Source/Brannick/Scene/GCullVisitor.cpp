/*
 * Walks the octree and scene groups against the view frustum and files what may be visible into a
 * render queue, choosing a level of detail by projected size on the way. The walk state (inside
 * flag, depth, LOD context) is changed on entering a cell and put back on leaving it, while the
 * view state stays fixed during a walk. CalcCullParameters derives the view values and
 * BeginStatisticsOnce copies them into the collection that nodes file through, so they must run in
 * that order before the walk. Cells wholly inside the frustum may file a kept run of instance
 * batches instead of visiting their nodes.
 */
#include <Brannick/GCullVisitor.h>

#include "Scene/GCellInstanceRun.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GInstancePackageManager.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <cmath>

namespace kbe {

namespace {

constexpr float c_floatEpsilon = 1.1920929e-7f;
// Octree levels above this depth compute their own LOD context; deeper cells keep the
// context of their ancestor at depth 4.
constexpr int c_lodContextDepth = 5;

// The walk of a visitor made without a run flag reads this one, which nothing writes.
const std::atomic<bool> g_alwaysRun{true};

// Checked before the cast to an unsigned index, where a negative level would become a huge one.
void CheckThresholdLevel(int level)
{
    if (level < CCullVisitor::ALL_THRESHOLD_0 || level > CCullVisitor::ALL_THRESHOLD_3)
        KBE_THROW(L"The LOD switch threshold level must be 0 to 3");
}

} // namespace

// Without a hand-back list the entry is filed at once. With one it is staged until the node is
// finished: CommitNode files the staged entries, HandBack drops them, so a node is not left half
// filed.
void CVisibleObjectCollection::AddRenderable(unsigned int group, QueuedRenderable& entry)
{
    if (!m_handBack) {
        renderPool->AddRenderable(group, entry);
        return;
    }
    if (entry.stateSet)
        entry.stateSet->Touch();
    m_staged.push_back({group, entry});
}

// Needs a hand-back list to be set. In the threaded cull the walking thread takes the listed nodes
// up once all workers have finished.
void CVisibleObjectCollection::HandBack(CVisualNode* node)
{
    m_staged.clear();
    m_stagedInstances.clear();
    m_handBack->push_back(node);
}

void CVisibleObjectCollection::CommitNode()
{
    for (Staged& staged : m_staged)
        renderPool->AddRenderable(staged.group, staged.entry);
    m_staged.clear();
    FileInstanceBatches(m_stagedInstances);
    m_stagedInstances.clear();
}

void CVisibleObjectCollection::AddInstanceBatch(CInstanceBatch* batch)
{
    if (m_handBack)
        m_stagedInstances.push_back(batch);
    else
        FileInstanceBatch(batch);
}

void CVisibleObjectCollection::FileInstanceBatches(const std::vector<CInstanceBatch*>& batches)
{
    for (CInstanceBatch* batch : batches)
        FileInstanceBatch(batch);
}

// All or nothing: every check comes before the first batch is filed, so that after false the
// caller can visit the nodes without filing anything twice.
bool CVisibleObjectCollection::FileInstanceRun(const CCellInstanceRun& run)
{
    if (m_handBack)
        return false;
    CInstancePackageSet* set = instancePackages;
    if (!set && !m_keepInstances)
        if (CInstancePackageManager* manager = CInstancePackageManager::GetInstance())
            set = &manager->GetUnnamedPackages();
    if (!set && !m_keepInstances)
        return false;
    for (const CCellInstanceRun::CSegment& segment : run.segments)
        if ((segment.ownStateSet && segment.ownStateSet->IsTransparent()) || !segment.instanceStateSet ||
            !segment.instanceStateSet->GetShaderProgram())
            return false;
    if (m_keepInstances) {
        m_instances.insert(m_instances.end(), run.batches.begin(), run.batches.end());
        return true;
    }
    // The segments share one batch array without storing offsets. With counts 3 and 2, the first
    // segment starts at batch 0 and the second at batch 3, so their order must match that of the
    // batches.
    CInstanceBatch* const* first = run.batches.data();
    for (const CCellInstanceRun::CSegment& segment : run.segments) {
        set->AddRenderables(first, segment.count, run.stableTransforms);
        first += segment.count;
    }
    return true;
}

void CVisibleObjectCollection::FileInstanceBatch(CInstanceBatch* batch)
{
    if (m_keepInstances)
        m_instances.push_back(batch);
    else if (instancePackages)
        instancePackages->AddRenderable(batch);
    else if (CInstancePackageManager* manager = CInstancePackageManager::GetInstance())
        manager->AddRenderable(batch);
}

CCullVisitor::CCullVisitor() : CCullVisitor(g_alwaysRun)
{ }

// Only the address of the flag is kept, so the flag must outlive the visitor.
CCullVisitor::CCullVisitor(const std::atomic<bool>& runFlag) : CNodeVisitor(VT_CULL, TM_CHILDREN), m_runFlag(&runFlag)
{ }

CCullVisitor::CCullVisitor(const CCullVisitor& other)
    : CNodeVisitor(other), m_runFlag(other.m_runFlag), m_walk(other.m_walk), m_view(other.m_view),
      m_collection(other.m_collection), m_tempNodes(other.m_tempNodes)
{
    // The nodes handed on by the copy must measure themselves with the copy.
    m_collection.cullVisitor = this;
}

// Takes over the walk state but not the view, the collection, the gathered temporary nodes or the
// run flag, which stay the visitor's own.
CCullVisitor& CCullVisitor::operator=(const CCullVisitor& other)
{
    CNodeVisitor::operator=(other);
    m_walk = other.m_walk;
    return *this;
}

CCullVisitor::~CCullVisitor() = default;

// Adds the view to what assignment copies. The walk state includes the render queue, so a worker
// must be given its own queue again afterwards, or it would file into the queue of the other
// visitor.
void CCullVisitor::TakeOverCullState(const CCullVisitor& other)
{
    *this = other;
    m_view = other.m_view;
}

void CCullVisitor::SetEyePoint(const CVec3<float>& eye)
{
    m_view.eyePoint = eye;
}

void CCullVisitor::SetFrustum(const CFrustum& frustum)
{
    m_view.frustum = frustum;
}

CFrustum CCullVisitor::GetFrustum()
{
    return m_view.frustum;
}

void CCullVisitor::SetRenderQueue(CRenderPool* pool)
{
    m_walk.renderQueue = pool;
}

CRenderPool* CCullVisitor::GetRenderQueue()
{
    return m_walk.renderQueue;
}

void CCullVisitor::SetViewportHeight(float height)
{
    m_walk.viewportHeight = height;
}

float CCullVisitor::GetDistanceToEyePoint(const CVec3<float>& point, bool useLodScale)
{
    const float distance = (point - m_view.eyePoint).Length();
    return useLodScale ? distance * m_walk.lodFactor : distance;
}

float CCullVisitor::GetDistanceToViewPoint(const CVec3<float>& point, bool useLodScale)
{
    return GetDistanceToEyePoint(point, useLodScale);
}

void CCullVisitor::SetViewProjectionMatrix(const CMatrix4<float>& viewProjection)
{
    m_view.viewProjection = viewProjection;
}

float CCullVisitor::GetLodSwitchThreshold(int level) const
{
    CheckThresholdLevel(level);
    return m_view.lodThresholds[static_cast<std::size_t>(level)];
}

void CCullVisitor::SetLodSwitchThreshold(int level, float pixels)
{
    CheckThresholdLevel(level);
    m_view.lodThresholds[static_cast<std::size_t>(level)] = pixels;
}

// False means that the walk state is untouched and the cell is to be skipped. After true the
// caller must restore the state, as Visit does with LeaveCell and the threaded split does by
// setting a saved context.
bool CCullVisitor::EnterCell(COcttreeNode* cell, bool& insideOnEntry)
{
    if (!IsRunning() || !cell)
        return false;
    if (cell->GetDataList().empty() && cell->NumChildren() == 0)
        return false;
    const CBox3<float>& box = cell->GetBoundingBox();
    EnContainPos position = CP_INSIDE;
    // Below a cell or group already found inside, the test is spared and the position stays
    // CP_INSIDE.
    if (!m_walk.inside) {
        // A node stored in the cell may reach half the cell's side beyond it.
        const CVec3<float> half = (box.Max - box.Min) * 0.5f;
        // A cell from 0 to 10 on an axis is tested as -5 to 15, since the nodes it stores can
        // stick out that far.
        position = m_view.frustum.ContainsBoundingBox(CBox3<float>(box.Min - half, box.Max + half));
        if (position == CP_OUTSIDE)
            return false;
    }
    insideOnEntry = m_walk.inside;
    UpdateOctreeNodeLodLevel(static_cast<int>(cell->GetDepth()), box);
    const bool wholly = position == CP_INSIDE;
    // A cell that only intersects the frustum has its nodes tested one by one; a wholly inside one
    // does not.
    VisitCellNodes(cell, !wholly);
    if (wholly)
        m_walk.inside = true;
    return true;
}

void CCullVisitor::LeaveCell(bool insideOnEntry)
{
    DecreaseOctreeNodeLodLevel();
    m_walk.inside = insideOnEntry;
}

void CCullVisitor::Visit(COcttreeNode* cell)
{
    bool insideOnEntry = false;
    if (!EnterCell(cell, insideOnEntry))
        return;
    // The run flag may have been cleared while the cell's nodes were visited. LeaveCell still has
    // to follow, to undo what EnterCell changed.
    if (IsRunning())
        Traverse(cell);
    LeaveCell(insideOnEntry);
}

CCullVisitor::CellContext CCullVisitor::GetCellContext() const
{
    return {m_walk.octreeDepth, m_walk.lodSizeRatio, m_walk.lodLevelCtx, m_walk.inside};
}

// Lets a walk begin in the middle of the tree with the state its ancestors would have left, as
// each work item of a threaded cull does.
void CCullVisitor::SetCellContext(const CellContext& context)
{
    m_walk.octreeDepth = context.octreeDepth;
    m_walk.lodSizeRatio = context.lodSizeRatio;
    m_walk.lodLevelCtx = context.lodLevelCtx;
    m_walk.inside = context.inside;
}

void CCullVisitor::VisitCellNodes(COcttreeNode* cell, bool testEach)
{
    // A run stands for the whole cell, so it can serve only where no node needs a test of its own,
    // and not in the pass for temporary nodes.
    if (!testEach && m_walk.cullVisitType != CVT_TEMPORARY && MayFileCellRuns() && FileCellRun(cell))
        return;
    const COcttreeNode::NodeList& stored = cell->GetDataList();
    // A node that files itself again while it is visited leaves the list, and the last one
    // takes its place: the walk looks at that place again, and stops one place earlier, where
    // the node may have come back to this cell.
    std::size_t end = stored.size();
    for (std::size_t i = 0; i < end && i < stored.size();) {
        if (!IsRunning())
            break;
        CSceneNode* node = stored[i].get();
        if (node->IsVisible() && (!testEach || node->CheckBoxInFrustum(m_view.frustum)))
            node->AcceptVisitor(this);
        // Example: in A, B, C the visit to A files it again, C moves to the front and end drops to
        // 2. The index stays at 0, so C is visited next, then B; if A came back at place 2, it is
        // not visited a second time.
        if (i < stored.size() && stored[i].get() == node)
            ++i;
        else
            --end;
    }
}

// Files the cell's nodes from the run kept in the cell, making it anew when its epoch is out of
// date. False means that nothing was filed and the nodes must be visited.
bool CCullVisitor::FileCellRun(COcttreeNode* cell)
{
    if (m_collection.IsOffFrameThread() || cell->GetDataList().empty())
        return false;
    CCellInstanceRun& run = cell->InstanceRun();
    const std::uint64_t epoch = CCellInstanceRun::Epoch();
    if (run.epoch != epoch) {
        run.Drop();
        // Stamped before the nodes are looked at, so a cell found unsuitable keeps an unusable run
        // of this epoch and is not examined again until the epoch changes.
        run.epoch = epoch;
        run.nodes = 0;
        run.renderables = 0;
        run.usable = true;
        run.stableTransforms = true;
        for (const CRefPtr<CSceneNode>& stored : cell->GetDataList()) {
            if (!stored->IsVisible())
                continue;
            // What Visit(CVisualNode*) would do otherwise than hand the node on rules the node out.
            const auto* node = dynamic_cast<const CVisualNode*>(stored.get());
            if (!node || node->HasFlag(SNF_FIRST_FRAME_QUEUED) || node->FrameStamp() != 0 ||
                node->GetTempNodeType() != CVisualNode::TNT_ORDINARY || node->IsOverlayNode() ||
                !node->AppendInstanceRun(run, m_collection)) {
                run.Drop();
                return false;
            }
            ++run.nodes;
            run.renderables += node->GetRenderableCount();
            // One node with a chain that is not plain makes the whole run unstable, since the flag
            // is passed on for each of its segments.
            run.stableTransforms = run.stableTransforms && node->HasPlainTransformChain();
        }
    }
    if (!run.usable || !m_collection.FileInstanceRun(run))
        return false;
    // Keeps the statistics equal to what visiting the nodes one by one would have counted.
    m_walk.visitedRenderables += run.renderables;
    m_walk.visitedVisualNodes += run.nodes;
    return true;
}

void CCullVisitor::Visit(CGroupNode* group)
{
    if (!IsRunning() || !group || !group->IsVisible())
        return;
    // With culling off for the visitor or the group, or with an ancestor already inside, a test
    // could change nothing, so the children are walked directly.
    if (!m_walk.cullingEnabled || !group->GetIsFrustumCulling() || m_walk.inside) {
        Traverse(group);
        return;
    }
    // Only a wholly inside group matters: it spares the cells below it their tests. A group
    // that is outside is walked all the same, since what it holds outside the octree is
    // handed on untested.
    EnContainPos position = CP_OUTSIDE;
    group->CheckBoxInFrustum(m_view.frustum, position);
    if (position == CP_INSIDE)
        m_walk.inside = true;
    Traverse(group);
    // Plain false is the right value to restore: this branch is reached only when the flag was
    // false on entry.
    m_walk.inside = false;
}

void CCullVisitor::Visit(CVisualNode* node)
{
    if (!IsRunning() || !node || !node->IsVisible())
        return;
    if (node->HasFlag(SNF_FIRST_FRAME_QUEUED))
        node->ClearFlag(SNF_FIRST_FRAME_QUEUED);
    // A stamp other than 0 makes the node sit out this one visit; clearing it lets the next visit
    // file the node.
    if (node->FrameStamp() != 0) {
        node->SetFrameStamp(0);
        return;
    }
    const CVisualNode::EnTempNodeType type = node->GetTempNodeType();
    switch (m_walk.cullVisitType) {
    case CVT_ALL:
        VisitVisualNodeImpl(node);
        break;
    case CVT_ORDINARY:
        if (type == CVisualNode::TNT_ORDINARY && !node->IsOverlayNode()) {
            VisitVisualNodeImpl(node);
        } else if (m_walk.tempNodeProvider && (type == CVisualNode::TNT_TEMPORARY || node->IsOverlayNode())) {
            // Temporary and overlay nodes are set aside rather than filed, but only when there is
            // a provider for them. They count as visited here already.
            m_tempNodes.push_back(node);
            m_walk.visitedRenderables += node->GetRenderableCount();
            ++m_walk.visitedVisualNodes;
        }
        break;
    case CVT_TEMPORARY:
        if (type == CVisualNode::TNT_TEMPORARY || node->IsOverlayNode())
            VisitVisualNodeImpl(node);
        break;
    default:
        VisitVisualNodeImpl(node);
        break;
    }
    // Counts every non-ordinary node that gets this far, even one the current pass did not file.
    if (type != CVisualNode::TNT_ORDINARY)
        ++m_walk.tempNodeCount;
}

void CCullVisitor::VisitVisualNodeImpl(CVisualNode* node)
{
    m_collection.traversalNumber = GetTraversalNumber();
    node->AddToRender(&m_collection);
    m_walk.visitedRenderables += node->GetRenderableCount();
    ++m_walk.visitedVisualNodes;
}

void CCullVisitor::CalcCullParameters(CCamera* camera, const CVec2<float>& viewportSize)
{
    m_view.rightDirection = camera->Direction().Cross(camera->UpDirection());
    const float length = m_view.rightDirection.Length();
    // When the view and up directions are parallel the cross product is about zero; dividing by
    // its length would give infinite or undefined components.
    if (length >= c_floatEpsilon)
        m_view.rightDirection /= length;

    const float w = viewportSize.x;
    const float h = viewportSize.y;
    // Maps clip coordinates from -1..1 to pixels: at a width of 800, x = 0.5 becomes 0.5 * 400 +
    // 400 = 600. The offsets stand in the last row because points are multiplied from the left,
    // hence also the order of the product below.
    const CMatrix4<float> window(w / 2, 0, 0, 0, 0, h / 2, 0, 0, 0, 0, 1, 0, w / 2, h / 2, 1, 1);
    m_view.viewProjectionWindow = camera->GetViewProjectionMatrix() * window;
    m_view.ortho = camera->IsOrtho();
    SetViewProjectionMatrix(camera->GetViewProjectionMatrix());

    const CMatrix4<float>& inverse = camera->GetViewProjectionInverseMatrix();
    // The centre and a corner of the view at depth 0, brought back to world space; their distance
    // is half the view's diagonal there. It is kept squared, which saves a root.
    const CVec3<float> a = inverse.TransformPoint({0.0f, 0.0f, 0.0f});
    const CVec3<float> b = inverse.TransformPoint({1.0f, 1.0f, 0.0f});
    m_view.cullDiameter2 = (b - a).SquaredLength();
    // Under a perspective view the size is related to the squared distance from the eye: a half
    // diagonal of 0.5 at distance 1 gives 0.25. An orthographic view has no such dependence, and
    // the field keeps its earlier value.
    if (!m_view.ortho) {
        const CVec3<double> toEye = camera->Positiond() - CVec3<double>(a);
        m_view.cullDiameterDivDistance2 = static_cast<float>(double(m_view.cullDiameter2) / toEye.SquaredLength());
    }
}

// The atomic counter gives threads different numbers until it wraps. After 4294967295 the sum
// wraps to 0, the loop draws again and returns 1.
std::uint32_t CCullVisitor::NewFrameNumber()
{
    // Packages start unstamped (0): the numbers skip it when they wrap.
    static std::atomic<std::uint32_t> s_last = 0;
    std::uint32_t frame = s_last.fetch_add(1, std::memory_order_relaxed) + 1;
    while (frame == 0)
        frame = s_last.fetch_add(1, std::memory_order_relaxed) + 1;
    return frame;
}

// The collection gets copies, so a queue or view value set later does not reach it until the next
// call. The counters restart here as well.
void CCullVisitor::BeginStatisticsOnce()
{
    m_collection.renderPool = m_walk.renderQueue;
    m_collection.frameNumber = m_view.frameNumber;
    m_collection.cullVisitor = this;
    m_collection.eyePoint = GetEyePoint();
    m_collection.ortho = m_view.ortho;
    m_collection.cullDiameter2 = m_view.cullDiameter2;
    m_collection.cullDiameterDivDistance2 = m_view.cullDiameterDivDistance2;
    m_walk.tempNodeCount = 0;
    m_walk.visitedRenderables = 0;
    m_walk.visitedVisualNodes = 0;
}

// Lays the box's diagonal along the camera's right direction from the centre and measures it in
// pixels. The result thus depends on the length of the diagonal and not on how the box is turned.
float CCullVisitor::ProjectedSize(const CBox3<float>& box, float& diagonal) const
{
    const CVec3<float> centre = (box.Min + box.Max) / 2.0f;
    diagonal = (box.Max - box.Min).Length();
    const CVec3<float> aside = centre + m_view.rightDirection * diagonal;
    const CVec3<float> a = m_view.viewProjectionWindow.TransformPoint(centre);
    const CVec3<float> b = m_view.viewProjectionWindow.TransformPoint(aside);
    return std::hypot(a.x - b.x, a.y - b.y);
}

float CCullVisitor::UpdateLodSizeRatio(const CBox3<float>& box)
{
    float diagonal = 0.0f;
    // Pixels per unit of length, made independent of distance under perspective: a diagonal of 10
    // that covers 200 pixels at distance 50 gives 200 / 10 * 50 = 1000.
    const float size = ProjectedSize(box, diagonal);
    // A box of no extent projects to nothing.
    m_walk.lodSizeRatio = diagonal > 0.0f ? size / diagonal : 0.0f;
    if (!m_view.ortho)
        m_walk.lodSizeRatio *= (m_view.eyePoint - (box.Min + box.Max) / 2.0f).Length();
    return size;
}

// Uses the ratio of the last box measured by UpdateLodSizeRatio. With a ratio of 1000, an object
// of size 2 at distance 100 covers 2 * 1000 / 100 = 20 pixels.
float CCullVisitor::GetLodPixelSize(const CVec3<float>& position, float size) const
{
    const float pixels = size * m_walk.lodSizeRatio;
    return m_view.ortho ? pixels : pixels / (m_view.eyePoint - position).Length();
}

float CCullVisitor::GetSizeOnViewport(const CBox3<float>& box) const
{
    float diagonal = 0.0f;
    return ProjectedSize(box, diagonal);
}

// Also renews the size ratio that GetLodPixelSize reads, so the call matters beyond its result.
// The limits must stay in rising order, as the first that fits decides: 12 pixels pass 5 and 8 and
// give LOD_LEVEL_BOX.
std::uint16_t CCullVisitor::ComputeLodLevel(const CBox3<float>& box)
{
    const float pixels = UpdateLodSizeRatio(box);
    if (pixels < 5.0f)
        return CVisualNode::LOD_LEVEL_HIDE;
    if (pixels < 8.0f)
        return CVisualNode::LOD_LEVEL_LINE;
    if (pixels < 15.0f)
        return CVisualNode::LOD_LEVEL_BOX;
    if (pixels < 30.0f)
        return CVisualNode::LOD_LEVEL_DELAY;
    return CVisualNode::LOD_LEVEL_0;
}

void CCullVisitor::UpdateOctreeNodeLodLevel(int depth, const CBox3<float>& box)
{
    if (m_walk.lodEnabled && depth < c_lodContextDepth) {
        m_walk.lodLevelCtx = ComputeLodLevel(box);
        // With delayed drawing switched off, sizes from 15 up to 30 pixels get full detail
        // instead.
        if (m_walk.lodLevelCtx == CVisualNode::LOD_LEVEL_DELAY && !m_walk.lodDelayEnabled)
            m_walk.lodLevelCtx = CVisualNode::LOD_LEVEL_0;
    }
    // Counted even when the LOD context is left alone, so that each call is balanced by one
    // DecreaseOctreeNodeLodLevel.
    ++m_walk.octreeDepth;
}

} // namespace kbe
