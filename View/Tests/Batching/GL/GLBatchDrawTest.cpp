// Batching never changes the picture: a scene of batch nodes (a source of its own, one source
// shared by several nodes, a batch the host set to draw independently), and a grid of boxes
// packed as static batches, draw over the OpenGL backend the pixels of the same scene of plain
// visual nodes.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/SceneGenerator.h"
#include "Support/TestCameras.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchPackage.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);

/// One triangle of a colour, placed by its node.
struct CPlaced
{
    std::vector<CVec3<float>> positions;
    CColor colour;
    CVec3<float> position;
    /// Which triangle's geometry a batch node shares (its own when it is the index itself).
    std::size_t shares;
    bool independent;
};

const std::vector<CVec3<float>> c_small{{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}};

const std::vector<CPlaced> c_scene{
    {{{-2, 0, -2}, {-0.5f, 0, -2}, {-1.2f, 0, -0.5f}}, CColor(200, 120, 40), {0, 0, 0}, 0, false},
    {c_small, CColor(40, 200, 90), {1.2f, 0, 1.0f}, 1, false},
    {c_small, CColor(40, 200, 90), {-1.0f, 0.5f, 1.2f}, 1, false},
    {c_small, CColor(40, 200, 90), {1.4f, -0.5f, -1.3f}, 1, false},
    {{{0, 0, -0.4f}, {1, 0, -0.4f}, {0.5f, 0, 0.6f}}, CColor(60, 80, 220), {0, 0, 0}, 4, true},
};

