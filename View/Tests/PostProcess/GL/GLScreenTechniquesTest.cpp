// The outline, FXAA and colour-grading techniques over the OpenGL backend: flat, unlit scenes
// drawn through each technique, their pixels read back and compared with what the CPU
// computes.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestEffects.h"

#include <Brannick/GCamera.h>
#include <Brannick/GClipBoundaryTechnique.h>
#include <Brannick/GColorGradingTechnique.h>
#include <Brannick/GEffect.h>
#include <Brannick/GFXAATechnique.h>
#include <Brannick/GOutLineTechnique.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

constexpr unsigned int c_size = 64;
const CColor c_clear(20, 40, 60, 255);

/// One unlit, flat-coloured mesh: its triangles, corners and normals.
struct CMesh
{
    std::vector<unsigned int> indices;
    std::vector<CVec3<float>> positions;
    std::vector<CVec3<float>> normals;
};

/// A square of the x-z plane at depth y, facing the camera (-y).
CMesh Square(float minX, float minZ, float maxX, float maxZ, float y = 0)
{
    return {{0, 1, 2, 0, 2, 3},
            {{minX, y, minZ}, {maxX, y, minZ}, {maxX, y, maxZ}, {minX, y, maxZ}},
            std::vector<CVec3<float>>(4, {0, -1, 0})};
}

/// A triangle of the x-z plane at depth y, facing the camera.
CMesh Triangle(const CVec3<float>& a, const CVec3<float>& b, const CVec3<float>& c)
{
    return {{0, 1, 2}, {a, b, c}, std::vector<CVec3<float>>(3, {0, -1, 0})};
}

