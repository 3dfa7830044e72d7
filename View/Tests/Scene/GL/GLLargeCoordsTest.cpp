// Large-coordinate fixing seen in the picture: a small box ten million units from the origin,
// drawn through the whole frame path, against the same box at the origin seen from the same
// eye relative to it.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <array>
#include <numbers>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CVec3<double> c_far(1e7, 1e7, 0);
// The eye relative to the box's centre: an oblique view, whose matrices have no exact float
// entries, so that coordinates of ten million lose whole units in them.
const CVec3<double> c_eye(-3, -4, 2.5);
// A quarter turn about the z axis through the origin, exact in floats: a far node keeps the
// precision of its own matrix only when that is exact (the re-basing moves vertex data, and
// node matrices stay floats).
const CMatrix4<float> c_quarterTurn(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

class GLLargeCoords : public GLBackendTest
{
protected:
    GLLargeCoords()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
    }
    ~GLLargeCoords() override
    {
        Registry().EnableLargeCoordsFix(false);
        Registry().clear();
    }
    static CLargeCoordsGlobalManager& Registry() { return CSingleton<CLargeCoordsGlobalManager>::GetInstance(); }

    /// A box of side 2 around the centre, each face its own colour, on vertex buffers in GPU
    /// memory (so that re-basing reaches the GPU copy), under a quarter turn when rotated.
    /// Answers the box's centre in the world.
    CVec3<double> AddBox(const CVec3<double>& centre, bool rotated)
    {
        const std::array<CVec3<float>, 8> corners = [&] {
            std::array<CVec3<float>, 8> c;
            for (int i = 0; i < 8; ++i)
                c[std::size_t(i)] =
                    CVec3<float>(centre + CVec3<double>(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1));
            return c;
        }();
        const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        const CColor colours[6] = {CColor::Red,         CColor::Green,       CColor::Blue,
                                   CColor(250, 200, 0), CColor(0, 200, 200), CColor(200, 0, 200)};
        std::vector<CVec3<float>> positions;
        std::vector<CColor> vertexColours;
        for (int f = 0; f < 6; ++f)
            for (int corner : {0, 1, 2, 0, 2, 3}) {
                positions.push_back(corners[std::size_t(faces[f][corner])]);
                vertexColours.push_back(colours[f]);
            }
        std::vector<unsigned> indices(positions.size());
        for (unsigned i = 0; i < indices.size(); ++i)
            indices[i] = i;
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
        renderable->SetData(indices, positions, {}, vertexColours, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(false);
        states->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);
        states->SetDepthTestEnabled(true);
        renderable->SetStateSet(states.get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        if (rotated)
            node->SetTransform(c_quarterTurn);
        m_chain.GetDefaultScene()->AttachObject(node);
        return rotated ? CVec3<double>(-centre.y, centre.x, centre.z) : centre;
    }

    void LookAt(const CVec3<double>& centre)
    {
        m_pass->SetCamera(
            MakeCamera(CCamera::CT_PERSPECTIVE, centre + c_eye, -c_eye, {0, 0, 1}, 1, 0.5, 100, std::numbers::pi / 3, 1)
                .get());
    }

    CFrame DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    /// A frame of the scene as it stands, seen from the eye relative to the centre.
    CFrame Draw(const CVec3<double>& centre)
    {
        LookAt(centre);
        return DrawFrame();
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
};

/// How many pixels differ between the frames by more than the tolerance in any channel.
std::size_t DifferingPixels(const CFrame& a, const CFrame& b, int tolerance)
{
    std::size_t count = 0;
    for (unsigned y = 0; y < a.height; ++y)
        for (unsigned x = 0; x < a.width; ++x) {
            const CColor p = a.Pixel(x, y);
            const CColor q = b.Pixel(x, y);
            const int d =
                std::max({std::abs(int(p.r) - int(q.r)), std::abs(int(p.g) - int(q.g)), std::abs(int(p.b) - int(q.b))});
            count += d > tolerance;
        }
    return count;
}

// The box at the origin is the picture to match. Re-based, the far box matches it but for a
// few edge pixels (the two paths round differently); drawn as it is, the far box comes out
// visibly bent. A rotated node keeps its place as well, and switching the fix off again
// gives the plain picture back: the vertex data moved back in the GPU buffer too.
TEST_F(GLLargeCoords, AFarBoxDrawnWithTheFixMatchesTheBoxAtTheOrigin)
{
    for (const bool rotated : {false, true}) {
        SCOPED_TRACE(rotated ? "rotated" : "axis-aligned");
        m_chain.GetDefaultScene()->Clear();
        const CFrame atOrigin = Draw(AddBox({0, 0, 0}, rotated));
        const std::size_t boxPixels = atOrigin.width * atOrigin.height - CountPixels(atOrigin, c_clear, 0);
        ASSERT_GT(boxPixels, 400u) << "the box fills a good part of the frame";

        m_chain.GetDefaultScene()->Clear();
        const CVec3<double> far = AddBox(c_far, rotated);
        const CFrame plain = Draw(far);
        const std::size_t plainDiffers = DifferingPixels(plain, atOrigin, 8);
        EXPECT_GT(plainDiffers, boxPixels / 10) << "without the fix the far box is drawn wrongly";

        Registry().EnableLargeCoordsFix(true);
        const CFrame fixed = Draw(far);
        EXPECT_LE(DifferingPixels(fixed, atOrigin, 8), boxPixels / 50);
        EXPECT_EQ(DifferingPixels(Draw(far), fixed, 0), 0u) << "the second frame draws what the first did";

        Registry().EnableLargeCoordsFix(false);
        const CFrame unfixed = Draw(far);
        EXPECT_LE(DifferingPixels(unfixed, plain, 8), boxPixels / 50) << "the vertex data moved back on the GPU";
    }
}

} // namespace
} // namespace kbe::test
