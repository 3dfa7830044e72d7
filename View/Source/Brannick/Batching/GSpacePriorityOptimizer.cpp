/*
 * Raises the priorities of scene nodes and batch packages, mostly in favour of the large ones.
 * Optimize first walks the octree with a visitor that ranks the nodes of each cell by the diagonal
 * of their boxes, then turns to the packages of the scene. A package takes over a high enough
 * priority from the owners of its batches; the rest compete by size for a fixed share of
 * promotions. Whatever is not promoted keeps the priority it had.
 */
#include <Brannick/GSpacePriorityOptimizer.h>

#include <Brannick/GBatchPackage.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GScene.h>
#include <Brannick/GStaticBatch.h>
#include <Brannick/GStringAlign.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <Quillon/CBox3.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace kbe {

namespace {

static_assert(CSpacePriorityOptimizer::c_treePriority == CVisualNode::c_lodKeepPriority,
              "what the optimiser promotes in the upper octree levels is what LOD keeps visible");

constexpr std::size_t c_reportWidth = 50;

// How a box ranks: valid boxes first, larger diagonals first, invalid boxes last.
struct BoxRank
{
    explicit BoxRank(const CBox3<float>& box)
    {
        for (int axis = 0; axis < 3; ++axis) {
            const double extent = double(box.Max[axis]) - double(box.Min[axis]);
            // The tolerance keeps a flat box valid when rounding leaves its maximum a hair below
            // its minimum. The check itself is needed because an inverted extent squares to a
            // positive number: a box with huge swapped limits would otherwise rank as the largest.
            valid = valid && double(box.Max[axis]) + 1e-12 >= double(box.Min[axis]);
            squaredDiagonal += extent * extent;
        }
    }
    bool Before(const BoxRank& other) const
    {
        // With equal diagonals, or two invalid boxes, neither comes before the other, as the sort
        // demands of its comparison.
        return valid && (!other.valid || squaredDiagonal > other.squaredDiagonal);
    }

    bool valid = true;
    double squaredDiagonal = 0.0;
};

template <class T>
using Ranked = std::vector<std::pair<BoxRank, T>>;

template <class T>
void SortByRank(Ranked<T>& ranked)
{
    // Stable, so that boxes of equal rank keep the order they came in, which then decides who
    // makes the cut.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first.Before(b.first); });
}

// The share of a count, in single precision and truncated, as the report counts it.
std::size_t Share(std::size_t count)
{
    // A product below 1 becomes 0, so a short list may see nothing promoted.
    return std::size_t(float(count) * COctreePriorityCalcVisitor::c_ratio);
}

void Report(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_REPORT);
}

// The largest priority of the batch renderables whose static batches the package holds; 0
// for an empty package.
int OwnersPriority(const CBatchPackage& package)
{
    if (package.GetPackedBatchRenderableSet().empty())
        return 0;
    // INT_MIN marks that no owner was found and lets negative priorities count: owners at -5 and
    // -2 give -2, while starting from 0 would give 0.
    int priority = INT_MIN;
    for (const CStaticBatch* batch : package.GetPackedBatchRenderableSet())
        if (const CBatchRenderable* owner = batch->GetOwner())
            priority = std::max(priority, owner->Priority());
    return priority == INT_MIN ? 0 : priority;
}

} // namespace

// ---- CSpacePriorityOptimizer --------------------------------------------------------------

void CSpacePriorityOptimizer::Optimize(CScene* scene)
{
    UpdateOctreeNodePriority(scene->GetRootOcttreeNode());
    std::vector<CBatchPackage*> packages;
    scene->GetAllBatchPackages(packages);
    UpdateBatchPackagePriority(packages);
}

void CSpacePriorityOptimizer::UpdateOctreeNodePriority(COcttreeSceneNode* root)
{
    COctreePriorityCalcVisitor visitor;
    root->AcceptVisitor(&visitor);
    Report(CenterAlignString(L"Octree Priority", c_reportWidth, L'-'));
    Report(L"Tree Priority Node Num: " + std::to_wstring(visitor.GetTreePriorityCount()));
    Report(L"Node Priority Node Num: " + std::to_wstring(visitor.GetNodePriorityCount()));
    Report(L"Self Priority Node Num: " + std::to_wstring(visitor.GetSelfPriorityCount()));
    Report(std::wstring(c_reportWidth, L'-'));
}

void CSpacePriorityOptimizer::UpdateBatchPackagePriority(const std::vector<CBatchPackage*>& packages)
{
    Ranked<CBatchPackage*> candidates;
    for (CBatchPackage* package : packages) {
        const int priority = OwnersPriority(*package);
        if (priority >= c_nodePriority)
            package->SetPriority(priority);
        else
            candidates.emplace_back(BoxRank(package->ComputeBoundingBoxImpl()), package);
    }
    SortByRank(candidates);
    const std::size_t promoted = Share(candidates.size());
    // This number leaves out the packages that took their owners' priority above.
    Report(L"Package_Priority Package Number: " + std::to_wstring(promoted));
    for (std::size_t i = 0; i < promoted; ++i)
        candidates[i].second->SetPriority(c_packagePriority);
}

// ---- COctreePriorityCalcVisitor -----------------------------------------------------------

COctreePriorityCalcVisitor::COctreePriorityCalcVisitor() : CNodeVisitor(TM_CHILDREN)
{ }

COctreePriorityCalcVisitor::~COctreePriorityCalcVisitor() = default;

void COctreePriorityCalcVisitor::Visit(COcttreeNode* cell)
{
    if (!cell)
        return;
    if (!cell->GetDataList().empty()) {
        Ranked<CRefPtr<CSceneNode>> nodes;
        nodes.reserve(cell->GetDataList().size());
        for (const CRefPtr<CSceneNode>& node : cell->GetDataList())
            nodes.emplace_back(BoxRank(node->GetBoundingBox()), node);
        SortByRank(nodes);

        // Deep cells promote a share of their nodes, however small these are; cells down to the
        // depth limit compare each node with the cell itself.
        if (cell->GetDepth() > c_treeDepthLimit) {
            const std::size_t promoted = Share(nodes.size());
            for (std::size_t i = 0; i < promoted; ++i)
                nodes[i].second->SetPriority(CSpacePriorityOptimizer::c_nodePriority);
            m_nodePriorityCount += promoted;
            m_selfPriorityCount += nodes.size() - promoted;
        } else {
            // Objects whose diagonal is at least half the cell's.
            const double limit = BoxRank(cell->GetBoundingBox()).squaredDiagonal / 4.0;
            std::size_t promoted = 0;
            // Squares are compared, so half a diagonal becomes a quarter: a cell of diagonal 100
            // gives 10000 / 4 = 2500, which an object of 50 meets and one of 49, with 2401, does
            // not. The nodes are sorted, so the first failure ends the search.
            while (promoted < nodes.size() && nodes[promoted].first.valid &&
                   nodes[promoted].first.squaredDiagonal >= limit)
                nodes[promoted++].second->SetPriority(CSpacePriorityOptimizer::c_treePriority);
            // An upper cell that promotes nothing leaves both counts alone, while a deep cell adds
            // its unpromoted nodes even then.
            if (promoted > 0) {
                m_treePriorityCount += promoted;
                m_selfPriorityCount += nodes.size() - promoted;
            }
        }
    }
    // Runs for a cell without data as well, since its children may hold nodes.
    CNodeVisitor::Visit(cell);
}

} // namespace kbe
