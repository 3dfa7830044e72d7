/*
 * Makes one scene node out of a shading node and a wireframe node. Box changes and renderable
 * queries go to both, while the bounding box and the hit tests are answered by the shading node
 * alone, so the lines are not picked by themselves. Both pointers are used unchecked, so neither
 * may be null.
 */
#include <Brannick/GShadingWireframe.h>

#include <Brannick/GRenderable.h>
#include <Brannick/GSceneQuery.h>

namespace kbe {

CShadingWireframe::CShadingWireframe(CVisualNode* shading, CVisualNode* wireframe)
    : m_shading(shading), m_wireframe(wireframe)
{ }

CShadingWireframe::CShadingWireframe(const CShadingWireframe& other) = default;

const CBox3<float>& CShadingWireframe::GetBoundingBox()
{
    return m_shading->GetBoundingBox();
}

void CShadingWireframe::SetBoundingBox(const CBox3<float>& box)
{
    m_shading->SetBoundingBox(box);
    m_wireframe->SetBoundingBox(box);
}

void CShadingWireframe::DirtyBoundingBox()
{
    m_shading->DirtyBoundingBox();
    m_wireframe->DirtyBoundingBox();
}

std::uint32_t CShadingWireframe::GetRenderableCount() const
{
    return m_shading->GetRenderableCount() + m_wireframe->GetRenderableCount();
}

CRenderable* CShadingWireframe::GetRenderable(std::uint32_t index) const
{
    // The shaded renderables come first in the index range. With 3 shaded and 2 wireframe ones,
    // index 4 becomes wireframe index 1.
    const std::uint32_t shaded = m_shading->GetRenderableCount();
    return index < shaded ? m_shading->GetRenderable(index) : m_wireframe->GetRenderable(index - shaded);
}

bool CShadingWireframe::HitTest(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance)
{
    return m_shading->HitTest(ray, distance, tolerance, tolerancePerDistance);
}

bool CShadingWireframe::HitTestEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                                  float tolerancePerDistance)
{
    return m_shading->HitTestEX(ray, results, tolerance, tolerancePerDistance, nullptr);
}

} // namespace kbe
