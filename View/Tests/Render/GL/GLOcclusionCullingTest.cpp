// Occlusion culling over the OpenGL backend's queries: a wall in front of a thousand boxes,
// with a few boxes beside it and across its edge. Once the queries have answered, the boxes
// behind the wall are no longer drawn and the picture is the one drawn without occlusion.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestBoxes.h"
#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <array>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);

/// The host's frame over a 128-pixel window, looking along +Y from y = -5.
class GLOcclusionCulling : public GLBackendTest
{
protected:
    GLOcclusionCulling()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
    }

    /// A depth-tested visual node of one colour's triangles.
    CVisualNode* AddTriangles(const std::vector<CVec3<float>>& positions, const CColor& colour)
    {
        auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
        std::vector<unsigned> indices(positions.size());
        for (unsigned i = 0; i < indices.size(); ++i)
            indices[i] = i;
        renderable->SetData(indices, positions, {}, {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(false);
        states->SetDiffuse(colour);
        renderable->SetStateSet(states.get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->GetRootOcttreeNode()->AddChild(node);
        return node;
    }

    /// A closed box of twelve triangles.
    void AddBox(const CVec3<float>& lo, const CVec3<float>& hi, const CColor& colour)
    {
        AddTriangles(BoxTriangles(lo, hi), colour);
    }

    /// A wall in the plane y = 0 over x from -3 to 1 and z from -3 to 3, which hides the
    /// right-hand edge of the view at x / depth = 0.2; a thousand boxes behind it, four beside
    /// it and two across its edge.
    CVisualNode* BuildCity()
    {
        CVisualNode* wall = AddTriangles({{-3, 0, -3}, {1, 0, -3}, {1, 0, 3}, {-3, 0, -3}, {1, 0, 3}, {-3, 0, 3}},
                                         CColor(200, 200, 200));
        for (int i = 0; i < 1000; ++i) {
            const float x = -2.5f + 0.3f * float(i % 10), y = 2.0f + 0.5f * float(i / 100),
                        z = -1.5f + 0.3f * float((i / 10) % 10);
            AddBox({x, y, z}, {x + 0.2f, y + 0.2f, z + 0.2f}, CColor(std::uint8_t(i % 256), 80, 160));
        }
        for (int i = 0; i < 4; ++i)
            AddBox({1.9f, 1.0f + float(i) * 0.5f, -1.0f + float(i) * 0.6f},
                   {2.2f, 1.3f + float(i) * 0.5f, -0.7f + float(i) * 0.6f}, CColor(60, std::uint8_t(100 + 40 * i), 60));
        AddBox({1.2f, 2.0f, -0.5f}, {1.6f, 2.4f, -0.1f}, CColor(240, 200, 40));
        AddBox({1.3f, 4.0f, 0.6f}, {1.9f, 4.6f, 1.2f}, CColor(40, 200, 240));
        return wall;
    }

    struct Drawn
    {
        CFrame frame;
        std::uint64_t draws = 0;
    };

    Drawn DrawFrame()
    {
        const std::uint64_t draws = DrawHostFrame(m_window, m_chain, *m_pass);
        return {m_window.Window().LastFrame(), draws};
    }

    COcttree& Octree() { return m_chain.GetDefaultScene()->GetRootOcttreeNode()->GetOctTree(); }
    CGraphicsDevice& Device() { return m_window.Device(); }

    CGLTestDevice m_window{0, 128, 128};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
};

TEST_F(GLOcclusionCulling, BoxesBehindAWallAreNotDrawnAndThePictureStaysTheSame)
{
    BuildCity();
    const Drawn plain = DrawFrame();
    ASSERT_GE(plain.draws, 1007u);
    const std::size_t pixels = std::size_t(plain.frame.width) * plain.frame.height;
    ASSERT_GT(pixels - CountPixels(plain.frame, c_clear, 0), pixels / 2) << "the wall fills most of the view";

    Octree().EnableOcculCull();
    const Drawn first = DrawFrame();
    EXPECT_EQ(first.draws, plain.draws) << "no answers yet: everything is drawn";
    EXPECT_EQ(first.frame.rgba, plain.frame.rgba);

    for (int frame = 2; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        const Drawn occluded = DrawFrame();
        EXPECT_LT(occluded.draws, plain.draws - 900) << "the boxes behind the wall are skipped";
        EXPECT_GE(occluded.draws, 7u) << "the wall and the boxes that show are drawn";
        EXPECT_TRUE(MatchesPicture(
            occluded.frame, [&](unsigned int x, unsigned int y) { return plain.frame.Pixel(x, y); }, 0,
            "frame" + std::to_string(frame)));
    }

    Octree().DisableOcculCull();
    EXPECT_EQ(DrawFrame().draws, plain.draws) << "switched off, everything is drawn again";
}

TEST_F(GLOcclusionCulling, BoxesComeBackWhenTheWallGoes)
{
    CRefPtr<CVisualNode> wall = BuildCity();
    Octree().EnableOcculCull();
    for (int frame = 0; frame < 3; ++frame)
        DrawFrame();
    const std::uint64_t walled = DrawFrame().draws;
    ASSERT_LT(walled, 107u);

    // The boxes' cells are queried again and show, then the boxes by their own answers.
    m_chain.GetDefaultScene()->GetRootOcttreeNode()->RemoveChild(wall.get());
    Drawn drawn;
    int frames = 0;
    for (; frames < 10; ++frames) {
        drawn = DrawFrame();
        if (drawn.draws == walled + 1000 - 1)
            break;
    }
    EXPECT_LT(frames, 10) << "every box is drawn again";
    Octree().DisableOcculCull();
    const Drawn plain = DrawFrame();
    EXPECT_EQ(drawn.draws, plain.draws);
    EXPECT_TRUE(MatchesPicture(
        drawn.frame, [&](unsigned int x, unsigned int y) { return plain.frame.Pixel(x, y); }, 0, "open"));
}

/// A city block on a window and chain of its own: a square grid of boxes whose heights vary
/// from box to box, seen from above one corner, where many boxes hide behind nearer, taller
/// ones.
class CCityBlock
{
public:
    explicit CCityBlock(bool occlusion)
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        // Laid out as the sample scene of the host program is: octree cells of a few boxes,
        // some holding hidden boxes only.
        constexpr std::size_t c_side = 40;
        constexpr float c_spacing = 10;
        constexpr double c_extent = double(c_side) * c_spacing, c_middle = c_extent / 2;
        const CVec3<double> eye(c_middle - 0.55 * c_extent, c_middle - 0.85 * c_extent, 0.6 * c_extent);
        CVec3<double> direction = CVec3<double>(c_middle, c_middle, 0) - eye;
        direction.Normalize();
        CVec3<double> up = direction.Cross({0, 0, 1}).Cross(direction);
        up.Normalize();
        m_pass->SetCamera(
            MakeCamera(CCamera::CT_PERSPECTIVE, eye, direction, up, 1, 1, 10000, std::numbers::pi / 4, 1).get());
        // Shades by height, so that a box drawn where another should show would be seen.
        std::array<CRefPtr<CStateSet>, 8> shades;
        for (std::size_t i = 0; i < shades.size(); ++i) {
            shades[i] = new CStateSet;
            shades[i]->SetLightingEnabled(false);
            shades[i]->SetDepthTestEnabled(true);
            shades[i]->SetDiffuse(CColor(std::uint8_t(40 + 25 * i), 120, std::uint8_t(240 - 25 * i)));
        }
        for (std::size_t row = 0; row < c_side; ++row)
            for (std::size_t column = 0; column < c_side; ++column) {
                const std::size_t step = ((column * 73856093u) ^ (row * 19349663u)) % 37;
                const CVec3<float> corner(c_spacing * float(column), c_spacing * float(row), 0);
                auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
                const std::vector<CVec3<float>> positions =
                    BoxTriangles(corner, corner + CVec3<float>(7, 7, 4 + float(step)));
                std::vector<unsigned> indices(positions.size());
                for (unsigned i = 0; i < indices.size(); ++i)
                    indices[i] = i;
                renderable->SetData(indices, positions, {}, {}, {}, {});
                renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
                renderable->SetStateSet(shades[step % shades.size()].get());
                auto* node = new CVisualNode;
                node->AddRenderable(renderable);
                m_chain.GetDefaultScene()->GetRootOcttreeNode()->AddChild(node);
            }
        if (occlusion)
            m_chain.GetDefaultScene()->GetRootOcttreeNode()->GetOctTree().EnableOcculCull();
    }

    /// Draws a frame; answers its draw calls and keeps its picture.
    std::uint64_t Frame()
    {
        const std::uint64_t draws = DrawHostFrame(m_window, m_chain, *m_pass);
        m_picture = m_window.Window().LastFrame();
        return draws;
    }
    const CFrame& Picture() const { return m_picture; }

private:
    CGLTestDevice m_window{0, 128, 128};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CFrame m_picture;
};

// Runs of one view give the same draw calls frame by frame: the first draws everything, every
// later one the same fewer calls, and each frame shows the picture drawn without occlusion.
TEST_F(GLOcclusionCulling, EveryRunOfOneViewDrawsTheSameFewerCallsFromTheSecondFrame)
{
    std::uint64_t plainDraws = 0;
    CFrame plain;
    {
        CCityBlock city(false);
        plainDraws = city.Frame();
        plain = city.Picture();
    }
    std::vector<std::vector<std::uint64_t>> runs;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        CCityBlock city(true);
        std::vector<std::uint64_t> draws;
        for (int frame = 0; frame < 6; ++frame) {
            draws.push_back(city.Frame());
            EXPECT_TRUE(MatchesPicture(
                city.Picture(), [&](unsigned int x, unsigned int y) { return plain.Pixel(x, y); }, 0,
                "run" + std::to_string(run) + "frame" + std::to_string(frame)));
        }
        runs.push_back(draws);
    }
    EXPECT_EQ(runs[0][0], plainDraws) << "no answers yet: everything is drawn";
    for (std::size_t frame = 1; frame < runs[0].size(); ++frame) {
        EXPECT_LT(runs[0][frame], plainDraws * 9 / 10) << frame;
        EXPECT_EQ(runs[0][frame], runs[0][1]) << frame;
    }
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[2], runs[0]);
}

} // namespace
} // namespace kbe::test
