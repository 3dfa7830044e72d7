/*
 * Answers which nodes, ids or lights lie under a ray or inside a frustum. A visitor is sent from
 * the root node through the scene graph and gathers the hits; ray picking then sorts them and,
 * where clipping is set, drops those that are clipped away. CRaySceneQuery keeps its hits between
 * runs in a member list, while the CScene methods return a node or fill the caller's list. Lights
 * are searched directly in the scene's light map, by angle and distance from the ray.
 */
#include <Brannick/GScene.h>

#include <Brannick/GGroupNode.h>
#include <Brannick/GQueryVisitors.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kbe {

namespace {

constexpr float c_floatEpsilon = 1.1920929e-7f;
// Half a degree: how far off the ray a light may lie and still be picked.
constexpr float c_lightPickAngle = 0.008726646f;

// A strict weak ordering of floats: NaN after every number, all NaNs equivalent.
bool FloatBefore(float a, float b)
{
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

bool FloatEquivalent(float a, float b)
{
    return !FloatBefore(a, b) && !FloatBefore(b, a);
}

// The sign tells the side of the plane: positive where the normal points, negative behind, zero on
// it. For plane (0, 0, 1, -5) a point at z = 7 gives 2 and one at z = 3 gives -2. The value is not
// divided by the length of the normal, so it is a distance only for unit normals.
float PlaneValue(const CVec4<double>& plane, const CVec3<float>& point)
{
    return static_cast<float>(plane.x) * point.x + static_cast<float>(plane.y) * point.y +
        static_cast<float>(plane.z) * point.z + static_cast<float>(plane.w);
}

CVec3<float> Direction(const CRay3f& ray)
{
    return (ray.end - ray.start).Normalized(c_floatEpsilon);
}

} // namespace

// ---- Hit records -------------------------------------------------------------------------------

bool operator<(const RaySceneQueryResult& a, const RaySceneQueryResult& b) noexcept
{
    if (!FloatEquivalent(a.distance, b.distance))
        return FloatBefore(a.distance, b.distance);
    if (!FloatEquivalent(a.polygonOffsetFactor, b.polygonOffsetFactor))
        return FloatBefore(a.polygonOffsetFactor, b.polygonOffsetFactor);
    return FloatBefore(a.polygonOffsetUnits, b.polygonOffsetUnits);
}

// ---- CRaySceneQuery ----------------------------------------------------------------------------

void CRaySceneQuery::SetSortByDistance(bool sort, int maxResults)
{
    m_sortByDistance = sort;
    m_maxResults = maxResults;
}

// With limit 3 and 10 results, the 3 smallest are sorted to the front and the other 7 erased,
// which is cheaper than a full sort. A limit of zero or less, or one not below the size, keeps and
// sorts all of them.
void CRaySceneQuery::SortByDistance(std::vector<RaySceneQueryResult>& results, int limit)
{
    if (limit > 0 && static_cast<std::size_t>(limit) < results.size()) {
        const auto end = results.begin() + limit;
        std::partial_sort(results.begin(), end, results.end());
        results.erase(end, results.end());
    } else {
        std::sort(results.begin(), results.end());
    }
}

template <class Visitor>
void CRaySceneQuery::Walk(Visitor& visitor)
{
    // The visitor fills the emptied storage of the last results, so that a query run again and
    // again does not allocate it again.
    m_results.swap(visitor.GetResult());
    m_scene->GetRootNode()->AcceptVisitor(&visitor);
    // Takes the hits back before the visitor is destroyed; without this swap they would be lost
    // with it.
    m_results.swap(visitor.GetResult());
}

void CRaySceneQuery::SortIfAsked()
{
    if (m_sortByDistance)
        SortByDistance(m_results, m_maxResults);
}

// Returns a reference to the member list, so the next Execute or ClearResults on this query
// changes what the caller holds.
std::vector<RaySceneQueryResult>& CRaySceneQuery::Execute(float tolerance, float tolerancePerDistance,
                                                          CVisualNodeFilter* nodeFilter,
                                                          CRenderableFilter* renderableFilter)
{
    m_results.clear();
    {
        // The lock covers the walk only. Sorting touches nothing but the query's own results, so
        // the scene is released first.
        const CScene::CLocker lock(m_scene);
        CFindIntersectedObjectsVisitor visitor(m_ray, tolerance, tolerancePerDistance, nodeFilter, renderableFilter);
        Walk(visitor);
    }
    SortIfAsked();
    return m_results;
}

std::vector<RaySceneQueryResult>& CRaySceneQuery::Execute(const CFrustum& frustum, bool whole,
                                                          CVisualNodeFilter* nodeFilter,
                                                          CRenderableFilter* renderableFilter)
{
    m_results.clear();
    // The results are already cleared here, so an invalid frustum yields an empty list and not the
    // hits of the previous run.
    if (!frustum.IsValid()) {
        CSingleton<CLogManager>::GetInstance().Log(
            std::wstring(L"fustum passed to CRaySceneQuery::Execute is invalid!"), LL_FAILED_OPERATION);
        return m_results;
    }
    CFindIntersectedObjectsWithFrustumVisitor visitor(frustum, nodeFilter, whole, renderableFilter);
    Walk(visitor);
    SortIfAsked();
    return m_results;
}

// Swapping with a temporary gives the memory back, whereas the clear in Execute keeps the capacity
// for reuse.
void CRaySceneQuery::ClearResults()
{
    std::vector<RaySceneQueryResult>().swap(m_results);
}

// ---- CScene: picking ---------------------------------------------------------------------------

CRaySceneQuery* CScene::CreateRayQuery(const CRay3f& ray, unsigned int mask)
{
    auto* query = new CRaySceneQuery(this);
    query->SetRay(ray);
    query->SetQueryMask(mask);
    return query;
}

// Returns the node of the nearest hit that survives clipping, or null if there is none. In the
// null case hitPoint is left untouched.
CVisualNode* CScene::PickObject(const CRay3f& ray, CVec3<float>* hitPoint, float tolerance, float tolerancePerDistance,
                                CVisualNodeFilter* nodeFilter, CRenderableFilter* renderableFilter)
{
    const CLocker lock(this);
    CFindIntersectedObjectsVisitor visitor(ray, tolerance, tolerancePerDistance, nodeFilter, renderableFilter);
    GetRootNode()->AcceptVisitor(&visitor);
    std::vector<RaySceneQueryResult>& hits = visitor.GetResult();
    if (hits.empty())
        return nullptr;
    // Sorting must come before a winner is chosen, since winner points into this vector and the
    // first acceptable hit is taken as the nearest.
    std::sort(hits.begin(), hits.end());
    const RaySceneQueryResult* winner = nullptr;
    if (m_clipPlanes.empty() && m_clipVolumes.empty()) {
        winner = &hits.front();
    } else {
        for (const RaySceneQueryResult& hit : hits) {
            bool planes = false;
            bool volumes = false;
            auto* node = static_cast<CVisualNode*>(hit.sceneNode);
            // The clip flags come from the node's first renderable only. If the node, renderable
            // or state set is missing, both flags stay false and the clip check accepts the hit.
            if (CRenderable* renderable = node ? node->GetRenderable(0) : nullptr) {
                if (const CStateSet* stateSet = renderable->GetRenderingStateSet(0)) {
                    planes = stateSet->GetClipPlaneEnabled();
                    volumes = stateSet->GetClipVolumeEnabled();
                }
            }
            if (hit.distance != std::numeric_limits<float>::max() &&
                CheckAgainstClipPlane(ray, hit.distance, planes, volumes)) {
                winner = &hit;
                break;
            }
        }
        if (!winner)
            return nullptr;
    }
    if (hitPoint)
        *hitPoint = winner->hitPoint;
    return static_cast<CVisualNode*>(winner->sceneNode);
}

int CScene::PickObject(const CFrustum& frustum, std::vector<CSceneNode*>& nodes, bool whole,
                       CVisualNodeFilter* nodeFilter, CRenderableFilter* renderableFilter)
{
    // An invalid frustum (one built from a degenerate rectangle) would contain everything.
    if (frustum.IsValid()) {
        CFindObjectsInFrustumVisitorEx visitor(&frustum, nodes, whole, nodeFilter, renderableFilter);
        GetRootNode()->AcceptVisitor(&visitor);
    }
    // The count is the size of the caller's list, so with an invalid frustum it is the number of
    // entries that were there already.
    return static_cast<int>(nodes.size());
}

int CScene::PickObject(const std::vector<CVec3<float>>& front, const std::vector<CVec3<float>>& back,
                       std::vector<CSceneNode*>& nodes, CVisualNodeFilter* nodeFilter,
                       CRenderableFilter* renderableFilter)
{
    std::vector<CFrustum> frustums;
    CFrustum::BuildTriangleFrustums(front, back, frustums);
    CFindObjectsInMultipleFrustumsVisitorEx visitor(frustums, nodes, nodeFilter, renderableFilter);
    GetRootNode()->AcceptVisitor(&visitor);
    return static_cast<int>(nodes.size());
}

int CScene::SelectObjects(const CRay3f& ray, const CFrustum& frustum, std::vector<std::int64_t>& ids, bool whole,
                          CVisualNodeFilter* nodeFilter)
{
    if (frustum.IsValid()) {
        CFindObjectsInFrustumVisitor visitor(&frustum, ray, ids, whole, nodeFilter);
        GetRootNode()->AcceptVisitor(&visitor);
    }
    return static_cast<int>(ids.size());
}

int CScene::HoverObjects(const CFrustum& frustum, std::vector<std::int64_t>& ids)
{
    if (frustum.IsValid()) {
        CFindBoxInFrustumVisitor visitor(&frustum, ids);
        GetRootNode()->AcceptVisitor(&visitor);
    }
    return static_cast<int>(ids.size());
}

// Removes from the list the nodes hit by at least one of the frustums; the rest keep their order.
// If no frustums can be built, the list stays as it was.
void CScene::CullObject(const std::vector<CVec3<float>>& front, const std::vector<CVec3<float>>& back,
                        std::vector<CSceneNode*>& nodes)
{
    std::vector<CFrustum> frustums;
    if (!CFrustum::BuildTriangleFrustums(front, back, frustums))
        return;
    const auto hit = [&frustums](CSceneNode* node) {
        return std::any_of(frustums.begin(), frustums.end(),
                           [node](const CFrustum& frustum) { return node->HitTest(frustum, false, nullptr); });
    };
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), hit), nodes.end());
}