/// A cube of half size 1 about the origin, turned 45° about z: two faces show, meeting at a
/// vertical crease in the middle of the picture.
CMesh TurnedCube()
{
    const std::array<std::array<CVec3<float>, 3>, 6> faces = {{
        // normal, u, v with u × v = normal, so that the corners run counter-clockwise outside
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
        {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
        {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
    }};
    const CMatrix4f turn = CMatrix4f::MakeRotation(CVec3<float>(0, 0, 1), std::numbers::pi_v<float> / 4);
    CMesh mesh;
    for (const auto& [n, u, v] : faces) {
        const auto base = static_cast<unsigned int>(mesh.positions.size());
        for (const auto& [su, sv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            mesh.positions.push_back(turn.TransformPoint(n + u * float(su) + v * float(sv)));
            mesh.normals.push_back(turn.TransformVector(n));
        }
        for (unsigned int i : {0u, 1u, 2u, 0u, 2u, 3u})
            mesh.indices.push_back(base + i);
    }
    return mesh;
}

class GLScreenTechniques : public GLBackendTest
{
protected:
    GLScreenTechniques()
    {
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"kbe_main_window"));
        m_main = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        m_main->SetAsOutputPass(true);
        m_main->SetClearColor(c_clear);
        m_main->SetCamera(m_camera.get());
    }
    ~GLScreenTechniques() override
    {
        CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME);
    }

    /// The mesh, unlit in the diffuse colour of its material effect (which the G-buffer
    /// sees too), under a node of the scene.
    CVisualNode* Add(const CMesh& mesh, const CColor& colour)
    {
        CEffect* effect = m_effects.Get(L"screen_gl_material" + std::to_wstring(++m_materials));
        CStateSet* states = effect->CreateTechnique()->CreateStateSet();
        states->SetDiffuse(colour);
        states->SetLightingEnabled(false);
        states->SetDepthTestEnabled(true);
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
        renderable->SetData(mesh.indices, mesh.positions, mesh.normals, {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetEffect(effect);
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
        return node;
    }

    /// Draws the frames as the host does and answers the last picture.
    const CFrame& Draw(int frames = 2)
    {
        for (int i = 0; i < frames; ++i)
            DrawHostFrame(m_window, m_chain, *m_main);
        return m_window.Window().LastFrame();
    }

    CPostProcessManager& Manager() { return *m_chain.GetPostProcessTechManager(); }

    CGLTestDevice m_window;
    CProcessEffects m_effects;
    CRenderPassChain m_chain{&m_window.Device()};
    CRefPtr<CCamera> m_camera = FrontCamera();
    CRenderScenePass* m_main = nullptr;
    int m_materials = 0;
};

bool Near(const CColor& a, const CColor& b, int tolerance)
{
    return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
        std::abs(int(a.b) - int(b.b)) <= tolerance;
}

// ---- Colour grading ----------------------------------------------------------------------------

/// The grading formula of the shader on one channel value in [0, 1], per pixel.
CColor Graded(const CColor& colour, float brightness, float contrast, float saturation)
{
    float c[3] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
    for (float& value : c)
        value = (value + brightness - 0.5f) * contrast + 0.5f;
    const float luma = c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f;
    std::uint8_t out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = std::uint8_t(std::lround(std::clamp(luma + (c[i] - luma) * saturation, 0.0f, 1.0f) * 255.0f));
    return CColor(out[0], out[1], out[2]);
}

TEST_F(GLScreenTechniques, ColourGradingMatchesTheFormulaAndIsTheIdentityAtZeroOneOne)
{
    const CColor left(200, 60, 30), right(40, 160, 90);
    Add(Square(-3, -3, 0, 3), left);
    Add(Square(0, -3, 3, 3), right);
    const CFrame plain = Draw(1);
    ASSERT_TRUE(Near(plain.Pixel(16, 32), left, 0));
    ASSERT_TRUE(Near(plain.Pixel(48, 32), right, 0));

    CColorGradingTechnique* grading = Manager().CreateOrGetColorGradingTechnique();
    struct Case
    {
        float brightness, contrast, saturation;
    };
    for (const Case& c :
         {Case{0.12f, 1.2f, 1.5f}, Case{0.0f, 1.0f, 1.0f}, Case{-0.1f, 0.7f, 0.0f}, Case{0.05f, 1.6f, 2.0f}}) {
        SCOPED_TRACE(testing::Message() << c.brightness << ", " << c.contrast << ", " << c.saturation);
        grading->SetBrightness(c.brightness);
        grading->SetContrast(c.contrast);
        grading->SetSaturation(c.saturation);
        const CFrame& frame = Draw(1);
        EXPECT_TRUE(MatchesPicture(
            frame,
            [&](unsigned int x, unsigned int y) {
                return Graded(plain.Pixel(x, y), c.brightness, c.contrast, c.saturation);
            },
            1, "grading"));
    }
    // Gone, the picture is the plain one again.
    Manager().DestroyColorGradingTechnique();
    EXPECT_TRUE(MatchesPicture(
        Draw(1), [&](unsigned int x, unsigned int y) { return plain.Pixel(x, y); }, 0, "plain"));
}

// Each chain grades with its own values and reads its own picture; releasing one leaves the
// other drawing as before.
TEST_F(GLScreenTechniques, TwoChainsGradeTheirOwnPictures)
{
    const CColor colour(120, 80, 200);
    Add(Square(-3, -3, 3, 3), colour);
    CGLTestDevice otherWindow;
    CRenderPassChain other(&otherWindow.Device());
    other.SetOutputTarget(other.CreateRenderWindow(L"kbe_main_window"));
    CRenderScenePass* otherMain = other.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    otherMain->SetAsOutputPass(true);
    otherMain->SetClearColor(CColor(200, 200, 20));
    otherMain->SetCamera(m_camera.get());

    Manager().CreateOrGetColorGradingTechnique()->SetSaturation(0.0f);
    other.GetPostProcessTechManager()->CreateOrGetColorGradingTechnique()->SetBrightness(-0.2f);
    const auto drawOther = [&] {
        DrawHostFrame(otherWindow, other, *otherMain);
        return otherWindow.Window().LastFrame();
    };
    const CColor first = Graded(colour, 0.12f, 1.2f, 0.0f);
    const CColor second = Graded(CColor(200, 200, 20), -0.2f, 1.2f, 1.5f);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(IsFilledWith(Draw(1), first, 1, "first"));
        EXPECT_TRUE(IsFilledWith(drawOther(), second, 1, "second"));
    }
    Manager().DestroyColorGradingTechnique();
    EXPECT_TRUE(IsFilledWith(Draw(1), colour, 0, "first plain"));
    EXPECT_TRUE(IsFilledWith(drawOther(), second, 1, "second after the first's release"));
}

// ---- FXAA --------------------------------------------------------------------------------------

TEST_F(GLScreenTechniques, TheLumaPassPutsRec601LumaInAlpha)
{
    const std::vector<CColor> colours = {CColor(255, 255, 255), CColor(255, 0, 0), CColor(0, 255, 0),
                                         CColor(30, 90, 200)};
    for (std::size_t i = 0; i < colours.size(); ++i)
        Add(Square(-3 + 1.5f * float(i), -3, -1.5f + 1.5f * float(i), 3), colours[i]);
    Manager().CreateOrGetFXAATechnique();
    Draw(1);
    auto* target = dynamic_cast<CTextureTarget*>(m_chain.GetRenderTarget(L"kbe_computerLuma_target"));
    ASSERT_NE(target, nullptr);
    const std::vector<std::uint8_t> texels = ReadBackPixels(*target->GetTexture());
    ASSERT_EQ(texels.size(), std::size_t(c_size) * c_size * 4);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // The middle of the i-th band; rows run from the bottom, as blue, green, red, alpha.
        const unsigned int x = 4 + 16 * unsigned(i), y = 32;
        const std::uint8_t* bgra = &texels[(std::size_t(y) * c_size + x) * 4];
        const CColor& c = colours[i];
        SCOPED_TRACE(testing::Message() << "band " << i);
        EXPECT_EQ(CColor(bgra[2], bgra[1], bgra[0]), c);
        const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
        EXPECT_NEAR(bgra[3], luma, 1.0);
    }
}

