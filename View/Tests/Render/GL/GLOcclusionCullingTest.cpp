// Occlusion culling over the OpenGL backend's queries: a wall in front of a thousand boxes,
// with a few boxes beside it and across its edge. Once the queries have answered, the boxes
// behind the wall are no longer drawn and the picture is the one drawn without occlusion.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestBoxes.h"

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

} // namespace
} // namespace kbe::test
