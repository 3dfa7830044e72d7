#pragma once

#include <Brannick/BrannickExport.h>

#include <set>
#include <string>

namespace kbe {

class CGroupNode;
class CSceneNode;
class CVisualNode;

/// Finds the boundary nodes of a model: the visual nodes that can be seen from outside it,
/// as opposed to those that others enclose. It lays a private voxel grid of granularity³
/// cells over the model (no rebuild thread) and keeps the nodes of the cells that see the
/// outside. Memory and time grow with the cube of the granularity, the caller's trade-off
/// between accuracy and memory.
///
/// Static operations only, on the calling thread, which keeps the graph still meanwhile.
class BRANNICK_API CBoundCalculation
{
public:
    CBoundCalculation() = default;
    CBoundCalculation(const CBoundCalculation&) = default;
    CBoundCalculation& operator=(const CBoundCalculation&) { return *this; }
    CBoundCalculation(CBoundCalculation&&) = default;
    CBoundCalculation& operator=(CBoundCalculation&&) { return *this; }

    /// Fills `out` with the boundary nodes below the node (nothing for null, or for a node
    /// with an empty box). The granularity is kept within 1 to 256 cells per axis; precise
    /// lists a node only in the cells its geometry meets, not all that its box overlaps. The
    /// pointers hold no references: the caller, who holds one on the node, keeps them alive.
    static void CalculateBoundNode(CSceneNode* node, std::set<CVisualNode*>& out, int granularity, bool precise);
    /// Loads the input model, finds its boundary nodes and writes them, in their places, as
    /// the output model. True when a model of at least one boundary node was written; the
    /// loader and the exporter log their own failures.
    static bool CalculateBoundModel(const std::wstring& input, const std::wstring& output, int granularity,
                                    bool precise);
    /// The group CalculateBoundModel writes: every node moved under it from the tree it came
    /// from, with the transforms of its former ancestors taken into its own, so that it keeps
    /// its place in the world. Reference count 0.
    static CGroupNode* CreateBoundGroup(const std::set<CVisualNode*>& nodes);

private:
    static constexpr int MinGranularity = 1;
    static constexpr int MaxGranularity = 256;
};

} // namespace kbe
