#pragma once

// A cull visitor placed as in a walk, inside an octree cell, with LOD on, for tests of how
// nodes choose their level of detail: it sees through an orthographic camera one pixel per
// world unit, so a node box of side s measures s·√3 pixels.

#include "Support/TestRenderPool.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GVisualNode.h>

namespace kbe::test {

class CLodVisitor : public CCullVisitor
{
public:
    explicit CLodVisitor(CRenderPool& pool)
    {
        const CRefPtr<CCamera> camera = new CCamera;
        camera->SetAllParamsd(CCamera::CT_ORTHOGRAPHIC, {0, -100, 0}, {0, 1, 0}, {0, 0, 1}, 1.0, 1.0, 1000.0, 0.5,
                              100.0);
        camera->Invalidate(true, true, false);
        SetRenderQueue(&pool);
        SetLODEnable(true);
        CalcCullParameters(camera.get(), {100, 100});
        UpdateLodSizeRatio(CBox3<float>({0, 0, 0}, {1, 1, 1}));
        BeginStatisticsOnce();
        UpdateOctreeNodeLodLevel(int(COcttreeNode::ms_maxDepth), CBox3<float>());
    }
    ~CLodVisitor() override { DecreaseOctreeNodeLodLevel(); }

    void Submit(CVisualNode& node) { node.AddToRender(&GetVisibleObjectCollection()); }
};

} // namespace kbe::test
