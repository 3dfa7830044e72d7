// Render combining never changes the picture: a scene of plain box nodes that the engine
// combines draws, over the OpenGL backend, the very pixels of the same scene drawn box by box,
// also after boxes move and hide, with frame preparation on a worker or culling on workers,
// with the cull-scene optimisation off, lit boxes whose baked normals meet the lights, and a
// scene that mixes combined boxes and meshes with LOD and batch nodes drawn as they are; a LOD
// group still picks its child by the eye's distance, packages filed around the eye keep
// full detail with LOD on, and reference renderables of a compressed mesh combine with it.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GLodBatchNode.h>
#include <Brannick/GLodNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GLight.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
constexpr int c_perSide = 6;

/// A small cube of 24 corners and 36 indices around the origin.
struct CSmallCube
{
    CSmallCube()
    {
        constexpr std::array<std::array<int, 4>, 6> c_faces{
            {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}}};
        const CBox3<float> cube({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f});
        for (const auto& face : c_faces) {
            const auto first = unsigned(positions.size());
            for (int corner : face)
                positions.push_back(cube.GetCorner(corner));
            for (unsigned index : {0u, 1u, 2u, 0u, 2u, 3u})
                indices.push_back(first + index);
        }
    }
    std::vector<CVec3<float>> positions;
    std::vector<unsigned> indices;
};

CRefPtr<CStateSet> UnlitColourStates()
{
    const CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(false);
    states->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);
    states->SetDepthTestEnabled(true);
    return states;
}

/// A coloured small cube as a renderable of the kind.
template <class TRenderable>
TRenderable* MakeColouredCube(const CColor& colour, CStateSet* states)
{
    static const CSmallCube cube;
    auto* box = new TRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, false);
    box->SetData(cube.indices, cube.positions, {}, std::vector<CColor>(cube.positions.size(), colour), {}, {});
    box->SetPrimitiveType(OT_TRIANGLE_LIST);
    box->SetStateSet(states);
    return box;
}

/// A grid of small coloured cubes across the x-z plane in front of the camera, each cube a
/// renderable of its own placed by its node.
std::vector<CVisualNode*> BuildBoxes(CScene& scene)
{
    const CRefPtr<CStateSet> states = UnlitColourStates();
    std::vector<CVisualNode*> nodes;
    for (int i = 0; i < c_perSide * c_perSide; ++i) {
        const int column = i % c_perSide, row = i / c_perSide;
        const CColor colour(std::uint8_t(40 + 35 * column), std::uint8_t(60 + 30 * row), std::uint8_t(200 - 20 * row));
        auto* node = new CVisualNode;
        node->AddRenderable(MakeColouredCube<CPrimitiveRenderable>(colour, states.get()));
        node->SetPosition({-1.5f + 0.6f * float(column), 0.0f, -1.5f + 0.6f * float(row)});
        scene.AttachObject(node);
        nodes.push_back(node);
    }
    return nodes;
}

