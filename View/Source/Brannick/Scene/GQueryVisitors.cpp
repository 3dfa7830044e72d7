/*
 * Answers spatial queries over an octree and its scene nodes: picking by ray, selecting by frustum
 * or box, hovering and gathering bounds. A visitor tests the cell or node it is handed, then
 * either records a result or goes deeper through Traverse. The selection queries share one pruned
 * cell walk, which asks the derived query whether a cell or stored node lies outside, crosses or
 * is inside. Outside drops it, inside collects without a finer test, and crossing sends the
 * visitor into the node for an exact one. Selection results go straight into the caller's vectors,
 * which must outlive the visitor.
 */
#include <Brannick/GQueryVisitors.h>

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GHitTestHelper.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

namespace {

// The filter answers true for nodes to leave out, so a null filter rejects nothing.
bool Rejects(CVisualNodeFilter* filter, CVisualNode* node)
{
    return filter && (*filter)(node);
}

// Every node the cell stores, in list order. A node that files itself again while it is
// visited leaves the list and the last one takes its place, so that place is looked at again.
template <class Visit>
void ForEachStored(const COcttreeNode& cell, Visit visit)
{
    const COcttreeNode::NodeList& stored = cell.GetDataList();
    // The size is read afresh on each turn because a visit can shrink the list.
    for (std::size_t i = 0; i < stored.size();) {
        CSceneNode* node = stored[i].get();
        visit(node);
        // With A, B, C stored and A filed elsewhere during its visit, C moves into slot 0. The
        // slot no longer holds A, so i stays 0 and C is visited next, then B. The bound is checked
        // first because the slot may be gone, and node is only compared here, not dereferenced.
        if (i < stored.size() && stored[i].get() == node)
            ++i;
    }
}

// A cell with child cells is not empty even when its own list is, since nodes may be stored
// further down.
bool IsEmptyCell(const COcttreeNode& cell)
{
    return cell.GetDataList().empty() && cell.NumChildren() == 0;
}

} // namespace

// ---- Ray picking -----------------------------------------------------------------------------

CFindIntersectedObjectsVisitor::CFindIntersectedObjectsVisitor(const CRay3f& ray, float tolerance,
                                                               float tolerancePerDistance,
                                                               CVisualNodeFilter* nodeFilter,
                                                               CRenderableFilter* renderableFilter)
    : m_ray(&ray), m_tolerance(tolerance), m_tolerancePerDistance(tolerancePerDistance), m_nodeFilter(nodeFilter),
      m_renderableFilter(renderableFilter)
{ }

void CFindIntersectedObjectsVisitor::Visit(COcttreeNode* cell)
{
    if (!cell || IsEmptyCell(*cell) || !cell->GetBoundingBox().IsValid())
        return;
    // The test uses the loose box, not the bounding box checked above. A miss skips the cell's
    // stored nodes and its child cells together.
    if (!CHitTestHelper::IntersectRayWithBox(*m_ray, m_tolerance, m_tolerancePerDistance, cell->GetLooseBox()))
        return;
    ForEachStored(*cell, [this](CSceneNode* node) { node->AcceptVisitor(this); });
    Traverse(cell);
}

// A hidden group takes everything below it out of the pick. A visible group is not tested against
// the ray here; that is left to the nodes below it.
void CFindIntersectedObjectsVisitor::Visit(CGroupNode* group)
{
    if (!group || !group->IsVisible())
        return;
    group->GetBoundingBox();
    Traverse(group);
}

void CFindIntersectedObjectsVisitor::Visit(CAutoTransformNode* node)
{
    if (!node || !node->IsVisible())
        return;
    node->GetBoundingBox();
    const float scaleOnEntry = m_toleranceScale;
    // The scale replaces the outer one instead of multiplying it, so in nested nodes the innermost
    // zoom scale counts. With a tolerance of 6 and a zoom scale of 2, the visual nodes below are
    // hit-tested with 3.
    m_toleranceScale = node->GetZoomScale();
    Traverse(node);
    // Put back so that siblings visited after this subtree get the tolerance that was in force
    // before it.
    m_toleranceScale = scaleOnEntry;
}

