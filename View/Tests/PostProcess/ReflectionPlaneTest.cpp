// The mirror of a reflection plane: the matrix and the mirrored camera, on their own.

#include "Support/TestCameras.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GReflectionPlane.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GStateSet.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

// The tolerance is absolute, 1e-4 for each component, which leaves room for rounding in normalised
// normals and matrix products. The checks are EXPECT and not ASSERT, so one run reports the
// mismatch of every component.
void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST(ReflectionPlaneTest, TheMirrorMatrixReflectsPointsInThePlane)
{
    struct Case
    {
        const char* what;
        CVec3<float> normal, point, in, out;
    };
    // The normal may have any length. In the second case (0, 0, 4) counts as (0, 0, 1): z = 3 lies
    // 2 above the plane z = 1 and lands 2 below it, at -1. The slanted normal becomes (1, 1, 0) /
    // √2, at a distance of 1 / √2 from (1, 0, 0), so the step back is 2 · 1/√2 · 1/√2 = 1 along x
    // and y, giving (0, -1, 0). A zero normal must give the identity instead of a division by
    // zero.
    const Case cases[] = {
        {"floor through the origin", {0, 0, 1}, {0, 0, 0}, {1, 2, 3}, {1, 2, -3}},
        {"raised floor, normal not unit", {0, 0, 4}, {5, 5, 1}, {1, 2, 3}, {1, 2, -1}},
        {"wall x = 2", {-1, 0, 0}, {2, 7, 7}, {0, 1, 1}, {4, 1, 1}},
        {"slanted plane", {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}},
        {"no normal is no mirror", {0, 0, 0}, {1, 1, 1}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNear(CReflectionPlane::MirrorMatrix(c.normal, c.point).TransformPoint(c.in), c.out);
    }
}

TEST(ReflectionPlaneTest, TheMirroredCameraLooksAtTheSceneFromBelowTheFloorTheRightWayUp)
{
    const CRefPtr<CCamera> main =
        MakeCamera(CCamera::CT_PERSPECTIVE, {0, -10, 5}, {0, 1, 0}, {0, 0, 1}, 1.5, 1, 100, 1.0, 1);
    // This camera starts with another position, direction and aspect ratio than the main one, so
    // the values checked below can only come from MirrorCamera.
    const CRefPtr<CCamera> reflection =
        MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 2, 50, 0.5, 1);
    CReflectionPlane::MirrorCamera(*main, *reflection, {0, 0, 1}, {0, 0, 0});
    // The floor is z = 0, so a height of 5 becomes -5. The view direction runs along the floor and
    // stays as it is. A plain mirroring would turn the up vector into (0, 0, -1); the expected (0,
    // 0, 1) shows that it is turned back.
    ExpectNear(reflection->Position(), {0, -10, -5});
    ExpectNear(reflection->Direction(), {0, 1, 0});
    ExpectNear(reflection->UpDirection(), {0, 0, 1});
    EXPECT_FLOAT_EQ(reflection->AspectRatio(), 1.5f);
    EXPECT_FLOAT_EQ(reflection->FieldOfView(), main->FieldOfView());
}

class ReflectionPlaneChainTest : public StateFixture
{
protected:
    /// A plane over a mirror quad, with the whole drawing context.
    CRefPtr<CReflectionPlane> Plane(CRenderPassChain& chain)
    {
        // This sets the plane up but builds nothing on the chain; that waits for AddReflectPlane.
        // The plane gets the chain as a raw pointer, so the chain must tell it when it goes.
        CRefPtr<CReflectionPlane> plane = new CReflectionPlane;
        plane->SetScene(chain.GetDefaultScene());
        plane->SetMainCamera(m_camera.get());
        plane->SetRenderPassChain(&chain);
        plane->SetPrimitiveRenderable(m_mirror.get());
        return plane;
    }
    std::wstring Pass(int number) const { return L"planeReflection_pass" + std::to_wstring(number); }

    CRefPtr<CCamera> m_camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, -10, 5}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100, 1, 1);
    CRefPtr<CPrimitiveRenderable> m_mirror = [] {
        auto* quad =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
        // One triangle at z = 3 with a normal of +z for each of its three vertices. The first
        // vertex, (1, 2, 3), is what the test later expects as the plane point.
        quad->SetData({0, 1, 2}, {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}}, std::vector<CVec3<float>>(3, {0, 0, 1}), {}, {},
                      {});
        return quad;
    }();
};

// A plane without normals is refused before anything is built; a plane with them builds its
// pass and texture once, even on a state set without a program, and takes them off the chain
// when it goes. A chain that goes first leaves the plane nothing to take off.
TEST_F(ReflectionPlaneChainTest, ThePlaneBuildsItsPassOnceAndTakesItOffWhenItGoes)
{
    CRefPtr<CPrimitiveRenderable> bare = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
    bare->SetData({0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {}, {});
    EXPECT_FALSE(CReflectionPlane::CanMirror(*bare));
    // The refusal comes from the setter, so a renderable without normals cannot reach
    // AddReflectPlane.
    EXPECT_THROW(CReflectionPlane().SetPrimitiveRenderable(bare.get()), std::out_of_range);

    // The chain is held by pointer so that the end of the test can destroy it while a plane still
    // refers to it.
    auto chain = std::make_unique<CRenderPassChain>(&Device());
    CRefPtr<CStateSet> states = new CStateSet;
    CRefPtr<CReflectionPlane> plane = Plane(*chain);
    ExpectNear(plane->GetPlanePoint(), {1, 2, 3});
    // Read before AddReflectPlane, which names the pass and the texture with the current number
    // and then raises it. The refused second call must not use up a number, hence number + 1 and
    // not number + 2.
    const int number = CReflectionPlane::sGlobalPlaneIndex;
    ASSERT_TRUE(plane->AddReflectPlane(states.get()));
    EXPECT_FALSE(plane->AddReflectPlane(states.get()));
    EXPECT_EQ(CReflectionPlane::sGlobalPlaneIndex, number + 1);
    ASSERT_NE(chain->GetRenderPass(Pass(number)), nullptr);
    // The main camera is at z = 5 and the mirror at z = 3, so the mirrored height is 2 · 3 - 5 =
    // 1; x and y do not change.
    ExpectNear(plane->GetReflectionCamera()->Position(), {0, -10, 1});
    plane = nullptr;
    EXPECT_EQ(chain->GetRenderPass(Pass(number)), nullptr);
    EXPECT_EQ(chain->GetRenderTarget(L"TextureTarget" + std::to_wstring(number)), nullptr);

    CRefPtr<CReflectionPlane> outlives = Plane(*chain);
    ASSERT_TRUE(outlives->AddReflectPlane(states.get()));
    // From here the plane's pass pointer must read null. If it kept the old one, dropping the
    // plane on the last line would reach into a chain that is gone.
    chain.reset();
    EXPECT_EQ(outlives->GetReflectionPass(), nullptr);
    outlives = nullptr;
}

} // namespace
} // namespace kbe::test
