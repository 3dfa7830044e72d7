// The flag node over the recording backend: its renderable placed along its directions, one
// cloth step for each new frame of its scene pass (continued draws of a slow frame step
// nothing, also with the prepare worker on), stopping and starting, refused grids, and either
// the pass or the flag going first.

#include "Support/TestCameras.h"
#include "Support/TestRenderPasses.h"
#include "Support/TestRenderQueue.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCloth.h>
#include <Brannick/GFlag.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace kbe::test {
namespace {

// Tests a flag by comparing its renderable's vertices before and after draws of a scene pass. The
// fixture builds a chain with one output pass and prepares it once; the tests make flags on a
// pass, start frames with Draw(true), continue them with Draw(false) and read the vertices back. A
// bare CCloth driven with the same wind and time step is the reference for the shape. The flag
// scales a 50 by 50 cloth to 100 by 60, so x doubles and y becomes 1.2 * y - 60.
class Flag : public StateFixture
{
protected:
    Flag()
    {
        m_window = m_chain.CreateRenderWindow(L"win");
        m_window->SetRange(40, 20);
        m_chain.SetOutputTarget(m_window);
        m_pass = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        m_pass->SetAsOutputPass(true);
        m_pass->SetCamera(m_camera.get());
        // Prepared here because tests such as the wind one call m_pass->Draw directly, without
        // going through the chain first.
        m_chain.PreparePasses(true);
    }

    // Two calls with equal arguments must give the same starting shape, since tests compare one
    // flag with another. The size stays 100 by 60 whatever the directions, and the pass may be
    // null.
    CRefPtr<CFlag> MakeFlag(CRenderScenePass* pass, int nx = 10, int ny = 10, const CVec3<float>& across = {1, 0, 0},
                            const CVec3<float>& up = {0, 1, 0})
    {
        return new CFlag(100, 60, across, up, nx, ny, pass);
    }
    // Fills a new vector, so a shape taken before a draw can be compared with one taken after it.
    // Triangles share no vertices: 10 by 10 nodes make 9 * 9 cells of 6 vertices, 486 in all.
    static std::vector<CVec3<float>> Vertices(const CFlag& flag)
    {
        std::vector<CVec3<float>> vertices;
        flag.getPrimitiveRenderable()->GetVertexArray(vertices);
        return vertices;
    }
    /// 120 slow nodes and a spent budget: a frame takes three draws.
    void MakeFramesSlow()
    {
        // Spread over 12 columns and 10 rows: node 37 lies at x = 1, z = 3. The grid stays within
        // the box that the worker test passes to SetWorkArea.
        for (int i = 0; i < 120; ++i)
            AddQueueTestNode(*m_pass->GetScene(), std::to_string(i), {float(i % 12), 0, float(i / 12)}, &m_drawn)
                ->SetDrawMicroseconds(1000);
        SpendTheBudgetAtEveryCheck(m_chain, Device());
    }