// On input, point bounds the search: only lights nearer to the ray start than it are considered.
// On success it is overwritten with the spot on the ray at the light's distance, which need not be
// the light's own position. Without a point there is no such bound.
CLight* CScene::PickLight(const CRay3f& ray, CVec3<float>* point)
{
    const CLocker lock(this);
    const CVec3<float> direction = Direction(ray);
    float limit = point ? (*point - ray.start).Length() : std::numeric_limits<float>::max();
    CLight* best = nullptr;
    for (const auto& [name, light] : m_lights) {
        // Directional lights are skipped, as they have no meaningful position to aim at.
        if (light->GetType() == CLight::LT_DIRECTIONAL)
            continue;
        const CVec3<float> towards = light->GetPosition() - ray.start;
        const float distance = towards.Length();
        // Rounding can push the dot product of two unit vectors slightly past 1, for which acos
        // would return NaN and the light would be missed; hence the clamp.
        const float cosine = std::clamp(towards.Normalized(c_floatEpsilon).Dot(direction), -1.0f, 1.0f);
        // The tolerance is an angle, so it widens with distance: about 0.087 units off the ray at
        // distance 10, and 0.87 at 100. Lowering limit after a match leaves the nearest light as
        // the result, and of two equally near the first one met.
        if (distance < limit && std::fabs(std::acos(cosine)) < c_lightPickAngle) {
            best = light;
            limit = distance;
        }
    }
    if (best && point)
        *point = ray.start + direction * limit;
    return best;
}

