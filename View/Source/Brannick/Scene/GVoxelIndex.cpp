/*
 * Files the visible nodes of a scene graph in a cubic grid, finds the cells that can be seen from
 * outside and queues their renderables from large to small for the first frame. Calculate clears,
 * splits and fills the grid under the scene lock, marks the exposed cells without it, then takes
 * it again to build the queue. ApplyQueueMarks later sets flags, priorities and state sets on the
 * frame thread, and the iterator hands out entries only after that. Both sides share the queue
 * under m_queueMutex. When the run flag goes off, the build steps stop early and return false.
 */
#include <Brannick/GVoxelIndex.h>

#include <Brannick/GCameraHelper.h>
#include <Brannick/GEffect.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace kbe {

namespace {

// One bit for each of the ten directions FindBlockedDirections walks: six along the axes and four
// along the x-y diagonals, 1 + 2 + 4 up to 512 = 1023.
constexpr std::uint16_t c_allDirections = 0x3FF;

// The first cell of a node's range on one axis: the coordinate's offset from the grid's
// minimum in cells, cut towards zero, within [-1, cells] so that any float (NaN included)
// converts safely.
int TruncatedCell(float offsetInCells, int cells)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(offsetInCells))
        return 0;
    if (offsetInCells <= -1.0f)
        return -1;
    if (offsetInCells >= static_cast<float>(cells))
        return cells;
    // Cutting towards zero puts -0.5 in cell 0, so a box that ends less than one cell before the
    // grid still lands in the first cell.
    return static_cast<int>(offsetInCells);
}

// Counts the nodes the building walk would file, so that the grid can be sized for them.
class CCountingVoxelVisitor : public CBuildingVoxelVisitor
{
public:
    using CBuildingVoxelVisitor::CBuildingVoxelVisitor;
    using CBuildingVoxelVisitor::Visit;

    // Only the last step of the walk is replaced, so counting and filling reach nodes by the same
    // rules. No index is needed here, because nothing is filed.
    void Visit(CVisualNode* node) override
    {
        if (IsRunning() && node->IsVisible())
            ++m_count;
    }

    std::size_t Count() const { return m_count; }

private:
    std::size_t m_count = 0;
};

} // namespace

// ---- CVoxelCell ------------------------------------------------------------------------------

bool CVoxelCell::Clear(const std::atomic<bool>& run)
{
    // A stop leaves the node list whole, so a later call starts again from the first node;
    // clearing a flag twice does no harm.
    for (const CRefPtr<CVisualNode>& node : nodes) {
        if (!node)
            continue;
        if (!run.load(std::memory_order_relaxed))
            return false;
        node->ClearFlag(SNF_FIRST_FRAME_QUEUED);
    }
    *this = CVoxelCell();
    return true;
}

// ---- CVoxelIndex -----------------------------------------------------------------------------

CVoxelIndex::CVoxelIndex() = default;

CVoxelIndex::~CVoxelIndex()
{
    DestroyAndClear();
    // The raises the cleared queue leaves.
    ApplyQueueMarks();
}

CVoxelCell& CVoxelIndex::GetCell(int i, int j, int k)
{
    return m_cells[CellIndex(i, j, k)];
}

// Uses the full m_granularity, whereas Calculate picks a size from the number of nodes.
bool CVoxelIndex::SplitCellsByBoundingBox(const CBox3<float>& box)
{
    return Split(box, m_granularity);
}