    CTestClock m_clock;
    CRenderPassChain m_chain{&Device()};
    CRefPtr<CCamera> m_camera =
        MakeCamera(CCamera::CT_PERSPECTIVE, {5, -50, 5}, {0, 1, 0}, {0, 0, 1}, 1, 1, 10000, std::numbers::pi / 3, 1);
    CWindowTarget* m_window = nullptr;
    CRenderScenePass* m_pass = nullptr;
    CQueueTestRenderable::DrawLog m_drawn;
};

TEST_F(Flag, ItsRenderableHangsFromTheWidthDirectionBeforeAnyFrame)
{
    // The second pair has lengths 3 and 0.5 but must give the same corners: the directions only
    // aim the flag, its size comes from MakeFlag.
    for (const auto& [across, up] : {std::pair(CVec3<float>(1, 0, 0), CVec3<float>(0, 1, 0)),
                                     std::pair(CVec3<float>(3, 0, 0), CVec3<float>(0, 0.5f, 0))}) {
        const CRefPtr<CFlag> flag = MakeFlag(m_pass, 10, 10, across, up);
        const std::vector<CVec3<float>> vertices = Vertices(*flag);
        ASSERT_EQ(vertices.size(), 6u * 9 * 9);
        // The cloth's first triangle is (0, 1), (0, 0), (1, 0); that of its last row of cells
        // starts at the pinned top of the pole edge, (0, 9), moved half a cloth unit back.
        EXPECT_NEAR(vertices[1].x, 1.0f, 1e-5f);
        EXPECT_NEAR(vertices[1].y, -60.0f, 1e-4f);
        EXPECT_EQ(vertices[1].z, 0.0f);
        // Index 432: eight rows of 9 cells with 6 vertices each come before the last row.
        const CVec3<float>& top = vertices[6 * 9 * 8];
        EXPECT_NEAR(top.x, -1.0f, 1e-5f);
        EXPECT_NEAR(top.y, 0.0f, 1e-4f);
        EXPECT_EQ(top.z, 0.0f);
    }
    const CRefPtr<CFlag> flag = MakeFlag(m_pass);
    const CPrimitiveRenderable& renderable = *flag->getPrimitiveRenderable();
    EXPECT_EQ(renderable.PrimitiveType(), OT_TRIANGLE_LIST);
    ASSERT_NE(renderable.GetStateSet(), nullptr);
    EXPECT_EQ(renderable.GetStateSet()->GetFaceMode(), FM_FRONT_AND_BACK);
    std::vector<CVec3<float>> normals;
    renderable.GetNormalArray(normals);
    EXPECT_TRUE(normals.empty()) << "positions and texture coordinates only";
    std::vector<CVec2<float>> texCoords;
    renderable.GetTextureArray(0, texCoords);
    ASSERT_EQ(texCoords.size(), 6u * 81);
    EXPECT_EQ(texCoords[1], CVec2<float>(0, 0));
}

TEST_F(Flag, EachNewFrameStepsTheClothOnceInTheWind)
{
    const CRefPtr<CFlag> flag = MakeFlag(m_pass);
    CCloth cloth(50, 50, 10, 10);
    const std::vector<CVec3<float>> before = Vertices(*flag);
    for (int frame = 0; frame < 3; ++frame) {
        m_pass->Draw(true);
        // The reference cloth gets the wind before the time step, both with the factor 0.25. In
        // the other order its first step would run without this wind.
        cloth.WindForce(CVec3<float>(0.5f, 0.1f, 0.2f) * 0.25f);
        cloth.TimeStep(0.25f);
    }
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> texCoords;
    cloth.GetGeometryData(positions, normals, texCoords);
    const std::vector<CVec3<float>> after = Vertices(*flag);
    ASSERT_EQ(after.size(), positions.size());
    EXPECT_NE(after, before);
    for (std::size_t i = 0; i < after.size(); ++i) {
        // From cloth to flag: 100 / 50 = 2 across and 60 / 50 = 1.2 up, lowered by 60 so that
        // cloth height 50 lands at y = 0. Depth is not scaled.
        ASSERT_NEAR(after[i].x, 2 * positions[i].x, 1e-3f) << i;
        ASSERT_NEAR(after[i].y, 1.2f * positions[i].y - 60, 1e-3f) << i;
        ASSERT_NEAR(after[i].z, positions[i].z, 1e-3f) << i;
    }
}

TEST_F(Flag, ContinuedDrawsOfASlowFrameStepNothing)
{
    MakeFramesSlow();
    const CRefPtr<CFlag> flag = MakeFlag(m_pass);
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<CVec3<float>> before = Vertices(*flag);
        // The frame must be unfinished after this call; one done in a single draw would prove
        // nothing about continued draws.
        ASSERT_FALSE(m_pass->Draw(true));
        const std::vector<CVec3<float>> stepped = Vertices(*flag);
        EXPECT_NE(stepped, before);
        while (!m_pass->Draw(false))
            EXPECT_EQ(Vertices(*flag), stepped);
        // The draw that finishes the frame ends the loop without running its body, so its effect
        // is checked here.
        EXPECT_EQ(Vertices(*flag), stepped);
        m_pass->OnFrameEnd(true);
    }
}

