// PCF shadows over the OpenGL backend: the shadow map read back, chosen depth maps through
// the receivers' compare, and a caster over a plane lit by a directional light.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestCameras.h"
#include "Support/TestEffects.h"

#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GShadowTechManager.h>
#include <Brannick/GShadowTechniquePCF.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GVisualNode.h>
#include <BrannickGL/GLObjectNames.h>

#include <GL/glext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// Renders a small scene, a plane with a caster above it under one directional light, and compares
// pixels or shadow-map texels with values worked out on the CPU. The fixture builds the scene
// without shadows; a test turns them on through Shadow(), draws with Frame(), and can then read or
// overwrite the depth map with raw GL calls. The order matters: a frame has to be drawn before the
// map is touched, because a dirty light redraws the map over anything written to it. Strength 0 or
// the frame before shadows serves as the lit reference.
constexpr unsigned int c_mapSize = 1024;
const CColor c_grey(200, 200, 200, 255);

class GLShadow : public GLBackendTest
{
protected:
    GLShadow()
    {
        m_main = AddOutputScenePass(m_chain);
        // The eye is 10 units from the plane with a view angle of 60 degrees, so the picture spans
        // 10 * tan(30°) = 5.77 units to each side at z = 0. The pixel tables and the CPU
        // projections below rest on these numbers; moving the camera invalidates them.
        m_camera =
            MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 1, 1, 100, std::numbers::pi / 3, 1);
        m_main->SetCamera(m_camera.get());
        m_main->SetClearColor(CColor::Black);
        CScene* scene = m_chain.GetDefaultScene();
        // With no ambient light a fully shadowed pixel is exactly black, which the chosen-map test
        // compares for equality.
        scene->SetAmbient(CColor(0, 0, 0, 255));
        // The plane z = 0 and a caster two units wide at z = 1, left of the middle.
        AddQuad(-4, 4, -4, 4, 0);
        // At 9 units from the eye the caster covers columns 17 to 28 or so, while its shadow
        // begins near column 29, so the camera sees the shadow beside the caster and not hidden
        // behind it.
        AddQuad(-2.5f, -0.5f, -1, 1, 1);
        m_light = scene->CreateLight(L"sun");
        m_light->SetType(CLight::LT_DIRECTIONAL);
        m_light->SetDirection({2, 0, -1}); // the shadow falls 2 units to the right: x in -0.5 .. 1.5
        m_light->SetDiffuse(CColor(255, 255, 255, 255));
    }
    // The effect manager is a process-wide singleton, so a scheme left active here would carry
    // over into the tests that follow.
    ~GLShadow() override { CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME); }

    // Adds an axis-aligned rectangle facing +z, towards the camera, as a node of its own in the
    // default scene. Corners run counter-clockwise from (x0, y0), and the two triangles share the
    // diagonal from corner 0 to corner 2.
    void AddQuad(float x0, float x1, float y0, float y1, float z)
    {
        // Effects are fetched by name, so the counter gives every quad its own:
        // shadow_gl_material1 for the plane, shadow_gl_material2 for the caster.
        CEffect* effect = m_effects.Get(L"shadow_gl_material" + std::to_wstring(++m_materials));
        CStateSet* states = effect->CreateTechnique()->CreateStateSet();
        states->SetDiffuse(c_grey);
        states->SetLightingEnabled(true);
        // Without the depth test the caster would hide the plane only if it happened to be drawn
        // last.
        states->SetDepthTestEnabled(true);
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
        renderable->SetData({0, 1, 2, 0, 2, 3}, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}},
                            std::vector<CVec3<float>>(4, {0, 0, 1}), {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetEffect(effect);
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
    }

    // Switches the light to shadow type 1 and looks up the technique kept for it. The result is
    // null if that technique is not the PCF one, so callers assert on it before use.
    CShadowTechniquePCF* Shadow()
    {
        m_light->SetShadowType(1);
        return dynamic_cast<CShadowTechniquePCF*>(m_chain.GetShadowTechManager()->GetShadowTechnique(m_light));
    }

    CFrame Frame()
    {
        DrawHostFrame(m_window, m_chain, *m_main);
        return m_window.Window().LastFrame();
    }

    // Reads level 0 as floats, row after row, with texel (col, row) at row * 1024 + col. The
    // buffer is sized for the 1024 × 1024 map; GL rejects the read if the level needs more bytes
    // than that.
    std::vector<float> MapDepths(CShadowTechniquePCF& shadow)
    {
        std::vector<float> depths(std::size_t(c_mapSize) * c_mapSize);
        const CRawGL gl(m_window.Device());
        glGetTextureImage(GetGLName(shadow.GetShadowMapTarget()->GetTexture()), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                          GLsizei(depths.size() * sizeof(float)), depths.data());
        return depths;
    }
    // Overwrites the size × size block at the map's origin. The vector must hold at least size *
    // size values, and size has to match the map's resolution for the whole map to be replaced.
    // The values last until the light becomes dirty and the map is drawn again.
    void WriteMapDepths(CShadowTechniquePCF& shadow, const std::vector<float>& depths, GLsizei size = c_mapSize)
    {
        const CRawGL gl(m_window.Device());
        glTextureSubImage2D(GetGLName(shadow.GetShadowMapTarget()->GetTexture()), 0, 0, 0, size, size,
                            GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    }

    // Declared ahead of the chain, which takes its device on construction; members are destroyed
    // in reverse, so the device also outlives the chain.
    CGLTestDevice m_window;
    CProcessEffects m_effects;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_main = nullptr;
    CRefPtr<CCamera> m_camera;
    CLight* m_light = nullptr;
    int m_materials = 0;
};