class GLBatchDraw : public GLBackendTest
{
protected:
    GLBatchDraw()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
    }

    static CRefPtr<CStateSet> States()
    {
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(false);
        states->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);
        states->SetDepthTestEnabled(true);
        return states;
    }

    void AddPlain(const CPlaced& placed)
    {
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
        renderable->SetData({0, 1, 2}, placed.positions, {}, std::vector<CColor>(3, placed.colour), {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetStateSet(States().get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetPosition(placed.position);
        m_chain.GetDefaultScene()->AttachObject(node);
    }

    CBatchRenderable* AddBatch(const CPlaced& placed, CBatchRenderable* sharing)
    {
        auto* node = new CBatchNode;
        node->SetPosition(placed.position);
        m_chain.GetDefaultScene()->AttachObject(node);
        CBatchRenderable* batch = node->CreateBatchRenderable();
        batch->SetPrimitiveType(OT_TRIANGLE_LIST);
        if (sharing) {
            batch->SetRenderSource(sharing->GetRenderSource());
        } else {
            const std::vector<CColor> colours(3, placed.colour);
            const unsigned indices[] = {0, 1, 2};
            batch->SetPrimitiveData(placed.positions.data(), 3, nullptr, nullptr, colours.data(), nullptr, indices, 3);
            // Nodes sharing the geometry take its state set with it.
            const CRefPtr<CStateSet> states = States();
            batch->GetRenderSource()->SetStateSet(states.get());
            batch->SetStateSet(states.get());
        }
        return batch;
    }

    CFrame DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
};

TEST_F(GLBatchDraw, BatchNodesDrawThePixelsOfPlainNodes)
{
    for (const CPlaced& placed : c_scene)
        AddPlain(placed);
    const CFrame plain = DrawFrame();
    ASSERT_GT(CountPixels(plain, CColor(40, 200, 90), 0), 0u);
    ASSERT_GT(CountPixels(plain, CColor(60, 80, 220), 0), 0u);

    m_chain.GetDefaultScene()->Clear();
    std::vector<CBatchRenderable*> batches;
    for (std::size_t i = 0; i < c_scene.size(); ++i)
        batches.push_back(AddBatch(c_scene[i], c_scene[i].shares == i ? nullptr : batches[c_scene[i].shares]));

    // Without implementations the batch renderables draw nothing yet; the frame gives them
    // theirs before it culls.
    const CFrame batched = DrawFrame();
    ASSERT_NE(batches[0]->GetBatchImplement(), nullptr);
    EXPECT_EQ(batches[0]->GetBatchImplement()->GetBatchType(), BT_STATIC);
    EXPECT_EQ(batches[1]->GetBatchImplement()->GetBatchType(), BT_INSTANCE);
    const auto same = [&](unsigned x, unsigned y) { return plain.Pixel(x, y); };
    EXPECT_TRUE(MatchesPicture(batched, same, 0, "batched"));

    // The host's own choice of the independent kind draws the same, in the frames after too.
    for (std::size_t i = 0; i < c_scene.size(); ++i)
        if (c_scene[i].independent)
            batches[i]->SetBatchType(BT_INDEPENDENT);
    EXPECT_TRUE(MatchesPicture(DrawFrame(), same, 0, "independent"));
    EXPECT_EQ(batches[4]->GetBatchImplement()->GetBatchType(), BT_INDEPENDENT);
}

// A lit grid of boxes, each placed by a scaled and turned transform of its own, drawn as
// static batches packed into shared buffers and as plain visual nodes: the same picture, in a
// draw per package of 10240 triangles and one more at most, and again once the batches leave
// their packages and draw from their sources, rebuilt from the baked slices.
class GLStaticBatchDraw : public GLBackendTest
{ };

/// The view both grid tests draw: a 128 x 128 window, the grid's lit material, an ambient light
/// and a sun, and a camera above the grid.
class CLitGridView
{
public:
    CLitGridView()
    {
        m_pass->SetClearColor(c_clear);
        states->SetLightingEnabled(true);
        states->SetDepthTestEnabled(true);
        states->SetMaterial(CColor(200, 150, 90));
        CScene& scene = Scene();
        scene.SetAmbient(CColor(60, 60, 70, 255));
        CLight* sun = scene.CreateLight(L"sun");
        sun->SetType(CLight::LT_DIRECTIONAL);
        sun->SetDirection(CVec3<float>(0.4f, 0.7f, -1.0f));
        sun->SetDiffuse(CColor(230, 230, 220, 255));
        m_pass->SetCamera(m_camera.get());
    }

    CScene& Scene() { return *m_chain.GetDefaultScene(); }
    CRenderScenePass& Pass() { return *m_pass; }
    /// The device's calls: its draw count counts each object a package holds.
    std::uint64_t Draws() { return m_window.Device().GetStats().renderOperations; }
    CFrame Draw()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    const CRefPtr<CStateSet> states = new CStateSet;

private:
    CGLTestDevice m_window{0, 128, 128};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = AddOutputScenePass(m_chain);
    const CRefPtr<CCamera> m_camera =
        MakeCamera(CCamera::CT_PERSPECTIVE, {-9, -21, 18}, {0.35, 0.75, -0.56}, {0, 0, 1}, 1, 1, 100, 1.0, 1);
};

TEST_F(GLStaticBatchDraw, TheBoxGridOfStaticBatchesDrawsThePlainPictureInAFewDraws)
{
    constexpr std::size_t c_boxes = 900;
    constexpr std::uint64_t c_triangles = 12 * c_boxes;
    const auto draw = [](EnBoxNodeKind kind, std::uint64_t& draws, bool workers, bool unpacked = false) {
        CLitGridView view;
        std::vector<CVisualNode*> nodes;
        AddDrawnBoxGrid(view.Scene(), c_boxes, kind, view.states.get(), &nodes);
        view.Pass().SetMultiThreadCulling(workers);
        CFrame frame = view.Draw();
        if (unpacked) {
            // Each sole user's source let its data go once baked: leaving the package, it is
            // rebuilt from the slice, back in local space, and drawn on its own.
            for (CVisualNode* node : nodes)
                static_cast<CBatchRenderable*>(node->GetRenderable(0))->SetBatchType(BT_INDEPENDENT);
            frame = view.Draw();
        }
        draws = view.Draws();
        return frame;
    };
    std::uint64_t plainDraws = 0;
    const CFrame plain = draw(EnBoxNodeKind::VISUAL, plainDraws, false);
    ASSERT_LT(CountPixels(plain, c_clear, 0), plain.width * plain.height / 2) << "the grid fills the view";
    EXPECT_GT(plainDraws, 100u);
    // Culled on the frame thread or by eight workers, each package is queued once; nodes
    // attached before their geometry is given are filed by the box it gives them.
    for (const EnBoxNodeKind kind : {EnBoxNodeKind::STATIC_BATCH, EnBoxNodeKind::STATIC_BATCH_FILLED_AFTER_ATTACH})
        for (const bool workers : {false, true}) {
            const std::string name = std::string(kind == EnBoxNodeKind::STATIC_BATCH ? "static" : "filled late") +
                (workers ? ", culled by workers" : "");
            std::uint64_t batchedDraws = 0;
            const CFrame batched = draw(kind, batchedDraws, workers);
            EXPECT_LE(batchedDraws, (c_triangles + 10239) / 10240 + 1) << name;
            // Baked in world space or moved by the device, the vertices land on the same pixels.
            EXPECT_TRUE(MatchesPicture(
                batched, [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0, name));
        }
    std::uint64_t unpackedDraws = 0;
    const CFrame unpacked = draw(EnBoxNodeKind::STATIC_BATCH, unpackedDraws, false, true);
    EXPECT_EQ(unpackedDraws, plainDraws) << "each box on its own again";
    EXPECT_TRUE(MatchesPicture(
        unpacked, [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0, "unpacked after baking"));
}

// Packages whose vertices fit 16-bit indices take them, a package of more takes 32-bit ones: a
// tiled floor of 67 600 vertices, of a colour of its own and so packed alone, under the box
// grid's packages draws the pixels the plain nodes draw.
TEST_F(GLStaticBatchDraw, PackagesOfEitherIndexWidthDrawThePlainPicture)
{
    constexpr int c_tiles = 130;
    std::vector<CVec3<float>> positions, normals;
    std::vector<unsigned> indices;
    for (int row = 0; row < c_tiles; ++row)
        for (int column = 0; column < c_tiles; ++column) {
            const auto first = unsigned(positions.size());
            const float x = -16.0f + 0.25f * float(column), y = -16.0f + 0.25f * float(row);
            // Tiles a little apart and tilted alternately, so that the floor is not one flat shade.
            const float rise = (row + column) % 2 ? 0.05f : 0.0f;
            for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {0.22f, 0.0f}, {0.22f, 0.22f}, {0.0f, 0.22f}}) {
                positions.emplace_back(x + dx, y + dy, -0.3f + rise * dx * 4);
                normals.push_back(CVec3<float>(-rise * 4, 0, 1).Normalized());
            }
            indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        }
    const auto draw = [&](EnBoxNodeKind kind, std::vector<EnIndexBit>* widths) {
        CLitGridView view;
        CRefPtr<CStateSet> floorStates = new CStateSet;
        floorStates->SetLightingEnabled(true);
        floorStates->SetDepthTestEnabled(true);
        floorStates->SetMaterial(CColor(90, 160, 200));
        CScene& scene = view.Scene();
        AddDrawnBoxGrid(scene, 400, kind, view.states.get());
        if (kind == EnBoxNodeKind::VISUAL) {
            auto* floor = new CPrimitiveRenderable(
                CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
            floor->SetData(indices, positions, normals, {}, {}, {});
            floor->SetPrimitiveType(OT_TRIANGLE_LIST);
            floor->SetStateSet(floorStates.get());
            auto* node = new CVisualNode;
            node->AddRenderable(floor);
            scene.AttachObject(node);
        } else {
            auto* node = new CBatchNode;
            scene.AttachObject(node);
            CBatchRenderable* floor = node->CreateBatchRenderable();
            floor->SetPrimitiveType(OT_TRIANGLE_LIST);
            floor->SetPrimitiveData(positions.data(), unsigned(positions.size()), normals.data(), nullptr, nullptr,
                                    nullptr, indices.data(), unsigned(indices.size()));
            floor->SetStateSet(floorStates.get());
        }
        const CFrame frame = view.Draw();
        if (widths) {
            std::vector<CBatchPackage*> packages;
            scene.GetAllBatchPackages(packages);
            for (CBatchPackage* package : packages)
                if (package->IsPacking())
                    widths->push_back(package->GetIndexBuffer()->GetIndexBuffer()->GetIndexBit());
        }
        return frame;
    };
    const CFrame plain = draw(EnBoxNodeKind::VISUAL, nullptr);
    ASSERT_GT(CountPixels(plain, CColor(90, 160, 200), 120), plain.width * plain.height / 10) << "the floor shows";
    std::vector<EnIndexBit> widths;
    const CFrame batched = draw(EnBoxNodeKind::STATIC_BATCH, &widths);
    EXPECT_EQ(std::count(widths.begin(), widths.end(), IB_32BIT), 1) << "the floor's package";
    EXPECT_GE(std::count(widths.begin(), widths.end(), IB_16BIT), 1) << "the boxes' packages";
    EXPECT_TRUE(MatchesPicture(
        batched, [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0, "either width"));
}

} // namespace
} // namespace kbe::test
