#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GNodeVisitor.h>

namespace kbe {

/// Walks a part of the scene graph for render combining: the renderables of visible plain
/// visual nodes that have no linker yet wait in their scene's manager; every node whose content
/// is not combined becomes an unsupported node of the manager's tree, which draws it unchanged.
/// Hidden groups are skipped whole. Built on the stack for one walk; frame thread.
class BRANNICK_API CRenderCmbVisitor : public CNodeVisitor
{
public:
    CRenderCmbVisitor();

    /// A LOD group is left to the tree whole.
    void Visit(CGroupNode* group) override;
    void Visit(CVisualNode* node) override;
    /// Nothing below an auto-transform node is combined.
    void Visit(CAutoTransformNode* node) override;
    void Visit(CAxisLabel* node) override;
    void Visit(CLodVisualNode* node) override;
    /// Its levels choose their batches as they are drawn; combining would freeze one.
    void Visit(CLodBatchNode* node) override;
    void Visit(CVectorGraphics2D* node) override;

private:
    /// The node is drawn unchanged by the tree of its scene's manager.
    static void RequestUnsupported(CSceneNode* node);
};

} // namespace kbe