// Replaces the grid with cellsPerAxis cubed empty cells over the box. An invalid box returns
// before anything changes, but a count below one or a failed allocation leaves no cells. A stop
// during the loop leaves the grid allocated with only part of its cells placed, so callers must
// heed the false.
bool CVoxelIndex::Split(const CBox3<float>& box, int cellsPerAxis)
{
    if (!box.IsValid())
        return false;
    m_cells = std::vector<CVoxelCell>();
    m_cellsPerAxis = 0;
    if (cellsPerAxis < 1)
        return false;
    m_box = box;
    const auto n = static_cast<std::size_t>(cellsPerAxis);
    try {
        // Dividing twice tests n * n * n against the range of size_t without computing a product
        // that could wrap to a small number and pass.
        if (n > std::numeric_limits<std::size_t>::max() / n / n)
            throw std::length_error("voxel grid");
        m_cells.resize(n * n * n);
    } catch (const std::length_error&) {
        m_cells = std::vector<CVoxelCell>();
        return false;
    } catch (const std::bad_alloc&) {
        m_cells = std::vector<CVoxelCell>();
        return false;
    }
    // Set only once the cells exist, so a failed allocation leaves zero here and AddToCells
    // returns at once.
    m_cellsPerAxis = cellsPerAxis;
    m_cellSize = (box.Max - box.Min) * (1.0f / static_cast<float>(cellsPerAxis));
    const std::atomic<bool>& run = WorkThreadEnableFlag();
    for (int i = 0; i < cellsPerAxis; ++i) {
        for (int j = 0; j < cellsPerAxis; ++j) {
            for (int k = 0; k < cellsPerAxis; ++k) {
                if (!run.load(std::memory_order_relaxed))
                    return false;
                CVoxelCell& cell = GetCell(i, j, k);
                cell.i = i;
                cell.j = j;
                cell.k = k;
                // The half step gives the middle of the cell: with a grid minimum of 0 and cells
                // of size 2, index 3 has its centre at 3.5 * 2 = 7.
                const CVec3<float> coordinate(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f,
                                              static_cast<float>(k) + 0.5f);
                for (int axis = 0; axis < 3; ++axis)
                    cell.centre[axis] = box.Min[axis] + coordinate[axis] * m_cellSize[axis];
                cell.size = m_cellSize;
            }
        }
    }
    return true;
}

bool CVoxelIndex::FillCellsWithSceneNode(CSceneNode* node)
{
    if (!node || !node->GetBoundingBox().IsValid())
        return false;
    const std::atomic<bool>& run = WorkThreadEnableFlag();
    CBuildingVoxelVisitor visitor(run);
    visitor.SetVoxelIndex(this);
    node->AcceptVisitor(&visitor);
    // The visitor stops without reporting it, so the flag is read again here to tell a full walk
    // from one cut short.
    return run.load();
}

// Aims at c_cellsPerNode cells for each counted node and takes the cube root for one axis. If the
// product is 900, the root is about 9.65 and the result 10, or 8 when m_granularity is 8. No nodes
// at all still give one cell. A count cut short is harmless, since Split then meets the same flag.
int CVoxelIndex::CellsPerAxisFor(CSceneNode* root) const
{
    CCountingVoxelVisitor counter(WorkThreadEnableFlag());
    root->AcceptVisitor(&counter);
    const double cells = std::ceil(std::cbrt(static_cast<double>(c_cellsPerNode) * double(counter.Count())));
    return static_cast<int>(std::clamp(cells, 1.0, static_cast<double>(std::max(m_granularity, 1))));
}

// Files the node in each cell its bounding box touches, so one node can sit in many cells; later
// passes have to weed out the repeats themselves.
void CVoxelIndex::AddToCells(CVisualNode* node)
{
    const int n = m_cellsPerAxis;
    if (n < 1)
        return;
    const CBox3<float>& box = node->GetBoundingBox();
    int first[3];
    int end[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float size = m_cellSize[axis];
        // Written as a negation so that a NaN size also counts as flat and never becomes a
        // divisor.
        if (!(size > 0.0f)) {
            // A flat grid axis has every cell at the same place: the nodes take the first.
            first[axis] = 0;
            end[axis] = 1;
            continue;
        }
        // Gives a half-open range. With cells of size 2 from 0 and ten per axis, a box from 3 to 7
        // has offsets 1.5 and 3.5, so first is 1, end is 4 and cells 1 to 3 take it. A box wholly
        // past the grid gets first = end = 10, and one a full cell or more before it gets end = 0,
        // so the loops do nothing.
        first[axis] = std::max(TruncatedCell((box.Min[axis] - m_box.Min[axis]) / size, n), 0);
        end[axis] = std::min(TruncatedCell((box.Max[axis] - m_box.Min[axis]) / size, n) + 1, n);
    }
    for (int i = first[0]; i < end[0]; ++i) {
        for (int j = first[1]; j < end[1]; ++j) {
            for (int k = first[2]; k < end[2]; ++k) {
                CVoxelCell& cell = GetCell(i, j, k);
                // The range comes from the box alone. In precise mode the node must also pass its
                // own test against a frustum built from the cell's box, at the cost of one test
                // per cell.
                if (m_precise) {
                    CFrustum frustum;
                    frustum.SetByBox(cell.Box(), {1.0f, 0.0f, 0.0f});
                    if (!node->CheckInFrustum(frustum.Ray(), frustum, false, nullptr))
                        continue;
                }
                cell.AddSceneNode(node);
            }
        }
    }
}