// Returns true if the hit at this distance along the ray is kept. The plane flag gates both tests,
// and when volumes apply they replace the separate clip planes.
bool CScene::CheckAgainstClipPlane(const CRay3f& ray, float distance, bool clipPlaneEnabled,
                                   bool clipVolumeEnabled) const
{
    if (!clipPlaneEnabled)
        return true;
    // The direction has unit length, so distance is in scene units: from (0, 0, 10) towards the
    // origin, 4 gives (0, 0, 6).
    const CVec3<float> point = ray.start + Direction(ray) * distance;
    if (!m_clipVolumes.empty() && clipVolumeEnabled) {
        if (!m_clipAlongNormalPositiveDirection) {
            // Kept inside at least one volume: one with planes, none of which has it behind.
            return std::any_of(m_clipVolumes.begin(), m_clipVolumes.end(), [&point](const auto& volume) {
                const std::vector<CVec4<double>>& planes = volume.second;
                return !planes.empty() && std::none_of(planes.begin(), planes.end(), [&point](const CVec4<double>& p) {
                    return PlaneValue(p, point) < 0.0f;
                });
            });
        }
        // Removed strictly inside any volume: one with planes, all of which have it in front.
        return std::none_of(m_clipVolumes.begin(), m_clipVolumes.end(), [&point](const auto& volume) {
            const std::vector<CVec4<double>>& planes = volume.second;
            return !planes.empty() && std::all_of(planes.begin(), planes.end(), [&point](const CVec4<double>& p) {
                return PlaneValue(p, point) > 0.0f;
            });
        });
    }
    // A point exactly on a plane has value 0 and is kept, and so is any point when there are no
    // planes.
    return std::none_of(m_clipPlanes.begin(), m_clipPlanes.end(),
                        [&point](const auto& plane) { return PlaneValue(plane.second, point) < 0.0f; });
}

} // namespace kbe
