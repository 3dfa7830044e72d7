/*
 * Finds the visual nodes that a voxel index reports as the bound of a scene, and can save them as
 * a model of their own. The model variant loads the input, gathers the bound nodes, regroups them
 * under a new group and exports that group. Regrouping moves the nodes out of the loaded tree, so
 * that tree is not intact afterwards.
 */
#include <Brannick/GBoundCalculation.h>

#include <Brannick/GGroupNode.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GModelLoader.h>
#include <Brannick/GVisualNode.h>
#include <Brannick/GVoxelIndex.h>

#include <Orvell/CRefPtr.h>

#include <algorithm>

namespace kbe {

void CBoundCalculation::CalculateBoundNode(CSceneNode* node, std::set<CVisualNode*>& out, int granularity, bool precise)
{
    out.clear();
    if (!node)
        return;
    const CRefPtr<CVoxelIndex> index = new CVoxelIndex;
    // A granularity outside the supported range is pulled to the nearer limit instead of being
    // refused.
    index->SetGranularity(std::clamp(granularity, MinGranularity, MaxGranularity));
    index->SetPrecise(precise);
    // It queues nothing for drawing: the marks on the nodes belong to the scene's own index.
    index->SetMarksQueuedNodes(false);
    index->AddRootSceneNode(node);
    // The steps build on one another in this order; the first that fails ends the chain and leaves
    // out empty.
    if (index->SplitCellsByBoundingBox(node->GetBoundingBox()) && index->FillCellsWithSceneNode(node) &&
        index->BoundCalculate())
        index->CollectBoundNodes(out);
}

CGroupNode* CBoundCalculation::CreateBoundGroup(const std::set<CVisualNode*>& nodes)
{
    auto* group = new CGroupNode;
    for (CVisualNode* node : nodes) {
        // The absolute transform of the node before the move: its own and its ancestors'.
        const CMatrix4<float>* world = node->GetAbsoluteTransform(nullptr);
        const bool placed = world != nullptr;
        // Copied by value because the new parent has no transform of the old ancestors; set as the
        // node's own, it keeps the node in place.
        const CMatrix4<float> placement = placed ? *world : CMatrix4<float>();
        group->AddChild(node);
        if (placed)
            node->SetTransform(placement);
    }
    return group;
}

bool CBoundCalculation::CalculateBoundModel(const std::wstring& input, const std::wstring& output, int granularity,
                                            bool precise)
{
    CModelLoader loader;
    const CRefPtr<CSceneNode> model =
        loader.LoadModel(CModelLoader::MFF_BY_EXTENSION, input, false, false, true, 1.0, nullptr, nullptr, false, true);
    if (!model)
        return false;
    std::set<CVisualNode*> nodes;
    CalculateBoundNode(model.get(), nodes, granularity, precise);
    // An empty bound counts as failure, so no output is written.
    if (nodes.empty())
        return false;
    const CRefPtr<CGroupNode> group = CreateBoundGroup(nodes);
    return CModelExporter::Export(group.get(), output, std::wstring(), 1.0, nullptr, nullptr);
}

} // namespace kbe