// Fills blocked, indexed like m_cells, with a bit for each direction in which an occupied cell
// lies between this cell and the grid's edge. After a false return the marks are incomplete and
// must not be used.
bool CVoxelIndex::FindBlockedDirections(std::vector<std::uint16_t>& blocked) const
{
    const int n = m_cellsPerAxis;
    const std::atomic<bool>& run = WorkThreadEnableFlag();
    // Occupancy is copied into one byte per cell, so the ten walks don't go back to the cells'
    // node lists.
    std::vector<std::uint8_t> occupied(m_cells.size());
    for (std::size_t index = 0; index < m_cells.size(); ++index)
        occupied[index] = m_cells[index].NodeCount() > 0;
    blocked.assign(m_cells.size(), 0);
    // One line of cells walked from one end: every cell past an occupied one has an occupied
    // cell on the side the walk came from, which is what the direction's bit says. Each line
    // is walked once, so the whole marking reads every cell ten times.
    const auto walk = [&](int i, int j, int k, int di, int dj, int dk, std::uint16_t bit) {
        bool passed = false;
        for (; i >= 0 && i < n && j >= 0 && j < n && k >= 0 && k < n; i += di, j += dj, k += dk) {
            if (!run.load(std::memory_order_relaxed))
                return false;
            const std::size_t index = CellIndex(i, j, k);
            // The mark comes before passed is updated, so an occupied cell never blocks itself. In
            // a row of five with only cell 2 occupied, the walk from cell 0 marks cells 3 and 4.
            if (passed)
                blocked[index] |= bit;
            passed = passed || occupied[index] != 0;
        }
        return true;
    };
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            // The axes: bits 0 and 1 along x (towards −x and +x), 2 and 3 along y, 4 and 5 along z.
            if (!walk(0, a, b, 1, 0, 0, 1) || !walk(n - 1, a, b, -1, 0, 0, 2) || !walk(a, 0, b, 0, 1, 0, 4) ||
                !walk(a, n - 1, b, 0, -1, 0, 8) || !walk(a, b, 0, 0, 0, 1, 16) || !walk(a, b, n - 1, 0, 0, -1, 32))
                return false;
        }
    }
    // The x-y diagonals, for each layer k: every diagonal line starts on the grid's edge
    // where its walk enters. Bit 6 looks towards (−x, −y), 7 (−x, +y), 8 (+x, −y), 9 (+x, +y).
    for (int k = 0; k < n; ++k) {
        // These lines enter through the two x faces of the layer, corners included; the second
        // group of walks enters through the y faces.
        for (int a = 0; a < n; ++a) {
            if (!walk(0, a, k, 1, 1, 0, 64) || !walk(0, a, k, 1, -1, 0, 128) || !walk(n - 1, a, k, -1, 1, 0, 256) ||
                !walk(n - 1, a, k, -1, -1, 0, 512))
                return false;
            // The diagonals that run inward from the corners were already walked from the x faces.
            if (a == 0 || a == n - 1)
                continue;
            if (!walk(a, 0, k, 1, 1, 0, 64) || !walk(a, n - 1, k, 1, -1, 0, 128) || !walk(a, 0, k, -1, 1, 0, 256) ||
                !walk(a, n - 1, k, -1, -1, 0, 512))
                return false;
        }
        if (n > 1 &&
            (!walk(n - 1, 0, k, 1, 1, 0, 64) || !walk(n - 1, n - 1, k, 1, -1, 0, 128) ||
             !walk(0, 0, k, -1, 1, 0, 256) || !walk(0, n - 1, k, -1, -1, 0, 512)))
            return false;
    }
    return true;
}