// A hard diagonal edge: pixels away from it keep their colour to the bit; along it some take
// values between the two sides.
TEST_F(GLScreenTechniques, FXAALeavesFlatAreasAndBlendsAHardDiagonalEdge)
{
    const CColor white(255, 255, 255), black(0, 0, 0);
    m_main->SetClearColor(black);
    Add(Triangle({-4, 0, -4}, {4, 0, -4}, {-4, 0, 3}), white);
    const CFrame plain = Draw(1);
    ASSERT_GT(CountPixels(plain, white, 0), 1000u);

    Manager().CreateOrGetFXAATechnique();
    const CFrame& smoothed = Draw(1);
    std::size_t between = 0, changedFlat = 0;
    for (unsigned int y = 0; y < c_size; ++y)
        for (unsigned int x = 0; x < c_size; ++x) {
            bool flat = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const unsigned int nx = std::clamp<int>(int(x) + dx, 0, c_size - 1);
                    const unsigned int ny = std::clamp<int>(int(y) + dy, 0, c_size - 1);
                    flat = flat && plain.Pixel(nx, ny) == plain.Pixel(x, y);
                }
            const CColor c = smoothed.Pixel(x, y);
            if (flat && !(c == plain.Pixel(x, y)))
                ++changedFlat;
            if (c.r > 10 && c.r < 245)
                ++between;
        }
    EXPECT_EQ(changedFlat, 0u);
    EXPECT_GT(between, 20u);

    // Without the technique the chain draws the aliased picture again.
    Manager().DestroyFXAATechnique();
    EXPECT_TRUE(MatchesPicture(
        Draw(1), [&](unsigned int x, unsigned int y) { return plain.Pixel(x, y); }, 0, "plain"));
}

// ---- Outline -----------------------------------------------------------------------------------