void CFindIntersectedObjectsVisitor::Visit(CVisualNode* node)
{
    if (!node || Rejects(m_nodeFilter, node) || !node->IsVisible())
        return;
    // Only the fixed tolerance is divided by the scale; the part that grows with distance is
    // passed on unchanged. Hits gather in m_results across all the nodes visited.
    node->HitTestEX(*m_ray, m_results, m_tolerance / m_toleranceScale, m_tolerancePerDistance, m_renderableFilter);
}

// ---- Frustum hits ----------------------------------------------------------------------------

CFindIntersectedObjectsWithFrustumVisitor::CFindIntersectedObjectsWithFrustumVisitor(
    const CFrustum& frustum, CVisualNodeFilter* nodeFilter, bool whole, CRenderableFilter* renderableFilter)
    : m_frustum(&frustum), m_nodeFilter(nodeFilter), m_renderableFilter(renderableFilter), m_whole(whole)
{ }

void CFindIntersectedObjectsWithFrustumVisitor::Visit(CVisualNode* node)
{
    if (!node || Rejects(m_nodeFilter, node) || !node->IsVisible())
        return;
    node->HitTestEX(*m_frustum, m_results, m_whole, m_renderableFilter);
}

// ---- The pruned selection walk ---------------------------------------------------------------

CPruningQueryVisitor::CPruningQueryVisitor(CVisualNodeFilter* nodeFilter) : m_nodeFilter(nodeFilter)
{ }

// Says whether a node may be reported at all, apart from its geometry. The cell walk relies on it
// alone for nodes that are fully inside.
bool CPruningQueryVisitor::Pickable(CSceneNode* node)
{
    if (!node->IsVisible())
        return false;
    if (!m_nodeFilter)
        return true;
    auto* visual = dynamic_cast<CVisualNode*>(node);
    // The filter takes visual nodes only, so a node of another kind, such as a plain group, passes
    // even when a filter is set.
    return !visual || !(*m_nodeFilter)(visual);
}

void CPruningQueryVisitor::Visit(COcttreeNode* cell)
{
    if (!cell || IsEmptyCell(*cell))
        return;
    // m_inside carries the verdict of the enclosing cells down the recursion. The outside return
    // below leaves before the flag changes, so it has nothing to restore.
    const bool insideOnEntry = m_inside;
    // Once an enclosing cell is wholly inside, its descendants must be too, and their boxes are
    // not tested again.
    if (!m_inside) {
        const EnContainPos position = ContainsCell(cell->GetLooseBox());
        if (position == CP_OUTSIDE)
            return;
        m_inside = position == CP_INSIDE;
    }
    ForEachStored(*cell, [this](CSceneNode* node) {
        // A node without a valid box cannot be classified, so queries that ask for such nodes
        // visit it directly. This comes before the inside shortcut and therefore also applies in
        // cells that are wholly inside.
        if (SearchesEmptyBoxes() && !node->GetBoundingBox().IsValid()) {
            node->AcceptVisitor(this);
            return;
        }
        const EnContainPos position = m_inside ? CP_INSIDE : ContainsStoredNode(node);
        if (position == CP_INSIDE) {
            // The stored node itself is collected and not entered, so a group that is fully inside
            // is reported as one entry, without its children.
            if (Pickable(node))
                Collect(node);
        } else if (position == CP_INTERSECT) {
            node->AcceptVisitor(this);
        }
    });
    Traverse(cell);
    // Suppose this cell crosses and its first child cell is inside. That child sets the flag for
    // its own subtree, and this line clears it again, so the second child cell is still tested.
    m_inside = insideOnEntry;
}

// Reached for groups that need a closer look. The group itself is not collected; its children are
// visited and run their own exact tests.
void CPruningQueryVisitor::Visit(CGroupNode* group)
{
    if (!group || !group->IsVisible())
        return;
    Traverse(group);
}

// ---- Selection by id -------------------------------------------------------------------------

CFindObjectsInFrustumVisitor::CFindObjectsInFrustumVisitor(const CFrustum* frustum, const CRay3f& ray,
                                                           std::vector<std::int64_t>& ids, bool whole,
                                                           CVisualNodeFilter* nodeFilter)
    : CPruningQueryVisitor(nodeFilter), m_ids(&ids), m_frustum(frustum), m_ray(&ray), m_whole(whole)
{ }

