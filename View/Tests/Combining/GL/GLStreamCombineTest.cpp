// Combining stream renderables never changes the picture: a grid of streams of differently
// coloured pieces and fans, whose pieces the engine spreads over shared stream packages, and a
// reference to one of them, draw over the OpenGL backend the very pixels of the same streams
// replayed one by one, under every stream strategy, and after streams move and hide; translucent
// pieces blend over the opaque ones behind them as the streams' own replays do.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GCamera.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRefStreamRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GStreamRenderableBuilder.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
constexpr int c_perSide = 5;
const std::array<CColor, 3> c_colours{CColor(230, 60, 40), CColor(60, 200, 90), CColor(70, 90, 230)};

CRenderCmbGlobalManage& Combining()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance();
}

/// A flat quad in the x-z plane (facing the camera) over the ranges, as indexed triangles. The
/// quads of a stream lie side by side and those of the grid apart, so no two pixels of the
/// picture tie in depth: combined pieces are drawn in another order than the stream replays them.
void AddQuad(CStreamRenderableBuilder& builder, float x0, float x1, float z0, float z1)
{
    builder.SetPrimitiveType(OT_TRIANGLE_LIST);
    builder.AddPrimitiveData({{x0, 0.0f, z0}, {x1, 0.0f, z0}, {x1, 0.0f, z1}, {x0, 0.0f, z1}},
                             std::vector<unsigned>{0, 1, 2, 0, 2, 3});
}

/// The same quad as a fan, which cannot be joined with other fans.
void AddFan(CStreamRenderableBuilder& builder, float x0, float x1, float z0, float z1)
{
    builder.SetPrimitiveType(OT_TRIANGLE_FAN);
    builder.AddPrimitiveData({{x0, 0.0f, z0}, {x1, 0.0f, z0}, {x1, 0.0f, z1}, {x0, 0.0f, z1}});
}

/// A grid of streams across the x-z plane, each of two quads of two colours and a fan below
/// them, so that pieces of one colour from many streams share packages; and, beside the grid,
/// the first stream once more by reference in a colour of its own.
std::vector<CVisualNode*> BuildStreams(CScene& scene)
{
    std::vector<CVisualNode*> nodes;
    std::vector<CRefPtr<CStreamRenderable>> streams;
    for (int i = 0; i < c_perSide * c_perSide; ++i) {
        const CRefPtr<CStreamRenderable> stream = new CStreamRenderable(false);
        {
            CStreamRenderableBuilder builder;
            builder.SetCurStreamRenderable(stream.get());
            builder.SetColor(c_colours[std::size_t(i % 3)]);
            AddQuad(builder, -0.28f, -0.02f, -0.1f, 0.28f);
            builder.SetColor(c_colours[std::size_t((i + 1) % 3)]);
            AddQuad(builder, 0.02f, 0.28f, -0.1f, 0.28f);
            AddFan(builder, -0.28f, 0.28f, -0.28f, -0.14f);
        }
        stream->SetPriority(i % 2);
        auto* node = new CVisualNode;
        node->AddRenderable(stream.get());
        const int column = i % c_perSide, row = i / c_perSide;
        node->SetPosition({-1.2f + 0.6f * float(column), 0.0f, -1.2f + 0.6f * float(row)});
        scene.AttachObject(node);
        nodes.push_back(node);
        streams.push_back(stream);
    }
    auto* reference = new CRefStreamRenderable(streams.front().get());
    reference->SetNewColor(CColor(250, 150, 60));
    auto* node = new CVisualNode;
    node->AddRenderable(reference);
    node->SetPosition({2.0f, 0.0f, 0.0f});
    scene.AttachObject(node);
    return nodes;
}

/// Rows of pairs across the x-z plane: an opaque quad, and before it, nearer the eye, a
/// translucent one that blends over it. Drawn one by one, the streams replay in the order they
/// were attached, opaque quad first; combined, the translucent pieces share a package.
void BuildTranslucentPairs(CScene& scene)
{
    constexpr int c_pairs = 6;
    for (int i = 0; i < c_pairs; ++i) {
        const float x = -1.4f + 0.4f * float(i);
        for (const bool translucent : {false, true}) {
            const CRefPtr<CStreamRenderable> stream = new CStreamRenderable(false);
            {
                CStreamRenderableBuilder builder;
                builder.SetCurStreamRenderable(stream.get());
                if (translucent) {
                    builder.SetBlendingFunction(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA, SBO_ADD);
                    builder.SetColor(CColor(240, 240, 60, 128));
                } else {
                    builder.SetColor(c_colours[std::size_t(i % 3)]);
                }
                // Narrower than the quad behind, and only just before it: drawn one by one, it
                // would hide the next pair's opaque quad if it overlapped that.
                if (translucent)
                    AddQuad(builder, x + 0.06f, x + 0.29f, -0.7f, 0.7f);
                else
                    AddQuad(builder, x, x + 0.35f, -0.8f, 0.8f);
            }
            auto* node = new CVisualNode;
            node->AddRenderable(stream.get());
            node->SetPosition({0.0f, translucent ? -0.1f : 0.1f, 0.0f});
            scene.AttachObject(node);
        }
    }
}