/// The small cube as a compressed multi-index mesh: eight positions, six normals, and corners
/// that pick a position (low half) and its face's normal (high half).
CMultiIndexRenderable* MakeCompressedCube(CStateSet* states)
{
    constexpr std::array<std::array<int, 4>, 6> c_faces{
        {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}}};
    const std::vector<CVec3<float>> normals{{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    const CBox3<float> cube({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f});
    std::vector<CVec3<float>> positions;
    for (int corner = 0; corner < 8; ++corner)
        positions.push_back(cube.GetCorner(corner));
    std::vector<unsigned> corners;
    for (unsigned face = 0; face < c_faces.size(); ++face)
        for (const int i : {0, 1, 2, 0, 2, 3})
            corners.push_back((face << 16) | unsigned(c_faces[face][std::size_t(i)]));
    auto* mesh = new CMultiIndexRenderable(false);
    mesh->SetGeometryDataType(GDT_MULTI_INDEX);
    mesh->SetPrimitiveType(OT_TRIANGLE_LIST);
    mesh->SetVertexArray(positions, true);
    mesh->SetNormalArray(normals);
    mesh->SetIndexArray(corners, true);
    mesh->SetStateSet(states);
    return mesh;
}

class CTestLodNode : public CLodVisualNode
{ };

class CTestLodBatchNode : public CLodBatchNode
{ };

/// Above and below the box grid, a row each: multi-index meshes and compressed ones (combined
/// like the boxes), a LOD node, a batch node and a LOD batch node (all three drawn as they
/// are). The compressed meshes are lit: they draw positions and normals only.
void AddMixedRows(CScene& scene)
{
    static const CSmallCube cube;
    const CRefPtr<CStateSet> states = UnlitColourStates();
    const CRefPtr<CStateSet> lit = new CStateSet;
    lit->SetLightingEnabled(true);
    lit->SetDepthTestEnabled(true);
    lit->SetMaterial(CColor(200, 150, 90, 255));
    for (int slot = 0; slot < 2 * c_perSide; ++slot) {
        const CColor colour(std::uint8_t(230 - 15 * slot), std::uint8_t(90 + 12 * slot), 70);
        CVisualNode* node = nullptr;
        if (slot == 0 || slot == 11) {
            node = new CVisualNode;
            node->AddRenderable(MakeCompressedCube(lit.get()));
        } else if (slot == 2 || slot == 9) {
            CLodVisualNode* lod = new CTestLodNode;
            lod->AddLodRenderable(CLodVisualNode::LEVEL_0,
                                  MakeColouredCube<CPrimitiveRenderable>(colour, states.get()));
            node = lod;
        } else if (slot == 4 || slot == 7) {
            CBatchNode* batchNode = slot == 4 ? new CBatchNode : new CTestLodBatchNode;
            CBatchRenderable* batch = batchNode->CreateBatchRenderable();
            batch->SetPrimitiveType(OT_TRIANGLE_LIST);
            const std::vector<CColor> colours(cube.positions.size(), colour);
            batch->SetPrimitiveData(cube.positions.data(), unsigned(cube.positions.size()), nullptr, nullptr,
                                    colours.data(), nullptr, cube.indices.data(), unsigned(cube.indices.size()));
            batch->SetStateSet(states.get());
            node = batchNode;
        } else {
            node = new CVisualNode;
            node->AddRenderable(MakeColouredCube<CMultiIndexRenderable>(colour, states.get()));
        }
        node->SetPosition({-1.5f + 0.6f * float(slot % c_perSide), 0.0f, slot < c_perSide ? 2.1f : -2.1f});
        scene.AttachObject(node);
    }
}

/// A grid of lit boxes of different heights that all show one shared cube of positions and
/// normals through reference renderables, scaled by their nodes: the normals are baked too.
std::vector<CVisualNode*> BuildLitBoxes(CScene& scene)
{
    std::vector<CVec3<float>> positions, normals;
    std::vector<unsigned> indices;
    const std::array<std::pair<CVec3<float>, std::array<int, 4>>, 6> faces{{
        {{-1, 0, 0}, {0, 4, 6, 2}},
        {{1, 0, 0}, {1, 3, 7, 5}},
        {{0, -1, 0}, {0, 1, 5, 4}},
        {{0, 1, 0}, {2, 6, 7, 3}},
        {{0, 0, -1}, {0, 2, 3, 1}},
        {{0, 0, 1}, {4, 5, 7, 6}},
    }};
    const CBox3<float> unit({0, 0, 0}, {1, 1, 1});
    for (const auto& [normal, corners] : faces) {
        const auto first = unsigned(positions.size());
        for (int corner : corners) {
            positions.push_back(unit.GetCorner(corner));
            normals.push_back(normal);
        }
        for (unsigned index : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(first + index);
    }
    const CRefPtr<CPrimitiveRenderable> cube =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
    cube->SetData(indices, positions, normals, {}, {}, {});
    cube->SetPrimitiveType(OT_TRIANGLE_LIST);
    std::vector<CRefPtr<CStateSet>> palette;
    for (int i = 0; i < 3; ++i) {
        palette.push_back(new CStateSet);
        palette.back()->SetLightingEnabled(true);
        palette.back()->SetDepthTestEnabled(true);
        palette.back()->SetMaterial(CColor(std::uint8_t(80 + 60 * i), 160, std::uint8_t(220 - 70 * i), 255));
    }
    std::vector<CVisualNode*> nodes;
    for (int i = 0; i < c_perSide * c_perSide; ++i) {
        const int column = i % c_perSide, row = i / c_perSide;
        auto* box = new CRefRenderable(cube.get());
        box->SetStateSet(palette[std::size_t(i % 3)].get());
        auto* node = new CVisualNode;
        node->AddRenderable(box);
        const float height = 0.2f + 0.05f * float((column * 7 + row * 3) % 9);
        node->SetTransform(CMatrix4<float>::MakeScale({0.35f, 0.35f, height}) *
                           CMatrix4<float>::MakeTranslation(
                               {-1.6f + 0.55f * float(column), -0.2f * float(row), -1.4f + 0.5f * float(row)}));
        scene.AttachObject(node);
        nodes.push_back(node);
    }
    scene.SetAmbient(CColor(70, 70, 80, 255));
    CLight* sun = scene.CreateLight(L"sun");
    sun->SetType(CLight::LT_DIRECTIONAL);
    sun->SetDirection(CVec3<float>(0.5f, 0.8f, -1.0f));
    sun->SetDiffuse(CColor(235, 230, 215, 255));
    return nodes;
}

/// Moves two boxes and hides two others.
void EditBoxes(const std::vector<CVisualNode*>& nodes)
{
    nodes[3]->SetPosition({0.1f, -0.6f, 0.3f});
    nodes[20]->SetPosition({-0.4f, 0.5f, 1.9f});
    nodes[7]->SetVisible(false);
    nodes[30]->SetVisible(false);
}

class GLRenderCombine : public GLBackendTest
{
protected:
    GLRenderCombine() : m_plain(new CScene), m_combined(new CScene)
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
        m_plainNodes = BuildBoxes(*m_plain);
        m_combinedNodes = BuildBoxes(*m_combined);
    }
    ~GLRenderCombine() override { CSingleton<CRenderCmbGlobalManage>::GetInstance().Clear(); }

    CFrame DrawFrame(CScene& scene)
    {
        m_pass->SetScene(&scene);
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    /// The plain scene's picture, drawn with global combining off.
    CFrame PlainFrame()
    {
        CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
        const bool was = combining.IsGlobalRenderCmbEnable();
        combining.SetIsEnableGlobalRenderCmb(false);
        CFrame frame = DrawFrame(*m_plain);
        combining.SetIsEnableGlobalRenderCmb(was);
        return frame;
    }

    void Combine(bool spreadCompressed = true)
    {
        CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(true);
        m_combined->RenderableCombine(m_combined->GetRootNode(), false, false, spreadCompressed);
    }

    /// Draws both scenes and compares them; the combined scene must have drawn in few calls.
    void ExpectSamePicture(const std::string& label)
    {
        const CFrame plain = PlainFrame();
        const std::size_t background = CountPixels(plain, c_clear, 0);
        ASSERT_GT(background, 0u);
        ASSERT_LT(background, std::size_t(plain.width) * plain.height * 4 / 5) << "the boxes cover a fifth or more";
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

TEST_F(GLRenderCombine, CombinedBoxesDrawThePixelsOfPlainBoxesInOneCall)
{
    Combine();
    CRenderCmbManage* manager = CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(m_combined.get());
    ASSERT_NE(manager, nullptr);
    std::vector<CRenderCmbPackage*> packages;
    manager->GetAllRenderCmbPackages(packages);
    EXPECT_EQ(packages.size(), 1u);
    ExpectSamePicture("combined");
    m_pass->SetScene(m_plain.get());
    CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(false);
    const std::uint64_t plainDraws = DrawHostFrame(m_window, m_chain, *m_pass);
    CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(true);
    m_pass->SetScene(m_combined.get());
    EXPECT_EQ(DrawHostFrame(m_window, m_chain, *m_pass), 1u) << "the whole grid is one package, not " << plainDraws;

    EditBoxes(m_plainNodes);
    EditBoxes(m_combinedNodes);
    ExpectSamePicture("moved and hidden");
    m_plainNodes[7]->SetVisible(true);
    m_combinedNodes[7]->SetVisible(true);
    ExpectSamePicture("shown again");
}

TEST_F(GLRenderCombine, CombinedBoxesAreDrawnWithTheCullSceneOptimisationOff)
{
    Combine();
    m_combined->DisableCullSceneOptimization();
    ExpectSamePicture("optimisation off");
    EditBoxes(m_plainNodes);
    EditBoxes(m_combinedNodes);
    ExpectSamePicture("optimisation off, moved and hidden");
}

TEST_F(GLRenderCombine, CombinedBoxesAreDrawnWhenAWorkerPreparesTheFrame)
{
    Combine();
    m_pass->SetMultiThreadRenderEnable(true);
    ExpectSamePicture("worker");
    EditBoxes(m_plainNodes);
    EditBoxes(m_combinedNodes);
    ExpectSamePicture("worker, moved and hidden");
    m_pass->SetMultiThreadRenderEnable(false);
}

TEST_F(GLRenderCombine, CombinedBoxesAreDrawnWhenWorkersCullThePackageOctree)
{
    Combine();
    m_pass->SetMultiThreadCulling(true);
    ExpectSamePicture("workers");
    EditBoxes(m_plainNodes);
    EditBoxes(m_combinedNodes);
    ExpectSamePicture("workers, moved and hidden");
    m_pass->SetMultiThreadCulling(false);
}

// The package nodes sit in the root cell of the holder's octree, around the eye; with LOD on,
// that cell's size on screen sets the size per unit the package is measured by.
TEST_F(GLRenderCombine, PackagesInTheHoldersRootCellAreCulledAndKeepFullDetailWithLodOn)
{
    // Two cubes far out to the sides stretch the grid's package across the model.
    for (const auto& [scene, nodes] :
         {std::pair(m_plain.get(), &m_plainNodes), std::pair(m_combined.get(), &m_combinedNodes)})
        for (const float x : {-1400.0f, 1400.0f}) {
            auto* node = new CVisualNode;
            node->AddRenderable(MakeColouredCube<CPrimitiveRenderable>(
                CColor(250, 250, 250), nodes->front()->GetRenderable(0)->GetStateSet()));
            node->SetPosition({x, 800, 0});
            scene->AttachObject(node);
        }
    Combine();
    CRenderCmbManage* manager = CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(m_combined.get());
    ASSERT_NE(manager, nullptr);
    DrawFrame(*m_combined);
    auto* holder = dynamic_cast<COcttreeSceneNode*>(manager->GetRenderCmbTree()->GetPackageNode());
    ASSERT_NE(holder, nullptr) << "the packages are filed in an octree";
    COcttreeNode* cell = holder->GetOctTree().GetRootNode();
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->GetDataList().size(), 1u) << "the one package is stored in the root cell";
    ASSERT_TRUE(cell->GetBoundingBox().Contains(m_pass->GetCamera()->Position()));

    CCullVisitor* visitor = m_pass->GetCullVisitor();
    visitor->SetLODEnable(true);
    visitor->SetLodSwitchThreshold(0, 5);
    visitor->SetLodSwitchThreshold(3, 30);
    ExpectSamePicture("LOD on");
    m_pass->GetCamera()->LookAt({0, -5, 0}, {0, -10, 0}, {0, 0, 1});
    m_pass->SetScene(m_combined.get());
    EXPECT_EQ(DrawHostFrame(m_window, m_chain, *m_pass), 0u) << "a package behind the eye is culled";
    visitor->SetLODEnable(false);
}

// A LOD group picks its child by the eye's distance as it is walked: the combine walk, which
// has no eye, must leave it to the tree, where the cull picks as in the plain scene.
TEST_F(GLRenderCombine, ALodGroupShowsTheChildOfTheEyesDistance)
{
    const CRefPtr<CStateSet> states = UnlitColourStates();
    for (CScene* scene : {m_plain.get(), m_combined.get()}) {
        auto* lod = new CLodNode;
        for (const auto& [colour, range] : {std::pair(CColor(230, 40, 40), std::pair(0.0f, 3.0f)),
                                            std::pair(CColor(40, 230, 40), std::pair(3.0f, 1e9f))}) {
            auto* child = new CVisualNode;
            child->AddRenderable(MakeColouredCube<CPrimitiveRenderable>(colour, states.get()));
            child->SetPosition({0.0f, -1.0f, 2.0f});
            lod->AddChild(child, range.first, range.second);
        }
        scene->GetRootNode()->AddChild(lod);
    }
    Combine();
    ExpectSamePicture("far");
    EXPECT_GT(CountPixels(m_window.Window().LastFrame(), CColor(40, 230, 40), 0), 0u) << "the far child";
    m_pass->GetCamera()->LookAt({0, -3.5f, 1.2f}, {0, 0, 1.2f}, {0, 0, 1});
    ExpectSamePicture("near");
    EXPECT_GT(CountPixels(m_window.Window().LastFrame(), CColor(230, 40, 40), 0), 0u) << "the near child";
}

TEST_F(GLRenderCombine, LitBoxesSharingOneCubeDrawThePixelsOfPlainOnes)
{
    m_plain = new CScene;
    m_combined = new CScene;
    m_plainNodes = BuildLitBoxes(*m_plain);
    m_combinedNodes = BuildLitBoxes(*m_combined);
    Combine();
    std::vector<CRenderCmbPackage*> packages;
    CSingleton<CRenderCmbGlobalManage>::GetInstance()
        .FindRenderCmbManage(m_combined.get())
        ->GetAllRenderCmbPackages(packages);
    EXPECT_EQ(packages.size(), 3u) << "one package per state set";
    const CFrame plain = PlainFrame();
    ASSERT_LT(CountPixels(plain, c_clear, 0), std::size_t(plain.width) * plain.height * 4 / 5);
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(*m_combined), [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0, "lit"));
    EditBoxes(m_plainNodes);
    EditBoxes(m_combinedNodes);
    const CFrame edited = PlainFrame();
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(*m_combined), [&](unsigned x, unsigned y) { return edited.Pixel(x, y); }, 0,
        "lit, moved and hidden"));
}