TEST_F(Flag, WithThePrepareWorkerItStepsOnceAFrameBeforeTheWorkerRuns)
{
    MakeFramesSlow();
    m_pass->SetMultiThreadRenderEnable(true);
    const CRefPtr<CFlag> flag = MakeFlag(m_pass);
    m_pass->GetScene()->AttachObject(flag.get());
    // The camera stands outside the grown work area: the worker prepares the frames.
    m_pass->GetScene()->SetWorkArea(CBox3<float>(CVec3<float>(0, 0, 0), CVec3<float>(12, 1, 10)));
    for (int frame = 0; frame < 4; ++frame) {
        m_chain.PreparePasses(true);
        m_chain.DrawPasses(true);
        // Capped at 20 calls, so a frame that never finishes cannot hang the test.
        for (int call = 0; call < 20 && !m_pass->GetBatchFinished(); ++call)
            m_chain.DrawPasses(false);
        m_pass->OnFrameEnd(true);
    }
    EXPECT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_MULTI_THREAD) << "the camera is outside the scene";
    // Four steps, as four frames of a flag drawn by no pass give.
    CCloth cloth(50, 50, 10, 10);
    for (int frame = 0; frame < 4; ++frame) {
        cloth.WindForce(CVec3<float>(0.5f, 0.1f, 0.2f) * 0.25f);
        cloth.TimeStep(0.25f);
    }
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> texCoords;
    cloth.GetGeometryData(positions, normals, texCoords);
    // Compared on the last vertex alone, with the same scale as in the wind test.
    EXPECT_NEAR(Vertices(*flag).back().x, 2 * positions.back().x, 1e-3f);
    EXPECT_NEAR(Vertices(*flag).back().z, positions.back().z, 1e-3f);
}

TEST_F(Flag, StoppedItKeepsItsShapeAndStartedItStepsOnceAFrame)
{
    const CRefPtr<CFlag> flag = MakeFlag(m_pass);
    const CRefPtr<CFlag> reference = MakeFlag(m_pass);
    flag->Stop();
    // Stopped twice, the reference once: if stops were counted, the single Start below would leave
    // this flag still.
    flag->Stop();
    reference->Stop();
    EXPECT_TRUE(flag->IsStopped());
    const std::vector<CVec3<float>> still = Vertices(*flag);
    m_pass->Draw(true);
    EXPECT_EQ(Vertices(*flag), still);

    flag->Start();
    reference->Start();
    EXPECT_FALSE(flag->IsStopped());
    m_pass->Draw(true);
    EXPECT_NE(Vertices(*flag), still);
    EXPECT_EQ(Vertices(*flag), Vertices(*reference)) << "one step, as for a flag stopped and started once";
}

TEST_F(Flag, AFlagWhosePassDoesNotDrawNeverMoves)
{
    const CRefPtr<CFlag> flag = MakeFlag(m_pass);
    const std::vector<CVec3<float>> still = Vertices(*flag);
    // Time passes without a draw; a cloth driven by the clock instead of by frames would have
    // moved.
    m_clock.Advance(5000000);
    EXPECT_EQ(Vertices(*flag), still);
    const CRefPtr<CFlag> without = MakeFlag(nullptr);
    m_pass->Draw(true);
    EXPECT_EQ(without->GetPass(), nullptr);
    EXPECT_EQ(Vertices(*without), still);
}

TEST_F(Flag, EitherThePassOrTheFlagMayGoFirst)
{
    CRenderScenePass* other = m_chain.CreateRenderScenePass(L"other", CRenderPass::RPG_SECOND);
    other->SetCamera(m_camera.get());
    CRefPtr<CFlag> flag = MakeFlag(other);
    const CRefPtr<CFlag> stopped = MakeFlag(other);
    // One running and one stopped flag, so that losing the pass is tried in both states.
    stopped->Stop();
    m_chain.DestroyRenderPass(L"other");
    EXPECT_EQ(flag->GetPass(), nullptr);
    EXPECT_EQ(stopped->GetPass(), nullptr);
    // Both calls now meet a null pass and have to get by without it; after them the running flag
    // is released, later than its pass.
    flag->Stop();
    stopped->Start();
    flag = nullptr;

    CRefPtr<CFlag> first = MakeFlag(m_pass);
    const CRefPtr<CFlag> second = MakeFlag(m_pass);
    // Now the flag goes first while its pass stays. The next draw must manage without it and still
    // step the other flag on the same pass.
    first = nullptr;
    const std::vector<CVec3<float>> before = Vertices(*second);
    m_pass->Draw(true);
    EXPECT_NE(Vertices(*second), before) << "the pass still steps the flag that stays";
}

TEST_F(Flag, GridsBelowThreeByThreeAreRefusedBeforeAnythingIsWritten)
{
    // Each grid is too small in one direction only. A constructor that throws never has its
    // destructor run, so a listener added before the size check would stay on the pass.
    EXPECT_THROW(MakeFlag(m_pass, 2, 10), CErrorException);
    EXPECT_THROW(MakeFlag(m_pass, 10, 1), CErrorException);
    // No listener of a refused flag is left on the pass.
    EXPECT_TRUE(m_pass->Draw(true));
}

} // namespace
} // namespace kbe::test
