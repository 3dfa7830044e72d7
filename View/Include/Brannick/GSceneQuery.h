#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFrustum.h>

#include <Orvell/CReferenced.h>

#include <Quillon/CVec3.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kbe {

class CRenderable;
class CScene;
class CSceneNode;
class CVisualNode;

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

/// Nearest first: by distance, then by the smaller polygon-offset factor, then the smaller
/// polygon-offset units, all compared exactly. A strict weak ordering (NaN counts as larger
/// than every number and as equal to NaN), so that hit lists can be sorted with it.
BRANNICK_API bool operator<(const RaySceneQueryResult& a, const RaySceneQueryResult& b) noexcept;

/// A host callback of picking: answers true for a renderable that must be left out of the
/// hit tests. Reference counted; the caller keeps it alive for the query.
class BRANNICK_API CRenderableFilter : public CReferenced
{
public:
    virtual bool operator()(CRenderable* renderable) = 0;
};

/// A host callback of picking and selection: answers true for a visual node that must be left
/// out. Reference counted; the caller keeps it alive for the query.
class BRANNICK_API CVisualNodeFilter : public CReferenced
{
public:
    virtual bool operator()(CVisualNode* node) = 0;
};

/// The base of the reusable queries of a scene: the scene (not counted: the scene outlives
/// its queries) and two masks that are kept for the host; no query reads them.
class BRANNICK_API CSceneQuery : public CReferenced
{
public:
    explicit CSceneQuery(CScene* scene) : m_scene(scene) { }

    virtual void SetQueryMask(unsigned int mask) { m_queryMask = mask; }
    virtual unsigned int GetQueryMask() const { return m_queryMask; }
    virtual void SetQueryTypeMask(unsigned int mask) { m_queryTypeMask = mask; }
    virtual unsigned int GetQueryTypeMask() const { return m_queryTypeMask; }

    CScene* GetScene() const { return m_scene; }

protected:
    CScene* m_scene;
    unsigned int m_queryMask = 0xFFFFFFFF;
    unsigned int m_queryTypeMask = 0xFFFFFFFF;
};

/// A ray or frustum query over a scene's graph that keeps its ray, its sort settings and its
/// last hit records. The ray query walks under the scene lock; the frustum query runs on the
/// caller's thread without it. One query object belongs to one thread at a time.
class BRANNICK_API CRaySceneQuery : public CSceneQuery
{
public:
    explicit CRaySceneQuery(CScene* scene) : CSceneQuery(scene) { }

    virtual void SetRay(const CRay3f& ray) { m_ray = ray; }
    virtual const CRay3f& GetRay() const { return m_ray; }
    /// With sorting, results come nearest first (see operator<), cut to maxResults unless it
    /// is 0; without it they come in walk order, all of them.
    virtual void SetSortByDistance(bool sort, int maxResults);
    virtual bool GetSortByDistance() const { return m_sortByDistance; }
    virtual int GetMaxResults() const { return m_maxResults; }
    /// The hits of the frustum; an invalid frustum is logged and finds nothing.
    virtual std::vector<RaySceneQueryResult>&
    Execute(const CFrustum& frustum, bool whole, CVisualNodeFilter* nodeFilter, CRenderableFilter* renderableFilter);
    /// The hits of the ray, widened by tolerance + tolerancePerDistance × distance.
    virtual std::vector<RaySceneQueryResult>& Execute(float tolerance, float tolerancePerDistance,
                                                      CVisualNodeFilter* nodeFilter,
                                                      CRenderableFilter* renderableFilter);
    virtual std::vector<RaySceneQueryResult>& GetLastResults() { return m_results; }
    /// Empties the results and gives back their storage.
    virtual void ClearResults();

    /// Sorts hits nearest first; with a limit above 0 and below their number, only the nearest
    /// `limit` are kept, in order.
    static void SortByDistance(std::vector<RaySceneQueryResult>& results, int limit);

private:
    /// The root accepts the visitor, whose hits become the (emptied) results.
    template <class Visitor>
    void Walk(Visitor& visitor);
    void SortIfAsked();

    CRay3f m_ray;
    bool m_sortByDistance = false;
    int m_maxResults = 0;
    std::vector<RaySceneQueryResult> m_results;
};

} // namespace kbe