class GLRenderCombineMixed : public GLRenderCombine, public ::testing::WithParamInterface<bool>
{ };

TEST_P(GLRenderCombineMixed, AMixedSceneLooksTheSameDrawnByPackage)
{
    m_plain->SetAmbient(CColor(70, 70, 80, 255));
    m_combined->SetAmbient(CColor(70, 70, 80, 255));
    for (CScene* scene : {m_plain.get(), m_combined.get()}) {
        CLight* sun = scene->CreateLight(L"sun");
        sun->SetType(CLight::LT_DIRECTIONAL);
        sun->SetDirection(CVec3<float>(0.5f, 0.8f, -1.0f));
        sun->SetDiffuse(CColor(235, 230, 215, 255));
        AddMixedRows(*scene);
    }
    Combine(GetParam());
    CRenderCmbManage* manager = CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(m_combined.get());
    ASSERT_NE(manager, nullptr);
    ExpectSamePicture("mixed");
    m_pass->SetScene(m_combined.get());
    EXPECT_EQ(DrawHostFrame(m_window, m_chain, *m_pass), 7u)
        << "three packages (boxes, meshes, compressed meshes), two LOD and two batch nodes";
    const CGroupNode* holder = manager->GetRenderCmbTree()->GetPackageNode();
    ASSERT_NE(holder, nullptr);
    std::vector<CRenderCmbPackage*> packages;
    manager->GetAllRenderCmbPackages(packages);
    EXPECT_EQ(packages.size(), 3u);
    EXPECT_EQ(holder->NumChildren(), packages.size());

    // Looking at the lower right corner only.
    m_pass->GetCamera()->LookAt({1.2f, -1.2f, -1.8f}, {1.2f, 0.0f, -1.8f}, {0, 0, 1});
    ExpectSamePicture("corner");
    EditBoxes(m_plainNodes);
    EditBoxes(m_combinedNodes);
    ExpectSamePicture("corner, moved and hidden");
}