void CFindObjectsInFrustumVisitor::Visit(CVisualNode* node)
{
    // The cheap visibility and filter checks run before the selection test, which needs both the
    // ray and the frustum.
    if (node && Pickable(node) && node->SelectTest(*m_ray, *m_frustum, m_whole))
        AddSelectID(node->GetID());
}

EnContainPos CFindObjectsInFrustumVisitor::ContainsCell(const CBox3<float>& looseBox)
{
    return m_frustum->ContainsBoundingBox(looseBox);
}

EnContainPos CFindObjectsInFrustumVisitor::ContainsStoredNode(CSceneNode* node)
{
    // Starts as outside, so a node whose check leaves the value untouched is dropped.
    EnContainPos position = CP_OUTSIDE;
    node->CheckBoxInFrustum(*m_frustum, position);
    return position;
}

void CFindObjectsInFrustumVisitor::Collect(CSceneNode* node)
{
    AddSelectID(node->GetID());
}

void CFindObjectsInFrustumVisitor::AddSelectID(std::int64_t id)
{
    // The caller owns the list and may fill or clear it between queries, so the set is rebuilt
    // when the lengths differ. With a remembered size of 0 and a list of 5, 9, the set becomes {5,
    // 9}; adding 9 is then refused, while adding 7 makes the list 5, 9, 7 and the size 3. Only a
    // change of length is noticed.
    if (m_seenListSize != m_ids->size()) {
        m_seen = std::unordered_set<std::int64_t>(m_ids->begin(), m_ids->end());
        m_seenListSize = m_ids->size();
    }
    if (!m_seen.insert(id).second)
        return;
    m_ids->push_back(id);
    // Keeps the remembered size in step with the push, otherwise the next call would rebuild the
    // whole set.
    ++m_seenListSize;
}

// ---- Selection of nodes ----------------------------------------------------------------------

CFindObjectsInFrustumVisitorEx::CFindObjectsInFrustumVisitorEx(const CFrustum* frustum, std::vector<CSceneNode*>& nodes,
                                                               bool whole, CVisualNodeFilter* nodeFilter,
                                                               CRenderableFilter* renderableFilter)
    : CPruningQueryVisitor(nodeFilter), m_nodes(&nodes), m_frustum(frustum), m_whole(whole),
      m_renderableFilter(renderableFilter)
{ }

// Unlike the selection by id, nodes are appended without a check for duplicates.
void CFindObjectsInFrustumVisitorEx::Visit(CVisualNode* node)
{
    if (node && Pickable(node) && node->HitTest(*m_frustum, m_whole, m_renderableFilter))
        m_nodes->push_back(node);
}

EnContainPos CFindObjectsInFrustumVisitorEx::ContainsCell(const CBox3<float>& looseBox)
{
    return m_frustum->ContainsBoundingBox(looseBox);
}

EnContainPos CFindObjectsInFrustumVisitorEx::ContainsStoredNode(CSceneNode* node)
{
    EnContainPos position = CP_OUTSIDE;
    node->CheckBoxInFrustum(*m_frustum, position);
    return position;
}

// ---- Selection by several frustums -----------------------------------------------------------

CFindObjectsInMultipleFrustumsVisitorEx::CFindObjectsInMultipleFrustumsVisitorEx(const std::vector<CFrustum>& frustums,
                                                                                 std::vector<CSceneNode*>& nodes,
                                                                                 CVisualNodeFilter* nodeFilter,
                                                                                 CRenderableFilter* renderableFilter)
    : CPruningQueryVisitor(nodeFilter), m_nodes(&nodes), m_frustums(frustums), m_renderableFilter(renderableFilter)
{ }

void CFindObjectsInMultipleFrustumsVisitorEx::Visit(CVisualNode* node)
{
    if (!node || !Pickable(node))
        return;
    for (const CFrustum& frustum : m_frustums) {
        // Touching a single frustum is enough, as the whole flag is passed as false. Returning at
        // the first hit keeps a node that lies in several frustums from being added more than once
        // per visit.
        if (node->HitTest(frustum, false, m_renderableFilter)) {
            m_nodes->push_back(node);
            return;
        }
    }
}

