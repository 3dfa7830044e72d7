/*
 * Draws a list of points in one colour through the node's existing renderable, giving every point
 * its own vertex and colour entry.
 */
#include <Brannick/GPointSet.h>

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

namespace kbe {

CPointSet::CPointSet(const std::vector<CVec3<float>>& points, const CColor& colour, float size)
{
    auto* renderable = static_cast<CPrimitiveRenderable*>(GetOnlyRenderable());
    renderable->SetPrimitiveType(OT_POINT_LIST);
    renderable->SetVertexArray(points, true);
    renderable->SetColorArray(std::vector<CColor>(points.size(), colour));
    CStateSet* stateSet = renderable->GetOrCreateStateSet();
    ApplyStandardShader(stateSet);
    Apply2DState(stateSet);
    // Sizes of 1 or less leave the state set's point size alone.
    if (size > 1.0f)
        stateSet->SetPointSize(size);
}

CPointSet::~CPointSet() = default;

} // namespace kbe
