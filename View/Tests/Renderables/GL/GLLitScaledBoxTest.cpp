// A lit box under an uneven node scale: each face shades by the cosine between the light and
// its outward normal, as the unscaled box does, whichever buffers hold the box.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/TestBoxes.h"
#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GLight.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace kbe::test {
namespace {

// Three different channel values, so that swapped channels would show as well as wrong shading.
const CColor c_material(200, 150, 90);
// The way the light travels, not the way to the sun. Its length is slightly over 1.
const CVec3<float> c_sunDirection(0.4f, 0.6f, -0.7f);

class GLLitScaledBox : public GLBackendTest
{
protected:
    /// The colour at the picture's centre, looking at the face of the outward normal from
    /// outside, the box centred at the origin and scaled by the node.
    static CColor FaceColour(const CVec3<float>& normal, const CVec3<float>& scale, bool gpuBuffers)
    {
        // A new device and scene for each call, so no state carries over from one picture to the
        // next.
        CGLTestDevice window(0, 64, 64);
        CRenderPassChain chain(&window.Device());
        CRenderScenePass* pass = AddOutputScenePass(chain);
        CScene& scene = *chain.GetDefaultScene();
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(true);
        states->SetDepthTestEnabled(true);
        // Ambient is black here and in the scene, which leaves the sun's diffuse term as the only
        // light on the face.
        states->SetAmbient(CColor::Black);
        states->SetMaterial(c_material);
        static const CFlatBox box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
        auto* renderable = new CPrimitiveRenderable(
            CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, gpuBuffers);
        renderable->SetData(box.indices, box.positions, box.normals, {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetStateSet(states.get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetTransform(CMatrix4<float>::MakeScale(scale));
        scene.GetRootOcttreeNode()->AddChild(node);
        scene.SetAmbient(CColor::Black);
        CLight* sun = scene.CreateLight(L"sun");
        sun->SetType(CLight::LT_DIRECTIONAL);
        sun->SetDirection(c_sunDirection);
        sun->SetDiffuse(CColor::White);
        const CVec3<double> n(normal.x, normal.y, normal.z);
        // The up vector must not be parallel to the view direction, so the z faces take y as up
        // and the others take z.
        const CVec3<double> up = normal.z != 0 ? CVec3<double>(0, 1, 0) : CVec3<double>(0, 0, 1);
        // The eye is 10 units out along the normal, well outside the box even at scale 3, where
        // the z face lies at 1.5.
        const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, n * 10.0, -n, up, 1, 1, 100, 0.5, 1);
        pass->SetCamera(camera.get());
        DrawHostFrame(window, chain, *pass);
        return window.Window().LastFrame().Pixel(32, 32);
    }
};

TEST_F(GLLitScaledBox, EachFaceShadesByItsOutwardNormalUnderAnUnevenScale)
{
    CVec3<float> towardsSun = -c_sunDirection;
    // Without this the cosine would come out about half a percent too large, 0.7 instead of 0.697
    // for the z face.
    towardsSun.Normalize();
    // All three faces are turned towards the sun, with cosines of about 0.70, 0.60 and 0.40, so
    // none is black and each has its own shade.
    for (const CVec3<float>& normal : {CVec3<float>(0, 0, 1), CVec3<float>(0, -1, 0), CVec3<float>(-1, 0, 0)})
        for (const bool gpuBuffers : {false, true}) {
            SCOPED_TRACE("normal (" + std::to_string(normal.x) + ", " + std::to_string(normal.y) + ", " +
                         std::to_string(normal.z) + (gpuBuffers ? "), GPU buffers" : "), main memory"));
            const float cosine = normal.Dot(towardsSun);
            const CColor unscaled = FaceColour(normal, {1, 1, 1}, gpuBuffers);
            // For the z face red should be 200 × 0.697, about 139; the tolerance leaves room for
            // rounding to whole colour values.
            EXPECT_NEAR(unscaled.r, c_material.r * cosine, 1.5);
            EXPECT_NEAR(unscaled.g, c_material.g * cosine, 1.5);
            EXPECT_NEAR(unscaled.b, c_material.b * cosine, 1.5);
            // The scale leaves the direction of these axis-aligned normals alone but can change
            // their length. A z normal shortened to a third and not normalized again would give a
            // red of about 46 instead of 139.
            const CColor scaled = FaceColour(normal, {0.8f, 0.8f, 3.0f}, gpuBuffers);
            EXPECT_LE(std::abs(scaled.r - unscaled.r), 1);
            EXPECT_LE(std::abs(scaled.g - unscaled.g), 1);
            EXPECT_LE(std::abs(scaled.b - unscaled.b), 1);
        }
}

} // namespace
} // namespace kbe::test
