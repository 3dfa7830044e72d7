#pragma once

// Renderables for tests, until the renderable kinds of their own subsystem exist: the
// geometry is an axis-aligned box in the node's local space, the hit tests answer for that
// box the way a solid would, and the world matrix and vertex features are the test's to
// choose for code that reads renderables (the uniform auto-linker).

#include <Brannick/GFrustum.h>
#include <Brannick/GHitTestHelper.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kbe::test {

/// The box geometry over any renderable base. Ray tests hit when the segment meets the box
/// (the local one for the record form, the world one for the distance form) and report the
/// box centre; frustum tests take the box as inside (whole) or touching.
template <class Base>
class CBoxGeometry : public Base
{
public:
    const CBox3<float>& Box() const { return m_box; }
    /// 8 vertices for a valid box, 0 for an empty one.
    std::uint32_t GetVertexCount() const override { return m_box.IsValid() ? 8 : 0; }

    bool CheckIntersectImpl(const CRay3f& ray, float& distance, float, float) override
    {
        const CSceneNode* node = this->GetSceneNode();
        const CMatrix4<float>* toWorld = node ? const_cast<CSceneNode*>(node)->GetAbsoluteTransform(nullptr) : nullptr;
        const CBox3<float> world = toWorld ? m_box.Transformed(*toWorld) : m_box;
        if (!world.IsValid() || !SegmentOverlapsBox(world, ray.start, ray.end, 0.0f))
            return false;
        distance = std::min(distance, (world.GetCenter() - ray.start).Length());
        return true;
    }
    bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float, float) override
    {
        m_lastLocalRay = ray;
        if (!m_box.IsValid() || !SegmentOverlapsBox(m_box, ray.start, ray.end, 0.0f))
            return false;
        result.hitPoint = m_box.GetCenter();
        result.distance = (result.hitPoint - ray.start).Length();
        return true;
    }
    bool CheckInFrustumImpl(const CRay3f&, const CFrustum& frustum, bool whole) override
    {
        return Contains(frustum, whole);
    }
    bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole) override
    {
        if (!Contains(frustum, whole))
            return false;
        result.hitPoint = m_box.GetCenter();
        return true;
    }
    CBox3<float> ComputeBoundingBoxImpl() override { return m_box; }
    void GetRenderOperation(CRenderOperation& operation) const override
    {
        operation.srcRenderable = const_cast<CBoxGeometry*>(this);
    }

    /// The ray the last record-form ray test received (in the node's local space).
    const CRay3f& LastLocalRay() const { return m_lastLocalRay; }

protected:
    explicit CBoxGeometry(const CBox3<float>& box) : m_box(box) { }

    bool Contains(const CFrustum& frustum, bool whole) const
    {
        if (!m_box.IsValid())
            return false;
        const EnContainPos position = frustum.ContainsBoundingBox(m_box);
        return whole ? position == CP_INSIDE : position != CP_OUTSIDE;
    }

    CBox3<float> m_box;
    CRay3f m_lastLocalRay;
};

/// A renderable of box geometry whose state sets, priority, combine state, world matrix and
/// vertex features a test sets, and which can record the render-combine edits it is told of.
class CTestRenderable : public CBoxGeometry<CRenderable>
{
public:
    explicit CTestRenderable(const CBox3<float>& box = {}) : CBoxGeometry(box) { }

    /// A matrix of the test's instead of the node's; without one the renderable has the
    /// node's (none without a node: the identity).
    void SetWorld(std::optional<CMatrix4f> world) { Extras().world = world; }
    void SetHasTangent(bool on) { Extras().tangent = on; }
    void SetInstanced(bool on) { Extras().instanced = on; }
    const CMatrix4f* GetWorldTransform(CGraphicsDevice* device) override;
    bool HasTangent() const override { return m_extras && m_extras->tangent; }
    bool IsInstancedRenderable() const override { return m_extras && m_extras->instanced; }

    /// A geometry change, which the node hears of.
    void SetBox(const CBox3<float>& box);
    /// The geometry is gone: no vertices, an empty box.
    void ClearGeometry() { SetBox({}); }

    /// The state set of a reduced level; the own state set answers for levels without one.
    void SetLevelStateSet(unsigned short level, CStateSet* stateSet);
    CStateSet* GetRenderingStateSet(unsigned short lodLevel) const override;

    /// From now on the render-combine edits the renderable is told of are kept (Unpacks).
    void WatchUnpacks() { Extras().watching = true; }
    void RenderCmbUnpack(EnRenderCmbEditType type) const override;
    /// The edits told since WatchUnpacks, in order.
    std::vector<EnRenderCmbEditType> Unpacks() const
    {
        return m_extras ? m_extras->unpacks : std::vector<EnRenderCmbEditType>{};
    }

private:
    // Kept apart so that the scenes of a million renderables of the benchmarks stay small.
    struct CExtras
    {
        std::map<unsigned short, CRefPtr<CStateSet>> levels;
        bool watching = false;
        std::vector<EnRenderCmbEditType> unpacks;
        std::optional<CMatrix4f> world;
        bool tangent = false;
        bool instanced = false;
    };
    CExtras& Extras() const;

    mutable std::unique_ptr<CExtras> m_extras;
};

/// Combine packages of box geometry.
class CTestRenderCmbPackage : public CBoxGeometry<CPrimRenderCmbPackage>
{
public:
    explicit CTestRenderCmbPackage(const CBox3<float>& box = {}) : CBoxGeometry(box) { }
};

class CTestStreamRenderCmbPackage : public CBoxGeometry<CStreamRenderCmbPackage>
{
public:
    explicit CTestStreamRenderCmbPackage(const CBox3<float>& box = {}) : CBoxGeometry(box) { }
};

/// Fills a primitive renderable with `vertexCount` positions along x and, when `indexCount`
/// is not 0, that many indices over them, drawn as the type (its buffers need a backend, see
/// CTestBackend). Answers the renderable.
template <class Primitive>
Primitive* FillPrimitive(Primitive* renderable, EnPrimitiveType type, unsigned vertexCount, unsigned indexCount = 0)
{
    std::vector<CVec3<float>> positions;
    for (unsigned i = 0; i < vertexCount; ++i)
        positions.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
    std::vector<unsigned> indices;
    for (unsigned i = 0; i < indexCount; ++i)
        indices.push_back(vertexCount ? i % vertexCount : 0);
    renderable->SetVertexArray(positions, false);
    renderable->SetIndexArray(indices, false);
    renderable->SetPrimitiveType(type);
    return renderable;
}

} // namespace kbe::test