/// The runs of pixel classes along a row or column, neighbours of one class folded into one.
/// Pixels of none of the classes are left out, at most `unknown` of them: the scene's own
/// edge pixels, which a multisampled scene target blends with the background.
std::string Runs(const CFrame& frame, bool row, unsigned int line, const std::vector<std::pair<char, CColor>>& classes,
                 int unknown = 0)
{
    std::string runs;
    for (unsigned int i = 0; i < c_size; ++i) {
        const CColor c = row ? frame.Pixel(i, line) : frame.Pixel(line, i);
        char name = '?';
        for (const auto& [n, colour] : classes)
            if (Near(c, colour, 2))
                name = n;
        if (name == '?' && unknown-- > 0)
            continue;
        if (runs.empty() || runs.back() != name)
            runs += name;
    }
    return runs;
}

class GLOutLine : public GLScreenTechniques
{
protected:
    void AddCube() { m_cube = Add(TurnedCube(), c_cube); }

    COutLineTechnique* Create(COutLineTechnique::EnSELECT_OUTLINE_MODE mode)
    {
        COutLineTechnique* outLine = Manager().CreateOrGetOutLineTechnique(m_camera.get(), mode);
        outLine->SetOutLineColor(c_line);
        outLine->SetModelFaceColor(c_face);
        outLine->SetBackGroundColor(c_background);
        outLine->SetWireFrameColor(c_wire);
        return outLine;
    }

    const CColor c_cube{230, 120, 40};
    const CColor c_line{0, 0, 0};
    const CColor c_face{250, 30, 200, 0};
    const CColor c_background{30, 250, 90, 0};
    const CColor c_wire{255, 255, 0};
    CVisualNode* m_cube = nullptr;
};

// Across the middle row: background, the left silhouette, the left face, the crease, the
// right face, the right silhouette, background; down the left face: background, top edge,
// face, bottom edge, background.
TEST_F(GLOutLine, OutlineOnlyDrawsEdgesFacesAndBackgroundInTheirColours)
{
    AddCube();
    Create(COutLineTechnique::SOM_OUTLINE_ONLY);
    const CFrame& frame = Draw();
    const std::vector<std::pair<char, CColor>> classes = {{'b', c_background}, {'o', c_line}, {'f', c_face}};
    EXPECT_EQ(Runs(frame, true, 32, classes), "bofofob");
    EXPECT_EQ(Runs(frame, false, 24, classes), "bofob");
    EXPECT_EQ(CountPixels(frame, c_cube, 2), 0u) << "the scene pass draws nothing";
}

TEST_F(GLOutLine, OutlineOverTheSceneKeepsTheSceneInsideAndAround)
{
    AddCube();
    Create(COutLineTechnique::SOM_OUTLINE_OVER_SCENE);
    const CFrame& frame = Draw();
    const std::vector<std::pair<char, CColor>> classes = {{'b', c_clear}, {'o', c_line}, {'f', c_cube}};
    EXPECT_EQ(Runs(frame, true, 32, classes, 2), "bofofob");
    EXPECT_EQ(Runs(frame, false, 24, classes, 2), "bofob");
}

// The wire-frame copies draw the triangles' edges in the wire colour over the cube; nothing of
// that colour lies outside the cube, and switching back gives the outline picture again.
TEST_F(GLOutLine, WireFrameDrawsTheCopiesEdgesInTheWireColour)
{
    AddCube();
    m_cube->SetOutLineEnable(true);
    COutLineTechnique* outLine = Create(COutLineTechnique::SOM_WIRE_FRAME);
    const CFrame& frame = Draw();
    const std::vector<std::pair<char, CColor>> classes = {{'b', c_clear}, {'w', c_wire}, {'c', c_cube}};
    const std::string row = Runs(frame, true, 32, classes);
    EXPECT_EQ(row.front(), 'b');
    EXPECT_EQ(row.back(), 'b');
    EXPECT_NE(row.find('w'), std::string::npos) << row;
    EXPECT_NE(row.find('c'), std::string::npos) << row;
    EXPECT_GT(CountPixels(frame, c_wire, 2), 40u);
    for (unsigned int y = 0; y < c_size; ++y)
        for (unsigned int x : {0u, 1u, 2u, 61u, 62u, 63u})
            EXPECT_TRUE(Near(frame.Pixel(x, y), c_clear, 0)) << x << "," << y;

    outLine->SwitchMode(COutLineTechnique::SOM_OUTLINE_ONLY);
    const std::vector<std::pair<char, CColor>> outlineClasses = {{'b', c_background}, {'o', c_line}, {'f', c_face}};
    EXPECT_EQ(Runs(Draw(), true, 32, outlineClasses), "bofofob");
}

