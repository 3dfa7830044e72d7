#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

#include <Quillon/CVec3.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kbe {

class CRenderable;
class CSceneNode;

/// One hit of a pick or query. The node's exact tests fill the distance, the polygon offsets
/// of the hit renderable's state set, the node and its object id and the world-space hit
/// point; the renderables' tests fill the rest. Largest floats mean "not set". Plain value.
struct BRANNICK_API RaySceneQueryResult
{
    /// From the start of the query's ray, in world units.
    float distance = std::numeric_limits<float>::max();
    float polygonOffsetFactor = 0.0f;
    float polygonOffsetUnits = 0.0f;
    std::int64_t objectId = 0x7FFFFFFF;
    /// For hits on tagged stream renderables: per primitive hit, the object tags active at it.
    std::vector<std::vector<std::int64_t>> tagPaths;
    /// Not counted.
    CSceneNode* sceneNode = nullptr;
    CVec3<float> hitPoint{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::max()};
    CVec3<float> hitNormal;
    /// Set by frustum tests together with the distance: the distance along the frustum's ray.
    float frustumDistance = std::numeric_limits<float>::max();
};

/// A host callback of picking: answers true for a renderable that must be left out of the
/// hit tests. Reference counted; the caller keeps it alive for the query.
class BRANNICK_API CRenderableFilter : public CReferenced
{
public:
    virtual bool operator()(CRenderable* renderable) = 0;
};

} // namespace kbe