// Decides which cells can be seen from outside, working from the cells alone. It needs a filled
// grid and returns false when there is none.
bool CVoxelIndex::BoundCalculate()
{
    if (m_cells.empty())
        return false;
    std::vector<std::uint16_t> blocked;
    if (!FindBlockedDirections(blocked))
        return false;
    const std::atomic<bool>& run = WorkThreadEnableFlag();
    const int last = m_cellsPerAxis - 1;
    for (CVoxelCell& cell : m_cells) {
        if (!run.load(std::memory_order_relaxed))
            return false;
        // A cell on the grid's surface has nothing in front of it on at least one side, so it is
        // exposed whatever the walks found.
        if (cell.i == 0 || cell.j == 0 || cell.k == 0 || cell.i == last || cell.j == last || cell.k == last) {
            cell.exposed = true;
            continue;
        }
        cell.blockedDirections = blocked[CellIndex(cell.i, cell.j, cell.k)];
        // One open direction is enough. In a grid of three per axis, the cell (1, 1, 1) is hidden
        // only if its six axis neighbours and its four diagonal neighbours in layer 1 all hold
        // nodes.
        cell.exposed = cell.blockedDirections != c_allDirections;
    }
    return true;
}

// The set merges nodes filed in several cells. Its pointers are borrowed: the references stay with
// the cells.
void CVoxelIndex::CollectBoundNodes(std::set<CVisualNode*>& out) const
{
    out.clear();
    for (const CVoxelCell& cell : m_cells)
        if (cell.exposed)
            for (const CRefPtr<CVisualNode>& node : cell.nodes)
                out.insert(node.get());
}

void CVoxelIndex::Traverse(CTraverseVoxelVisitor* visitor)
{
    if (m_cells.empty())
        return;
    // The stamp skips 0xFFFFFFFF and starts over at 1, so that value is never written to a node by
    // this traversal.
    if (++m_traversalStamp == 0xFFFFFFFFu)
        m_traversalStamp = 1;
    for (const CVoxelCell& cell : m_cells) {
        if (!cell.exposed || cell.nodes.empty())
            continue;
        visitor->Visit(cell.cellNode.get());
        for (const CRefPtr<CVisualNode>& node : cell.nodes) {
            // A node that spans several cells carries this traversal's stamp after its first visit
            // and is passed over in the others.
            if (node->FrameStamp() == m_traversalStamp)
                continue;
            visitor->Visit(node.get());
            node->SetFrameStamp(m_traversalStamp);
        }
    }
}

// Empties the queue first, then the cells. It returns false if the build is stopped while flags
// are being cleared, and the cells not yet reached then keep their nodes for the next attempt.
bool CVoxelIndex::Clear()
{
    // The cells' nodes belong to the graph: their marks change under the scene lock. Without
    // the lock the enable flag is off, and the cells stop before their first node.
    const CRebuildSceneLock lock(WorkThreadEnableFlag());
    const std::atomic<bool>& run = WorkThreadEnableFlag();
    {
        const std::lock_guard queueLock(m_queueMutex);
        // Raised priorities are not lowered here. The entries move to m_takeBack, which keeps
        // their renderables referenced until ApplyQueueMarks subtracts what was applied.
        if (m_marksQueuedNodes)
            for (CQueueEntry& entry : m_entries)
                if (entry.applied != 0)
                    m_takeBack.push_back(std::move(entry));
        m_queue.clear();
        m_entries.clear();
        m_marksPending = false;
        m_stateSetsPending = false;
    }
    if (m_marksQueuedNodes)
        for (CVoxelCell& cell : m_cells)
            if (!cell.Clear(run))
                return false;
    m_cells = std::vector<CVoxelCell>();
    m_cellsPerAxis = 0;
    return true;
}

// A changed bounding box leads to a full rebuild; a changed render state alone only asks for new
// state sets. Each early false skips FinishBuild.
bool CVoxelIndex::Calculate()
{
    bool regridded = false;
    {
        const CRebuildSceneLock lock(WorkThreadEnableFlag());
        if (!lock.OwnsLock())
            return false;
        if (CSceneNode* root = RootSceneNode()) {
            const CBox3<float> box = root->GetBoundingBox();
            if (!box.IsValid()) {
                // A root with no valid box has nothing to file, so the old grid and queue are
                // dropped and the build still counts as finished.
                if (!Clear())
                    return false;
            } else if (DirtyFlag() & FFD_BOUNDING_BOX) {
                if (!Clear() || !Split(box, CellsPerAxisFor(root)) || !FillCellsWithSceneNode(root))
                    return false;
                regridded = true;
            }
        }
    }
    // The marking reads only the cells: the scene may change meanwhile, which stops it.
    if (regridded && !BoundCalculate())
        return false;
    if (regridded) {
        const CRebuildSceneLock lock(WorkThreadEnableFlag());
        if (!lock.OwnsLock() || !BuildRenderQueue())
            return false;
    } else if ((DirtyFlag() & FFD_RENDER_STATE) && !UpdateRenderQueue()) {
        return false;
    }
    FinishBuild();
    return true;
}

