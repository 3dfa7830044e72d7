#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GNodeVisitor.h>

#include <cstdint>
#include <vector>

namespace kbe {

class CBatchPackage;
class COcttreeSceneNode;
class CScene;

/// Gives the objects that matter most for the look of a large scene render priorities just
/// below the largest integer, which the level-of-detail code keeps visible and the render
/// groups draw first: the large objects of the upper octree levels, a tenth of the objects of
/// every deeper octree cell, and a tenth of the batch packages. The host runs it on demand
/// (CScene::OptimizeSpacePriority); it keeps nothing, and the priorities stay on the objects
/// until something sets them again.
///
/// Runs wholly on the calling thread, with the scene held still.
class BRANNICK_API CSpacePriorityOptimizer
{
public:
    /// The top tenth of the batch packages.
    static constexpr int c_packagePriority = 0x7FFFFC17;
    /// Large objects of the octree cells of depth c_treeDepthLimit or less; the level of
    /// detail keeps what has at least this priority.
    static constexpr int c_treePriority = 0x7FFFF82F;
    /// The top tenth of the objects of every deeper cell; a package whose renderables have at
    /// least this priority keeps theirs.
    static constexpr int c_nodePriority = 0x7FFFF447;

    /// Octree priorities first (their statistics go to the log), then the priorities of the
    /// scene's batch packages (their count goes to the log).
    void Optimize(CScene* scene);

private:
    void UpdateOctreeNodePriority(COcttreeSceneNode* root);
    void UpdateBatchPackagePriority(const std::vector<CBatchPackage*>& packages);
};

/// The octree walk of the optimiser: in every cell it reaches it sorts the cell's objects by
/// the size of their world boxes, largest first (empty boxes last), and promotes the front of
/// the list; it counts what it promotes and what it leaves.
class BRANNICK_API COctreePriorityCalcVisitor : public CNodeVisitor
{
public:
    /// Cells of this depth or less promote their large objects; deeper ones a tenth.
    static constexpr std::uint32_t c_treeDepthLimit = 2;
    static constexpr float c_ratio = 0.1f;

    COctreePriorityCalcVisitor();
    ~COctreePriorityCalcVisitor() override;

    using CNodeVisitor::Visit;
    /// Promotes the cell's objects, then walks on as every visitor does (the objects, then
    /// the octants).
    void Visit(COcttreeNode* cell) override;

    /// Objects given CSpacePriorityOptimizer::c_treePriority.
    std::uint64_t GetTreePriorityCount() const { return m_treePriorityCount; }
    /// Objects given CSpacePriorityOptimizer::c_nodePriority.
    std::uint64_t GetNodePriorityCount() const { return m_nodePriorityCount; }
    /// Objects of the visited cells that kept their priority.
    std::uint64_t GetSelfPriorityCount() const { return m_selfPriorityCount; }

private:
    std::uint64_t m_treePriorityCount = 0;
    std::uint64_t m_nodePriorityCount = 0;
    std::uint64_t m_selfPriorityCount = 0;
};

} // namespace kbe