// ---- Clip boundary -------------------------------------------------------------------------

class GLClipBoundary : public GLScreenTechniques
{
protected:
    GLClipBoundary() { Add(TurnedCube(), c_cube); }

    /// A horizontal square through the cube at height 0, unlit, outside the scene; its node
    /// lifts it by `lift`.
    CRefPtr<CSceneNode> Plane(float lift)
    {
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
        renderable->SetData({0, 1, 2, 0, 2, 3}, {{-3, -4, 0}, {3, -4, 0}, {3, 4, 0}, {-3, 4, 0}},
                            std::vector<CVec3<float>>(4, {0, 0, 1}), {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CVisualNode> node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetTransform(CMatrix4f::MakeTranslation({0, 0, lift}));
        return node;
    }

    /// Checks the picture against the plain one: only boundary-coloured pixels differ, each
    /// cube column between 20 and 44 has one or more of them between the rows, none lies
    /// elsewhere. Answers how many there are.
    int CheckLine(const CFrame& frame, const CFrame& plain, const CColor& boundary, unsigned int top,
                  unsigned int bottom)
    {
        int count = 0;
        for (unsigned int x = 0; x < c_size; ++x) {
            int inColumn = 0;
            for (unsigned int y = 0; y < c_size; ++y) {
                const CColor pixel = frame.Pixel(x, y);
                if (Near(pixel, plain.Pixel(x, y), 0))
                    continue;
                EXPECT_TRUE(Near(pixel, boundary, 1)) << x << ", " << y;
                EXPECT_TRUE(y >= top && y <= bottom && x >= 15 && x <= 49) << x << ", " << y;
                ++inColumn;
            }
            if (x >= 20 && x <= 44) {
                EXPECT_GE(inColumn, 1) << x;
            }
            count += inColumn;
        }
        return count;
    }

    static inline const CColor c_cube = CColor(180, 90, 40);
};

TEST_F(GLClipBoundary, APlaneThroughABoxDrawsItsCutInTheBoundaryColour)
{
    const CFrame plain = Draw();
    // Geometry at height 0 lifted by its node to 0.3: the cut lies above the middle row, from
    // about row 27 at the crease to row 29 at the cube's sides.
    CClipBoundaryTechnique* clip = Manager().CreateOrGetClipBoundaryTechnique(m_camera.get(), {Plane(0.3f)});
    EXPECT_GT(CheckLine(Draw(), plain, CColor::Blue, 25, 31), 0);

    clip->SetBoundaryColor(CColor(255, 255, 0));
    EXPECT_GT(CheckLine(Draw(), plain, CColor(255, 255, 0), 25, 31), 0);

    // Released, the picture is the plain one, and a second technique on a plane below the
    // middle draws only its own cut.
    Manager().DestroyClipBoundaryTechnique();
    EXPECT_TRUE(MatchesPicture(
        Draw(), [&](unsigned int x, unsigned int y) { return plain.Pixel(x, y); }, 0, "gone"));
    Manager().CreateOrGetClipBoundaryTechnique(m_camera.get(), {Plane(-0.3f)});
    EXPECT_GT(CheckLine(Draw(), plain, CColor::Blue, 33, 39), 0);
    Manager().DestroyClipBoundaryTechnique();
}

TEST_F(GLClipBoundary, AnEmptyPlaneListChangesNothing)
{
    const CFrame plain = Draw();
    Manager().CreateOrGetClipBoundaryTechnique(m_camera.get(), {});
    EXPECT_TRUE(MatchesPicture(
        Draw(), [&](unsigned int x, unsigned int y) { return plain.Pixel(x, y); }, 0, "empty"));
    Manager().DestroyClipBoundaryTechnique();
}

} // namespace
} // namespace kbe::test