namespace {

bool IsEmptyBox(const CBox3<float>& box)
{
    // The sums are in double, where 1e-12 is not lost beside small coordinates. A flat box, with
    // Max equal to Min on an axis, is not empty.
    return box.Max.x + 1e-12 < box.Min.x || box.Max.y + 1e-12 < box.Min.y || box.Max.z + 1e-12 < box.Min.z;
}

/// The squared diagonal of the node box of the entry's renderable; none for an entry
/// without a node or with an empty box, which sorts after every other.
double SortSize(const QueuedRenderable& entry)
{
    CSceneNode* node = entry.renderable ? entry.renderable->GetSceneNode() : nullptr;
    if (!node)
        return -1.0;
    const CBox3<float>& box = node->GetBoundingBox();
    return IsEmptyBox(box) ? -1.0 : double((box.Max - box.Min).SquaredLength());
}

/// p raised by the bits, kept within int: the part of the raise that fits.
int RaiseWithin(int priority, int raise)
{
    // The comparison subtracts, so it cannot overflow. Priority 0x50000000 with raise 0x40000000
    // gives 0x2FFFFFFF, which lands exactly on the largest int.
    return priority > std::numeric_limits<int>::max() - raise ? std::numeric_limits<int>::max() - priority : raise;
}

} // namespace

// Admits renderables whose node is in a scene, has a parent and is neither overlay, canvas,
// temporary nor kept out of the first frame.
void CVoxelIndex::AddQueuedRenderable(const QueuedRenderable& entry)
{
    if (!entry.renderable)
        return;
    auto* node = dynamic_cast<CVisualNode*>(entry.renderable->GetSceneNode());
    if (!node || !node->GetParent() || !node->Scene())
        return;
    if (node->HasFlag(SNF_OVERLAY) || node->HasFlag(SNF_CANVAS) || node->HasFlag(SNF_NOT_FIRST_FRAME) ||
        node->GetTempNodeType() == CVisualNode::TNT_TEMPORARY)
        return;
    // The two lists grow together: the same index means the same renderable in both, and
    // BuildRenderQueue relies on that.
    m_building.push_back(entry);
    m_buildingEntries.push_back({entry.renderable, 0, 0});
}

void CVoxelIndex::AddSceneNode(CVisualNode* node)
{
    if (!node || node->HasFlag(SNF_NOT_FIRST_FRAME) || node->GetTempNodeType() == CVisualNode::TNT_TEMPORARY ||
        node->IsOverlayNode())
        return;
    // Queued once per build whatever its cells; the node itself is marked by the frame thread.
    if (!m_buildingNodes.insert(node).second)
        return;
    // The state sets come from the renderables' effects, which only the frame thread may
    // compile: they are filled in when the frame thread applies the build.
    for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i)
        AddQueuedRenderable({nullptr, node->GetRenderable(i)});
}