/// Pixels of the 64 × 64 picture: plane in the shadow, plane in the light, the caster.
const struct
{
    // Column c sees plane x = ((c + 0.5) / 32 - 1) * 5.77: column 34 gives 0.45, inside the
    // shadow's -0.5 .. 1.5, and column 48 gives 2.98, beyond it.
    unsigned int x, y;
} c_shadowed[] = {{34, 32}, {37, 32}, {34, 29}, {37, 35}}, c_lit[] = {{48, 32}, {34, 48}, {34, 16}, {20, 48}, {10, 32}},
  c_caster[] = {{22, 32}, {26, 30}};

// Largest difference over red, green and blue; alpha is left out. (80, 82, 79) against (80, 80,
// 80) gives 2.
int Distance(const CColor& a, const CColor& b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Rounds to the nearest value and keeps alpha, so 200 at 0.4 becomes 80. The factor must stay
// within 0 .. 1, since a larger product would not fit the eight-bit channel.
CColor Scaled(const CColor& c, float factor)
{
    const auto s = [factor](std::uint8_t v) { return std::uint8_t(std::lround(float(v) * factor)); };
    return CColor(s(c.r), s(c.g), s(c.b), c.a);
}

TEST_F(GLShadow, TheMapHoldsTheCastersDepthFromTheLightCamera)
{
    CShadowTechniquePCF* shadow = Shadow();
    ASSERT_NE(shadow, nullptr);
    Frame();
    EXPECT_FALSE(m_light->IsShadowDirty());
    const std::vector<float> depths = MapDepths(*shadow);

    // A point of the caster and one of the plane beside it, projected by the light camera.
    const CCamera* camera = shadow->GetLightCamera();
    const CMatrix4f viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    // The plane point lies outside the caster's shadow, so the nearest surface to the light there
    // is the plane itself and the map should hold the plane's own depth.
    for (const CVec3<float>& point : {CVec3<float>(-1.5f, 0.2f, 1), CVec3<float>(3, -2, 0)}) {
        const CVec4<float> clip = viewProjection.Transform(CVec4<float>(point.x, point.y, point.z, 1));
        // Clip coordinates run from -1 to 1 and the map's coordinates and depths from 0 to 1,
        // hence the shift and halving on all three axes.
        const float x = (clip.x / clip.w + 1) / 2, y = (clip.y / clip.w + 1) / 2, z = (clip.z / clip.w + 1) / 2;
        ASSERT_GT(x, 0.0f);
        ASSERT_LT(x, 1.0f);
        // The row is truncated before it is multiplied by the width; otherwise its fraction would
        // leak into the column. For x = 0.25 and y = 0.5 this is 512 * 1024 + 256 = 524544.
        const std::size_t texel = std::size_t(y * c_mapSize) * c_mapSize + std::size_t(x * c_mapSize);
        EXPECT_NEAR(depths[texel], z, 2e-3f) << point.x << ", " << point.y << ", " << point.z;
        // 1.0 is the depth of an empty texel, so anything below it shows that a surface was drawn
        // here.
        EXPECT_LT(depths[texel], 1.0f);
    }
    EXPECT_EQ(depths[0], 1.0f) << "the corners lie off the scene's outline";
}

TEST_F(GLShadow, BothReceiverProgramsCompileAndLink)
{
    CShadowTechniquePCF* shadow = Shadow();
    ASSERT_NE(shadow, nullptr);
    Frame();
    for (CShaderProgram* program :
         {shadow->GetReceiverHandler()->GetPlainProgram(), shadow->GetReceiverHandler()->GetNormalMapProgram()}) {
        ASSERT_NE(program, nullptr);
        // Loaded explicitly, because the scene has no normal-mapped material to bring the second
        // program into use.
        program->Load();
        const CShaderError& error = program->GetShaderError();
        // The streamed part runs only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(error.GetCompileErrors().empty()) << error.GetCompileErrors().front();
        EXPECT_TRUE(error.GetLinkErrors().empty()) << error.GetLinkErrors().front();
        for (const CShader* stage : {program->GetVertexShader(), program->GetFragmentShader()})
            EXPECT_TRUE(stage->GetShaderError().GetCompileErrors().empty())
                << stage->GetShaderError().GetCompileErrors().front();
    }
    // With clip planes and volumes defined the stages take their other branches.
    shadow->SetClipVolumeParameters(2, 1);
    CShaderProgram* plain = shadow->GetReceiverHandler()->GetPlainProgram();
    for (CShader* stage : {plain->GetVertexShader(), plain->GetFragmentShader()}) {
        // Both stages are compiled again with the new defines before the program is linked from
        // them below.
        stage->Load();
        EXPECT_TRUE(stage->GetShaderError().GetCompileErrors().empty())
            << stage->GetShaderError().GetCompileErrors().front();
    }
    plain->Load();
    EXPECT_TRUE(plain->GetShaderError().GetLinkErrors().empty()) << plain->GetShaderError().GetLinkErrors().front();
}

TEST_F(GLShadow, ChosenMapsThroughTheCompare)
{
    CShadowTechniquePCF* shadow = Shadow();
    ASSERT_NE(shadow, nullptr);
    // Full strength and no ambient light leave a shadowed pixel at exactly zero, which makes each
    // case a yes-or-no answer.
    shadow->SetShadowStrength(1.0f);
    const CFrame drawn = Frame();
    ASSERT_FALSE(m_light->IsShadowDirty());

    // The light is not dirty: the depth pass keeps whatever the map holds.
    const std::vector<float> real = MapDepths(*shadow);
    const struct
    {
        const char* what;
        float left, right; // depth of the map's left and right halves
        // In the last case 0.999 differs from the empty value and so goes through the depth
        // compare, but the plane lies nearer to the light than that and stays lit.
        bool leftShadowed, rightShadowed;
    } cases[] = {
        {"nothing drawn", 1.0f, 1.0f, false, false},
        {"everything in front", 0.0f, 0.0f, true, true},
        {"just below 1 is still a caster", 0.0f, 0.999f, true, false},
    };
    // Two plane pixels far left and far right, and the half of the map each reads.
    const CCamera* camera = shadow->GetLightCamera();
    const CMatrix4f viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    const struct
    {
        unsigned int x, y;
    } pixels[] = {{12, 50}, {52, 50}};
    // True where the pixel reads the map's left half. This is computed from the light camera, not
    // assumed from the screen side, as the camera's orientation decides which way x runs in the
    // map.
    bool halves[2];
    for (int i = 0; i < 2; ++i) {
        const float half = 10.0f * std::tan(std::numbers::pi_v<float> / 6);
        const CVec4<float> world(((float(pixels[i].x) + 0.5f) / 32 - 1) * half,
                                 ((float(pixels[i].y) + 0.5f) / 32 - 1) * half, 0, 1);
        const CVec4<float> clip = viewProjection.Transform(world);
        halves[i] = clip.x / clip.w < -0.05f;
        // 0.05 in clip units is about 25 texels from the middle column, which leaves the filter
        // room before it would mix both halves.
        ASSERT_GT(std::fabs(clip.x / clip.w), 0.05f) << "well away from the split";
    }
    ASSERT_NE(halves[0], halves[1]);
    for (const auto& c : cases) {
        std::vector<float> depths(real.size());
        // The remainder is the texel's column: 511 still belongs to the left half, 512 to the
        // right.
        for (std::size_t i = 0; i < depths.size(); ++i)
            depths[i] = i % c_mapSize < c_mapSize / 2 ? c.left : c.right;
        WriteMapDepths(*shadow, depths);
        const CFrame frame = Frame();
        for (int i = 0; i < 2; ++i) {
            const CColor colour = frame.Pixel(pixels[i].x, pixels[i].y);
            const bool expected = halves[i] ? c.leftShadowed : c.rightShadowed;
            // Guards the comparison below: the pixel is bright with the real map, so black can
            // come only from the depths written here.
            EXPECT_GT(drawn.Pixel(pixels[i].x, pixels[i].y).r, 50) << "lit plane in the drawn frame";
            EXPECT_EQ(colour == CColor(0, 0, 0, 255), expected) << c.what << " pixel " << i << " " << int(colour.r);
        }
    }

    // Back to the drawn map once the light moves again.
    m_light->SetShadowDirty(true);
    // A dirty light has its map redrawn, which replaces the written depths and must restore the
    // first picture byte for byte.
    EXPECT_EQ(Frame().rgba, drawn.rgba);
}

// A coarse map of 3 × 3-texel blocks, alternately in front of everything and empty: the
// receivers' 25 Poisson taps of 9-texel boxes, emulated on the CPU for chosen pixels of the
// plane, give each pixel its fraction of light.
TEST_F(GLShadow, BoxAndPoissonFiltersAtChosenPixels)
{
    constexpr int n = 32;
    CShadowTechniquePCF* shadow = Shadow();
    ASSERT_NE(shadow, nullptr);
    shadow->SetResolution({n, n});
    shadow->SetShadowStrength(1.0f);
    // Lets the map be drawn at its new size first; the written pattern would otherwise be lost to
    // that drawing.
    Frame();
    std::vector<float> depths(std::size_t(n) * n);
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
            depths[std::size_t(row) * n + col] = (col / 3 + row / 3) % 2 == 0 ? 0.0f : 1.0f;
    WriteMapDepths(*shadow, depths, n);
    const CFrame shadowed = Frame();
    shadow->SetShadowStrength(0.0f);
    const CFrame lit = Frame();

    // The offsets come from the receivers' own uniform as 25 interleaved x, y pairs, so the CPU
    // takes its taps at the same places as the shader.
    const float* poisson = static_cast<const float*>(shadow->GetReceiverHandler()->GetPoissonUniform()->GetData());
    const CCamera* camera = shadow->GetLightCamera();
    const CMatrix4f viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    // Nearest-texel lookup in which everything outside the map counts as empty. floor matters
    // here: u = -0.01 gives column -1 and reads 1.0, where plain truncation would give column 0.
    const auto mapDepth = [&](float u, float v) {
        const int col = int(std::floor(u * n)), row = int(std::floor(v * n));
        return col < 0 || row < 0 || col >= n || row >= n ? 1.0f : depths[std::size_t(row) * n + col];
    };
    // The plane faces +z and the light comes from (-2, 0, 1): the slope-scaled bias is clamped.
    const float theta = 1.0f / std::sqrt(5.0f);
    // theta is the cosine between normal and light, 0.447, whose angle has a tangent of 2; 0.01 *
    // 2 = 0.02 is then cut to 0.01.
    const float bias = std::clamp(0.01f * std::tan(std::acos(theta)), 0.001f, 0.01f);
    const float half = 10.0f * std::tan(std::numbers::pi_v<float> / 6);
    int partial = 0;
    for (const unsigned int y : {12u, 52u})
        for (unsigned int x = 10; x <= 52; x += 2) {
            // Picture rows count downwards and world y upwards, so y is mirrored: row 12 lands at
            // 3.52, row 52 at -3.70, both clear of the caster.
            const CVec4<float> world(((float(x) + 0.5f) / 32 - 1) * half, (1 - (float(y) + 0.5f) / 32) * half, 0, 1);
            const CVec4<float> clip = viewProjection.Transform(world);
            const float u = (clip.x / clip.w + 1) / 2, v = (clip.y / clip.w + 1) / 2, z = (clip.z / clip.w + 1) / 2;
            float factor = 0;
            for (int i = 0; i < 25; ++i) {
                float sum = 0;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                        sum += mapDepth(u + (2 * poisson[2 * i] + float(dx)) / n,
                                        v + (2 * poisson[2 * i + 1] + float(dy)) / n);
                const float mean = sum / 9;
                // Depths are averaged before the compare, so a tap is either fully lit or fully
                // shadowed. With four of nine texels at 0 the mean is 0.556, and a plane depth of
                // 0.6 passes 0.566 and counts as shadowed. A mean of exactly 1 means an empty box
                // and stays lit.
                factor += mean == 1.0f ? 0.0f : (z >= mean + bias ? 1.0f : 0.0f);
            }
            factor /= 25;
            partial += factor > 0 && factor < 1;
            const CColor full = lit.Pixel(x, y);
            ASSERT_GT(full.r, 50) << x << ", " << y;
            // A tap on a texel edge may fall either way: two taps of slack.
            EXPECT_NEAR(shadowed.Pixel(x, y).r, float(full.r) * (1 - factor), float(full.r) * 2 / 25 + 1)
                << x << ", " << y << " with " << factor * 25 << " of 25 taps in the shadow";
        }
    // 44 pixels are sampled; a filter that gave plain on or off answers would leave this count at
    // zero.
    EXPECT_GT(partial, 10) << "the filters soften the block edges";
}

TEST_F(GLShadow, ShadowsDarkenByTheirStrengthAtTheDefaultFrameBudget)
{
    m_chain.SetMinFramePerSecond(6); // the budget hosts usually set

    // Taken before Shadow() turns shadows on, as the reference for both the strength-0 picture and
    // the one after shadows are switched off again.
    const CFrame plain = Frame();
    CShadowTechniquePCF* shadow = Shadow();
    ASSERT_NE(shadow, nullptr);
    // The first frame already shows the shadow: the map is drawn before the main pass.
    shadow->SetShadowStrength(0.6f);
    const CFrame shadowed = Frame();
    const CFrame again = Frame(); // the map is kept from the first frame
    EXPECT_EQ(again.rgba, shadowed.rgba);
    shadow->SetShadowStrength(0.0f);
    const CFrame unshadowed = Frame();

    for (const auto& p : c_lit) {
        EXPECT_EQ(shadowed.Pixel(p.x, p.y), unshadowed.Pixel(p.x, p.y)) << p.x << ", " << p.y;
        // Up to two steps are allowed because the shadow receivers light the plane in their own
        // program, where rounding may differ.
        EXPECT_LE(Distance(unshadowed.Pixel(p.x, p.y), plain.Pixel(p.x, p.y)), 2) << "as lit without shadows";
        EXPECT_GT(unshadowed.Pixel(p.x, p.y).r, 50);
    }
    // The caster is in the shadow map too, so this also checks that it does not shadow itself.
    for (const auto& p : c_caster)
        EXPECT_EQ(shadowed.Pixel(p.x, p.y), unshadowed.Pixel(p.x, p.y)) << p.x << ", " << p.y;
    for (const auto& p : c_shadowed) {
        const CColor lit = unshadowed.Pixel(p.x, p.y);
        EXPECT_GT(lit.r, 50);
        // Strength 0.6 leaves 1 - 0.6 = 0.4 of the light: a lit value of 100 must drop to 40, give
        // or take one.
        EXPECT_LE(Distance(shadowed.Pixel(p.x, p.y), Scaled(lit, 0.4f)), 1)
            << p.x << ", " << p.y << ": " << int(shadowed.Pixel(p.x, p.y).r) << " against " << int(lit.r);
    }

    // No shadow once the light stops casting one.
    m_light->SetShadowType(0);
    EXPECT_EQ(Frame().rgba, plain.rgba);
}

} // namespace
} // namespace kbe::test