INSTANTIATE_TEST_SUITE_P(CompressedForms, GLRenderCombineMixed, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Spread" : "Compact");
                         });

/// A lit compressed cube and two reference renderables of it, each node turned and placed
/// apart, lit by one sun.
std::vector<CVisualNode*> BuildCompressedReferences(CScene& scene)
{
    const CRefPtr<CStateSet> lit = new CStateSet;
    lit->SetLightingEnabled(true);
    lit->SetDepthTestEnabled(true);
    lit->SetMaterial(CColor(200, 150, 90, 255));
    CMultiIndexRenderable* mesh = MakeCompressedCube(lit.get());
    std::vector<CVisualNode*> nodes;
    for (int i = 0; i < 3; ++i) {
        auto* node = new CVisualNode;
        node->AddRenderable(i == 0 ? static_cast<CRenderable*>(mesh) : new CRefRenderable(mesh));
        node->SetTransform(CMatrix4<float>::MakeScale({4.5f + 0.5f * float(i), 4.5f, 5.0f}) *
                           CMatrix4<float>::MakeRotation({0, 0, 1}, 0.4f * float(i)) *
                           CMatrix4<float>::MakeTranslation({-1.2f + 1.2f * float(i), 0.0f, 0.3f * float(i)}));
        scene.AttachObject(node);
        nodes.push_back(node);
    }
    CLight* sun = scene.CreateLight(L"sun");
    sun->SetType(CLight::LT_DIRECTIONAL);
    sun->SetDirection(CVec3<float>(0.5f, 0.8f, -1.0f));
    sun->SetDiffuse(CColor(235, 230, 215, 255));
    scene.SetAmbient(CColor(70, 70, 80, 255));
    return nodes;
}

class GLRenderCombineReferences : public GLRenderCombine, public ::testing::WithParamInterface<bool>
{ };

TEST_P(GLRenderCombineReferences, ReferencesOfACompressedMeshLookTheSameCombined)
{
    m_plain = new CScene;
    m_combined = new CScene;
    m_plainNodes = BuildCompressedReferences(*m_plain);
    m_combinedNodes = BuildCompressedReferences(*m_combined);
    Combine(GetParam());
    ExpectSamePicture("references");
    m_pass->SetScene(m_combined.get());
    // The compact form expands its members' own lists: the references are drawn apart.
    EXPECT_EQ(DrawHostFrame(m_window, m_chain, *m_pass), GetParam() ? 1u : 3u);
    for (const std::vector<CVisualNode*>* nodes : {&m_plainNodes, &m_combinedNodes})
        (*nodes)[2]->SetPosition({0.9f, -0.3f, -0.5f});
    ExpectSamePicture("references, one moved");
}

INSTANTIATE_TEST_SUITE_P(CompressedForms, GLRenderCombineReferences, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Spread" : "Compact");
                         });

} // namespace
} // namespace kbe::test