// Collects the renderables of the exposed cells, sorts them and gives each the priority raise it
// is to receive, all in lists private to the build. Only the final swap touches what the frame
// thread reads, so a stop before it leaves the current queue alone.
bool CVoxelIndex::BuildRenderQueue()
{
    m_building.clear();
    m_buildingEntries.clear();
    m_buildingNodes.clear();
    const std::atomic<bool>& run = WorkThreadEnableFlag();
    for (CVoxelCell& cell : m_cells) {
        if (!cell.exposed)
            continue;
        for (const CRefPtr<CVisualNode>& node : cell.nodes) {
            if (!run.load())
                return false;
            AddSceneNode(node.get());
        }
    }
    m_buildingNodes.clear();

    // Sizes are worked out once and sorted with their indices; the order is then applied to both
    // lists, which keeps them in step.
    std::vector<std::pair<double, std::size_t>> order(m_building.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = {SortSize(m_building[i]), i};
    // Being stable, the sort leaves equal sizes in the order the cells were read.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<QueuedRenderable> queue;
    std::vector<CQueueEntry> entries;
    queue.reserve(order.size());
    entries.reserve(order.size());
    for (const auto& [size, i] : order) {
        queue.push_back(m_building[i]);
        entries.push_back(std::move(m_buildingEntries[i]));
    }
    m_building.clear();
    m_buildingEntries.clear();

    if (CacheBudget() >= 1) {
        std::int64_t budget = CacheBudget();
        for (CQueueEntry& entry : entries) {
            if (!run.load())
                return false;
            if (!entry.held->GetSceneNode())
                continue;
            // The size is taken off before the choice, so the entry that crosses the budget
            // already gets the lower raise. With a budget of 100 and sizes 60, 30 and 20, the rest
            // is 40, 10 and -10: two high raises, then a low one. Other kinds of renderable use up
            // nothing.
            if (auto* primitive = dynamic_cast<CPrimitiveRenderable*>(entry.held.get()))
                budget -= std::int64_t(primitive->GetVertexAndIndexDataSize());
            entry.raise = budget >= 0 ? 0x40000000 : 0x20000000;
        }
    }
    // The guard is declared after the local lists, so it is released before they free the old
    // queue. The pending marks hold the iterator back until the state sets are filled in.
    const std::lock_guard lock(m_queueMutex);
    m_queue.swap(queue);
    m_entries.swap(entries);
    m_marksPending = true;
    m_stateSetsPending = false;
    return true;
}

// Only leaves a request, since the sets are read on the frame thread in ApplyQueueMarks.
bool CVoxelIndex::UpdateRenderQueue()
{
    const std::lock_guard lock(m_queueMutex);
    if (!m_queue.empty())
        m_stateSetsPending = true;
    return true;
}

void CVoxelIndex::ApplyQueueMarks()
{
    const std::lock_guard lock(m_queueMutex);
    // Old raises must come off before new ones go on. A renderable of priority 5 still raised by
    // 0x40000000 would have a second such raise cut to 0x3FFFFFFA, and removing that later would
    // no longer match its own priority.
    for (CQueueEntry& entry : m_takeBack)
        entry.held->SetPriority(entry.held->Priority() - entry.applied);
    m_takeBack.clear();
    if (m_marksPending) {
        for (std::size_t i = 0; i < m_queue.size(); ++i) {
            CRenderable* renderable = m_entries[i].held.get();
            CEffect* effect = renderable->IsRefRenderable() ? static_cast<CRefRenderable*>(renderable)->GetLocalEffect()
                                                            : renderable->GetEffect();
            if (effect)
                effect->Touch();
            m_queue[i].stateSet = renderable->GetRenderingStateSet(0);
            if (CSceneNode* node = renderable->GetSceneNode(); node && m_marksQueuedNodes)
                node->AddFlag(SNF_FIRST_FRAME_QUEUED);
            // Each renderable is raised once, by what fits, so that taking the raise back
            // restores it exactly.
            CQueueEntry& entry = m_entries[i];
            if (entry.raise != 0 && entry.applied == 0) {
                entry.applied = RaiseWithin(renderable->Priority(), entry.raise);
                renderable->SetPriority(renderable->Priority() + entry.applied);
            }
        }
        m_marksPending = false;
    }
    if (m_stateSetsPending) {
        for (std::size_t i = 0; i < m_queue.size(); ++i)
            m_queue[i].stateSet = m_entries[i].held->GetStateSet();
        m_stateSetsPending = false;
    }
}

std::size_t CVoxelIndex::GetQueuedRenderableCount()
{
    const std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

// ---- CVoxelIndexIterator ---------------------------------------------------------------------

CVoxelIndex* CVoxelIndexIterator::VoxelIndex() const
{
    return dynamic_cast<CVoxelIndex*>(m_index);
}

// Reads m_queue, so the caller must hold m_queueMutex.
bool CVoxelIndexIterator::IsReady(CVoxelIndex& index) const
{
    return !index.IsDirty() && index.Status() == FFS_BUILT && !index.m_queue.empty();
}

void CVoxelIndexIterator::Init(const CCamera* camera)
{
    CFirstFrameIterator::Init(camera);
    CVoxelIndex* index = VoxelIndex();
    if (!index)
        return;
    // ApplyQueueMarks locks the queue mutex itself, so it has to return before the guard below
    // takes it.
    index->ApplyQueueMarks();
    const std::lock_guard lock(index->m_queueMutex);
    if (!IsReady(*index))
        return;
    m_trianglesLeft = index->TrianglesBudget();
    if (++m_frameStamp == 0xFFFFFFFFu)
        m_frameStamp = 1;
    CCameraHelper::GetFullFrustum(camera, m_frustum);
    m_count = int(index->m_queue.size());
    Rewind();
}

// Continues from m_position and returns the next entry in view that takes part in depth, or null
// at the end. The pointer leads into m_queue and lasts only until the queue is swapped or cleared.
QueuedRenderable* CVoxelIndexIterator::NextRenderable()
{
    CVoxelIndex* index = VoxelIndex();
    if (!index)
        return nullptr;
    const std::lock_guard lock(index->m_queueMutex);
    if (!IsReady(*index) || index->m_marksPending || index->m_stateSetsPending)
        return nullptr;
    const int length = int(index->m_queue.size());
    while (m_trianglesLeft >= 0 && m_position < length) {
        QueuedRenderable& entry = index->m_queue[std::size_t(m_position++)];
        CRenderable* renderable = entry.renderable;
        auto* node = renderable ? dynamic_cast<CVisualNode*>(renderable->GetSceneNode()) : nullptr;
        if (!node || !node->CheckBoxInFrustum(m_frustum) || node->HasFlag(SNF_NOT_FIRST_FRAME))
            continue;
        const CStateSet* states = entry.stateSet;
        // An entry without a state set passes. One that neither writes depth nor has a depth test
        // able to reject anything is skipped.
        const bool depth = !states || states->GetDepthWriteEnabled() ||
            (states->GetDepthTestEnabled() && states->GetDepthTestFunction() != FTF_ALWAYS_PASS);
        if (!depth)
            continue;
        // A budget that starts at zero is not counted down and so sets no limit. From 100, a
        // renderable with 240 indices leaves 20; one with 90 leaves -10 and is still returned, and
        // the next call finds nothing.
        if (m_trianglesLeft > 0) {
            const std::uint32_t indices = renderable->GetIndexCount();
            m_trianglesLeft -= int((indices != 0 ? indices : renderable->GetVertexCount()) / 3);
        }
        node->RebaseForDrawing();
        node->SetFrameStamp(m_frameStamp);
        return &entry;
    }
    return nullptr;
}

// ---- CBuildingVoxelVisitor -------------------------------------------------------------------

CBuildingVoxelVisitor::CBuildingVoxelVisitor(const std::atomic<bool>& run) : m_run(&run)
{ }

void CBuildingVoxelVisitor::Visit(CGroupNode* group)
{
    if (!IsRunning() || !group)
        return;
    for (std::uint32_t index = 0; index < group->NumChildren(); ++index) {
        if (!IsRunning())
            return;
        CSceneNode* child = group->GetChild(index);
        // An invalid box rules out the child with its whole subtree.
        if (child && child->GetBoundingBox().IsValid())
            child->AcceptVisitor(this);
    }
}

void CBuildingVoxelVisitor::Visit(COcttreeSceneNode* node)
{
    if (IsRunning() && node)
        node->Traverse(this);
}

void CBuildingVoxelVisitor::Visit(COcttreeNode* cell)
{
    if (!IsRunning() || !cell || (cell->GetDataList().empty() && cell->NumChildren() == 0))
        return;
    for (const CRefPtr<CSceneNode>& node : cell->GetDataList()) {
        if (!IsRunning())
            return;
        if (node->IsVisible())
            node->AcceptVisitor(this);
    }
    // The cell's own nodes come first, then this descends into its child cells.
    Traverse(cell);
}

void CBuildingVoxelVisitor::Visit(CVisualNode* node)
{
    if (IsRunning() && node && node->IsVisible() && m_index)
        m_index->AddToCells(node);
}

} // namespace kbe