class GLStreamCombine : public GLBackendTest
{
protected:
    GLStreamCombine() : m_plain(new CScene), m_combined(new CScene)
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
        m_plainNodes = BuildStreams(*m_plain);
        m_combinedNodes = BuildStreams(*m_combined);
    }
    ~GLStreamCombine() override { Combining().Clear(); }

    CFrame DrawFrame(CScene& scene)
    {
        m_pass->SetScene(&scene);
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    void Combine(EnStreamRenderCmbStrategy strategy)
    {
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_combined->GetOrCreateRenderCmbManage()->SetStreamRenderCombineStrategy(strategy);
        m_combined->RenderableCombine(m_combined->GetRootNode(), false, false, true);
    }

    std::size_t PackageCount() const
    {
        std::vector<CRenderCmbPackage*> packages;
        if (const CRenderCmbManage* manager = Combining().FindRenderCmbManage(m_combined.get()))
            manager->GetAllRenderCmbPackages(packages);
        return packages.size();
    }

    void ExpectSamePicture(const std::string& label)
    {
        Combining().SetIsEnableGlobalRenderCmb(false);
        const CFrame plain = DrawFrame(*m_plain);
        Combining().SetIsEnableGlobalRenderCmb(true);
        const std::size_t background = CountPixels(plain, c_clear, 0);
        ASSERT_GT(background, 0u);
        ASSERT_LT(background, std::size_t(plain.width) * plain.height * 9 / 10) << "the cubes cover a tenth or more";
        const CFrame combined = DrawFrame(*m_combined);
        EXPECT_TRUE(MatchesPicture(
            combined, [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0, label));
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CRefPtr<CScene> m_plain;
    CRefPtr<CScene> m_combined;
    std::vector<CVisualNode*> m_plainNodes;
    std::vector<CVisualNode*> m_combinedNodes;
};

TEST_F(GLStreamCombine, CombinedStreamsDrawThePixelsOfTheirOwnReplays)
{
    for (const EnStreamRenderCmbStrategy strategy :
         {SRCS_IN_SET_ORDER, SRCS_SEQUENTIAL, SRCS_BY_PRIORITY_MATCH, SRCS_BY_PRIORITY_HINT}) {
        SCOPED_TRACE(int(strategy));
        Combining().Clear();
        m_combined = new CScene;
        m_combinedNodes = BuildStreams(*m_combined);
        Combine(strategy);
        // Every fan has a package of its own; the fifty quads share a few, one per colour (and
        // priority), except that sequential packing opens one at almost every quad, as the
        // colour changes at every piece.
        const std::size_t fans = c_perSide * c_perSide;
        const std::size_t packages = PackageCount();
        ASSERT_GE(packages, fans + 3);
        if (strategy != SRCS_SEQUENTIAL) {
            EXPECT_LE(packages - fans, 6u);
        }
        ExpectSamePicture("strategy " + std::to_string(int(strategy)));
    }
}

TEST_F(GLStreamCombine, MovedAndHiddenStreamsStillDrawTheirOwnPixels)
{
    Combine(SRCS_BY_PRIORITY_HINT);
    ExpectSamePicture("combined");
    for (std::vector<CVisualNode*>* nodes : {&m_plainNodes, &m_combinedNodes}) {
        (*nodes)[3]->SetPosition({0.1f, -0.6f, 0.3f});
        (*nodes)[12]->SetPosition({-0.5f, 0.5f, 1.6f});
        (*nodes)[7]->SetVisible(false);
    }
    ExpectSamePicture("moved and hidden");
    ExpectSamePicture("moved and hidden, a frame later");
}

TEST_F(GLStreamCombine, TranslucentPiecesBlendOverTheOpaqueOnesBehindThem)
{
    Combining().Clear();
    m_plain = new CScene;
    m_combined = new CScene;
    BuildTranslucentPairs(*m_plain);
    BuildTranslucentPairs(*m_combined);
    // All packages share one priority, so only the render group can put the translucent one
    // after the opaque quads behind it.
    Combine(SRCS_SEQUENTIAL);
    ExpectSamePicture("translucent over opaque");
}

} // namespace
} // namespace kbe::test