// Treats the frustums as a union. Outside, crossing, inside gives inside; outside, crossing gives
// crossing; an empty list gives outside. A box covered only by several frustums together still
// counts as crossing, which leads to a finer test.
EnContainPos CFindObjectsInMultipleFrustumsVisitorEx::ContainsBoundingBox(const CBox3<float>& box) const
{
    bool crossing = false;
    for (const CFrustum& frustum : m_frustums) {
        const EnContainPos position = frustum.ContainsBoundingBox(box);
        if (position == CP_INSIDE)
            return CP_INSIDE;
        crossing = crossing || position == CP_INTERSECT;
    }
    return crossing ? CP_INTERSECT : CP_OUTSIDE;
}

EnContainPos CFindObjectsInMultipleFrustumsVisitorEx::ContainsSceneNode(CSceneNode* node) const
{
    bool crossing = false;
    // The value lives across the turns, but a leftover cannot change the answer: inside has
    // already returned, and crossing is already recorded.
    EnContainPos position = CP_OUTSIDE;
    for (const CFrustum& frustum : m_frustums) {
        node->CheckBoxInFrustum(frustum, position);
        if (position == CP_INSIDE)
            return CP_INSIDE;
        crossing = crossing || position == CP_INTERSECT;
    }
    return crossing ? CP_INTERSECT : CP_OUTSIDE;
}

// ---- Hover -----------------------------------------------------------------------------------

CFindBoxInFrustumVisitor::CFindBoxInFrustumVisitor(const CFrustum* frustum, std::vector<std::int64_t>& ids)
    : m_ids(&ids), m_frustum(frustum)
{ }

void CFindBoxInFrustumVisitor::Visit(CGroupNode* group)
{
    if (!group || !group->IsVisible())
        return;
    Traverse(group);
}

// Hovering applies no filter and does not look for ids that are already in the list.
void CFindBoxInFrustumVisitor::Visit(CVisualNode* node)
{
    if (node && node->IsVisible() && node->HoverTest(*m_frustum))
        m_ids->push_back(node->GetID());
}

// ---- Box query -------------------------------------------------------------------------------

CFindObjectsInBoxVisitor::CFindObjectsInBoxVisitor(const CBox3<float>& box, std::vector<CSceneNode*>& nodes,
                                                   CVisualNodeFilter* nodeFilter)
    : CPruningQueryVisitor(nodeFilter), m_nodes(&nodes), m_box(box)
{ }

// Stricter than the base rule: with a filter set, nodes that the filter cannot judge are refused
// instead of let through.
bool CFindObjectsInBoxVisitor::Pickable(CSceneNode* node)
{
    if (m_nodeFilter && !dynamic_cast<CVisualNode*>(node))
        return false;
    return CPruningQueryVisitor::Pickable(node);
}

void CFindObjectsInBoxVisitor::Visit(CVisualNode* node)
{
    if (!node || !Pickable(node))
        return;
    const CBox3<float>& box = node->GetBoundingBox();
    // Overlap is enough, so a node that crosses the edge of the query box is taken. A node without
    // a valid box is not.
    if (box.IsValid() && COcttreeNode::ClassifyBox(m_box, box) != CP_OUTSIDE)
        m_nodes->push_back(node);
}

EnContainPos CFindObjectsInBoxVisitor::ContainsCell(const CBox3<float>& looseBox)
{
    return COcttreeNode::ClassifyBox(m_box, looseBox);
}

EnContainPos CFindObjectsInBoxVisitor::ContainsStoredNode(CSceneNode* node)
{
    const CBox3<float>& box = node->GetBoundingBox();
    // An invalid box counts as outside, so such a node is neither collected nor entered on this
    // verdict.
    return box.IsValid() ? COcttreeNode::ClassifyBox(m_box, box) : CP_OUTSIDE;
}

// ---- Bounds ----------------------------------------------------------------------------------

CFindBoundingBoxExceptExceptionNode::CFindBoundingBoxExceptExceptionNode(CVisualNodeFilter* nodeFilter)
    : m_nodeFilter(nodeFilter)
{ }

// Visibility is not asked, so hidden nodes still enlarge the box unless the filter rejects them.
void CFindBoundingBoxExceptExceptionNode::Visit(CVisualNode* node)
{
    if (node && !Rejects(m_nodeFilter, node))
        m_box.Merge(node->GetBoundingBox());
}

} // namespace kbe
