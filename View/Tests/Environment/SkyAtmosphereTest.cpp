// The sky atmosphere over the recording backend: the ranges its setters keep, the uniforms
// they write, the quad's projection for a part of the screen, the aspect ratio and view it
// takes from the scene camera, its ground, and its program's language.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSkyAtmosphere.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

namespace kbe {
namespace {

// The tests change a CSkyAtmosphere through its setters and compare both the getter and the bytes
// stored in the uniforms of its first renderable's state set. Setter values are read back
// directly, while what depends on the scene camera, its ratio and orientation, is read after Frame
// has put the sky into a queue with that camera. ValueOf copies the bytes out of a uniform, so T
// has to match the uniform's type and size. Since the resources path and the render system are
// shared by the process, tests that change them build a sky of their own.
template <class T>
T ValueOf(const CShaderUniform& uniform)
{
    T value{};
    std::memcpy(&value, uniform.GetData(), sizeof value);
    return value;
}

class SkyAtmosphere : public ::testing::Test
{
protected:
    const CStateSet& States() const { return *m_sky->GetSkyRenderableArray().at(0)->GetStateSet(); }
    const CShaderUniform& Uniform(const char* name, CShader::EnShaderType stage = CShader::ST_FRAGMENT) const
    {
        // A missing name throws from at() and fails the test. The fragment stage is the default;
        // camera matrices and the aspect ratio have to be asked for in the vertex stage.
        return *States().GetUniforms(stage).at(name);
    }
    void Frame(CCamera& camera)
    {
        // The queue lives for this call only; what remains of the frame is what the sky wrote into
        // its uniforms.
        CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);
        m_sky->AddToRenderPool(pool.get(), &camera);
    }

    // Declared first, so the backend exists before the sky is made and outlives it.
    test::CTestBackend m_backend;
    CRefPtr<CSkyAtmosphere> m_sky = new CSkyAtmosphere();
};

TEST_F(SkyAtmosphere, SettersKeepTheirRanges)
{
    // Each row is one call on the same sky, and accepted values stay for the rows after it. The
    // name is that of the uniform which mirrors the property.
    const struct
    {
        const char* name;
        std::function<void(float)> set;
        std::function<float()> get;
        float value;
        bool accepted;
    } table[] = {
        {"G", [&](float v) { m_sky->SetMieG(v); }, [&] { return m_sky->GetMieG(); }, 0.0f, false},
        {"G", [&](float v) { m_sky->SetMieG(v); }, [&] { return m_sky->GetMieG(); }, -1.0f, false},
        {"G", [&](float v) { m_sky->SetMieG(v); }, [&] { return m_sky->GetMieG(); }, -0.5f, true},
        // The float nearest 0.2 lies just above the double bound; the one nearest 0.01 below.
        {"Kr", [&](float v) { m_sky->SetKRayleigh(v); }, [&] { return m_sky->GetKRayleigh(); }, 0.2f, false},
        {"Kr", [&](float v) { m_sky->SetKRayleigh(v); }, [&] { return m_sky->GetKRayleigh(); }, 0.1f, true},
        {"Km", [&](float v) { m_sky->SetKMie(v); }, [&] { return m_sky->GetKMie(); }, 0.01f, true},
        {"Km", [&](float v) { m_sky->SetKMie(v); }, [&] { return m_sky->GetKMie(); }, -0.001f, false},
        {"Gamma", [&](float v) { m_sky->SetGamma(v); }, [&] { return m_sky->GetGamma(); }, 0.5f, false},
        {"Gamma", [&](float v) { m_sky->SetGamma(v); }, [&] { return m_sky->GetGamma(); }, 1.0f, true},
        {"Gamma", [&](float v) { m_sky->SetGamma(v); }, [&] { return m_sky->GetGamma(); }, 4.0f, true},
        {"cloudCover", [&](float v) { m_sky->SetCloudCover(v); }, [&] { return m_sky->GetCloudCover(); }, 1.5f, false},
        {"cloudCover", [&](float v) { m_sky->SetCloudCover(v); }, [&] { return m_sky->GetCloudCover(); }, 0.8f, true},
        {"cloudSharpness", [&](float v) { m_sky->SetCloudSharpness(v); }, [&] { return m_sky->GetCloudSharpness(); },
         0.00005f, false},
        {"cloudSharpness", [&](float v) { m_sky->SetCloudSharpness(v); }, [&] { return m_sky->GetCloudSharpness(); },
         0.05f, true},
        {"noiseScale", [&](float v) { m_sky->SetNoiseScale(v); }, [&] { return m_sky->GetNoiseScale(); }, 33.0f, false},
        {"noiseScaleMultiplier", [&](float v) { m_sky->SetNoiseScaleMultiplier(v); },
         [&] { return m_sky->GetNoiseScaleMultiplier(); }, 9.0f, false},
        {"noiseWeight", [&](float v) { m_sky->SetNoiseWeight(v); }, [&] { return m_sky->GetNoiseWeight(); }, 1.1f,
         false},
        {"noiseWeight", [&](float v) { m_sky->SetNoiseWeight(v); }, [&] { return m_sky->GetNoiseWeight(); }, 0.3f,
         true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.name << " " << row.value);
        const float before = row.get();
        row.set(row.value);
        // A refused value leaves the previous one and is not clamped. For G, 0 and -1 both keep
        // the value from before, then -0.5 is taken.
        EXPECT_EQ(row.get(), row.accepted ? row.value : before);
        // Checked for refused rows too, so getter and uniform cannot drift apart.
        EXPECT_EQ(ValueOf<float>(Uniform(row.name)), row.get());
    }

    // Zero also leaves 8, where clamping to the nearest accepted count would have given 1.
    for (int octaves : {0, 9}) {
        m_sky->SetNoiseNumIteration(octaves);
        EXPECT_EQ(m_sky->GetNoiseNumIteration(), 8) << octaves;
    }
    m_sky->SetNoiseNumIteration(1);
    EXPECT_EQ(ValueOf<int>(Uniform("noiseNumIteration")), 1);

    // The pair is taken or refused as a whole: 0.05 is too fast in x, and the acceptable 0 in y is
    // not taken over either, as y still reads 0.003.
    m_sky->SetCloudSpeed({0.05f, 0});
    EXPECT_EQ(m_sky->GetCloudSpeed(), CVec2<float>(0, 0.003f));
    m_sky->SetCloudSpeed({0.01f, 0.02f});
    EXPECT_EQ(m_sky->GetCloudSpeed(), CVec2<float>(0.01f, 0.02f));

    // Started only here, so the refusals above do not enter the counts.
    test::CLogCapture log;
    // Unlike the other setters this one only warns: 150 is logged as outside the range and still
    // stored and written.
    m_sky->SetSunEnergy(150.0f);
    EXPECT_EQ(log.Count(L"The reasonable range of parameters is [0, 100]!", LL_INVALID_ARGUMENT), 1);
    EXPECT_EQ(m_sky->GetSunEnergy(), 150.0f) << "used all the same";
    EXPECT_EQ(ValueOf<float>(Uniform("ESun")), 150.0f);
    m_sky->SetSunEnergy(40.0f);
    // The count stays at one, so 40 was accepted without a message.
    EXPECT_EQ(log.Entries().size(), 1u);

    // The values left by the table are replaced, in the uniforms as well: noiseWeight goes from
    // 0.3 to 0.65. The cloud speed becomes (0, 0), not the (0, 0.003) read from the sky earlier.
    m_sky->ResetSetting();
    EXPECT_EQ(m_sky->GetMieG(), -0.95f);
    EXPECT_EQ(m_sky->GetSunEnergy(), 15.0f);
    EXPECT_EQ(m_sky->GetCloudCover(), 0.5f);
    EXPECT_EQ(m_sky->GetNoiseNumIteration(), 8);
    EXPECT_EQ(m_sky->GetCloudSpeed(), CVec2<float>(0, 0));
    EXPECT_EQ(ValueOf<float>(Uniform("noiseWeight")), 0.65f);
    EXPECT_FALSE(m_sky->GetGroundTextureEnable()) << "a plain ground after the reset";
}

TEST_F(SkyAtmosphere, TheUniformsAreSplitBetweenTheStages)
{
    // The counts are exact, so adding or removing a uniform in either stage means changing them
    // here.
    EXPECT_EQ(States().GetUniforms(CShader::ST_VERTEX).size(), 4u);
    EXPECT_EQ(States().GetUniforms(CShader::ST_FRAGMENT).size(), 18u);
    for (const char* name : {"view_matrix_inverse", "view_matrix", "proj_matrix", "aspectRatio"})
        EXPECT_EQ(States().GetUniforms(CShader::ST_VERTEX).count(name), 1u) << name;
    ASSERT_NE(States().GetShaderProgram(), nullptr);
    EXPECT_EQ(States().GetShaderProgram()->GetName(), L"mySky");
    EXPECT_EQ(ValueOf<CVec3<float>>(Uniform("lightColor")), CVec3<float>(0.65f, 0.57f, 0.475f));
    EXPECT_EQ(ValueOf<float>(Uniform("Kr")), 0.0025f);
    EXPECT_NE(ValueOf<int>(Uniform("cloudEffectEnable")), 0);
    // Through the quad view, +y is screen right and +z screen up: the corners of the screen.
    const CMatrix4<float> view = ValueOf<CMatrix4<float>>(Uniform("view_matrix", CShader::ST_VERTEX));
    const CMatrix4<float> projection = ValueOf<CMatrix4<float>>(Uniform("proj_matrix", CShader::ST_VERTEX));
    // Vectors multiply from the left, so the view is applied first and the projection second. The
    // point one to the left and one up has to land on (-1, 1).
    const CVec3<float> topLeft = (view * projection).TransformPoint(CVec3<float>(0, -1, 1));
    EXPECT_NEAR(topLeft.x, -1.0f, 1e-6f);
    EXPECT_NEAR(topLeft.y, 1.0f, 1e-6f);
}

TEST_F(SkyAtmosphere, APartOfTheScreenIsStretchedOverTheViewport)
{
    CRefPtr<CCamera> camera = new CCamera();
    camera->SetAspectRatio(1.5f);
    Frame(*camera);
    EXPECT_EQ(ValueOf<float>(Uniform("aspectRatio", CShader::ST_VERTEX)), 1.5f) << "the scene camera's";

    // The part is given in fractions of the screen and stored in the range -1 to 1 by 2 * v - 1: 0
    // to 0.5 becomes -1 to 0, and 0 to 1 becomes -1 to 1.
    m_sky->SetFrustumPara(true, 0, 0.5f, 0, 1);
    const float* stored = m_sky->GetFrustumPara();
    EXPECT_EQ(std::vector<float>(stored, stored + 4), (std::vector<float>{-1, 0, -1, 1}));
    m_sky->SetAspectRatio(3.0f);
    Frame(*camera);
    // The left half is stretched to the full width by x' = 2 * x + 1: -1 stays -1 and 0 becomes 1.
    // The 2 is the first entry and the offset of 1 starts the last row.
    EXPECT_EQ(ValueOf<CMatrix4<float>>(Uniform("proj_matrix", CShader::ST_VERTEX)),
              CMatrix4<float>(2, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0, 1, 0, -2, 1));
    EXPECT_EQ(ValueOf<float>(Uniform("aspectRatio", CShader::ST_VERTEX)), 3.0f)
        << "its own ratio while a part is drawn";

    // Switching the part off brings back the scale of 1 without an offset, and the camera's ratio
    // replaces the 3 set above.
    m_sky->SetFrustumPara(false, 0, 1, 0, 1);
    camera->SetAspectRatio(0.5f);
    Frame(*camera);
    EXPECT_EQ(ValueOf<float>(Uniform("aspectRatio", CShader::ST_VERTEX)), 0.5f) << "a ratio below 1 too";
    EXPECT_EQ(ValueOf<CMatrix4<float>>(Uniform("proj_matrix", CShader::ST_VERTEX)),
              CMatrix4<float>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0, 0, 0, -2, 1));
}

TEST_F(SkyAtmosphere, RaysAreTurnedByTheSceneCamerasOrientation)
{
    CRefPtr<CCamera> camera = new CCamera();
    // The eye and the target differ by (1, 0, 0), so the camera looks along +x with +z up. The eye
    // is away from the origin, but the 3 by 3 matrix carries only the rotation.
    camera->LookAt(CVec3<float>(3, 4, 5), CVec3<float>(4, 4, 5), CVec3<float>(0, 0, 1));
    Frame(*camera);
    const CMatrix3<float> inverse = ValueOf<CMatrix3<float>>(Uniform("view_matrix_inverse", CShader::ST_VERTEX));
    // The view's forward (0, 0, -1) is the camera's direction in the world, +x.
    const CVec3<float> forward = inverse.Transform(CVec3<float>(0, 0, -1));
    EXPECT_NEAR(forward.x, 1.0f, 1e-6f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-6f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-6f);
    // The view's up (0, 1, 0) must become the world's +z, which also catches a camera that is
    // rolled.
    const CVec3<float> up = inverse.Transform(CVec3<float>(0, 1, 0));
    EXPECT_NEAR(up.z, 1.0f, 1e-6f);
}

TEST_F(SkyAtmosphere, TheGroundIsTheGrassUntilAColourIsSet)
{
    EXPECT_TRUE(m_sky->GetGroundTextureEnable());
    ASSERT_EQ(States().GetTextureStates().size(), 1u);
    EXPECT_NE(States().GetTextureState(0)->GetTexture()->GetName().find(L"1grass_texture_seamless_3.jpg"),
              std::wstring::npos);
    EXPECT_EQ(ValueOf<int>(Uniform("pureColorGroundEnabled")), 0);
    // Setting a colour is enough to switch the texture off; no separate call is needed.
    m_sky->SetGroundColor({0.1f, 0.2f, 0.3f});
    EXPECT_FALSE(m_sky->GetGroundTextureEnable());
    EXPECT_NE(ValueOf<int>(Uniform("pureColorGroundEnabled")), 0);
    EXPECT_EQ(ValueOf<CVec3<float>>(Uniform("groundColor")), CVec3<float>(0.1f, 0.2f, 0.3f));

    test::CLogCapture log;
    // The plain colour stays in use when loading fails, and the failure is reported once with its
    // path.
    m_sky->SetGroundTexture(L"/nowhere/ground.jpg");
    EXPECT_FALSE(m_sky->GetGroundTextureEnable()) << "a texture that cannot be loaded changes nothing";
    EXPECT_EQ(log.Count(L"CSkyAtmosphere - the ground texture #/nowhere/ground.jpg# cannot be loaded.", LL_REPORT), 1);
    // A texture that does load switches the textured ground on again and takes over the existing
    // unit instead of adding a second.
    m_sky->SetGroundTexture(CBrannickHelper::GetResourcesPath() + L"Sky/skybox_down.png");
    EXPECT_TRUE(m_sky->GetGroundTextureEnable());
    EXPECT_EQ(States().GetTextureStates().size(), 1u) << "the same unit";
}

TEST_F(SkyAtmosphere, WithoutItsGrassTheGroundIsDrawnInItsColour)
{
    // The constructor loads the grass, so the path has to be changed before the sky is made. The
    // fixture's own sky was already built with the real path, and the old value is restored before
    // the checks.
    const std::wstring resources = CBrannickHelper::ms_strResourcesPath;
    CBrannickHelper::ms_strResourcesPath = L"/nowhere/";
    test::CLogCapture log;
    CRefPtr<CSkyAtmosphere> sky = new CSkyAtmosphere();
    CBrannickHelper::ms_strResourcesPath = resources;
    EXPECT_FALSE(sky->GetGroundTextureEnable());
    const CStateSet* states = sky->GetSkyRenderableArray()[0]->GetStateSet();
    EXPECT_TRUE(states->GetTextureStates().empty());
    EXPECT_NE(ValueOf<int>(*states->GetUniforms(CShader::ST_FRAGMENT).at("pureColorGroundEnabled")), 0);
    // Only the missing grass is logged, once.
    EXPECT_EQ(log.Entries().size(), 1u);
}

TEST_F(SkyAtmosphere, TheSunIsTheSkySpheresOnLightDir)
{
    // Not of unit length on purpose: the sky normalizes it to about (0, 0.707, -0.707).
    m_sky->SetSunDirection({0, 3, -3});
    const CVec3<float> unit = CVec3<float>(0, 1, -1).Normalized();
    EXPECT_NEAR(m_sky->GetSunDirection().Distance(unit), 0.0f, 1e-7f);
    EXPECT_EQ(ValueOf<CVec3<float>>(Uniform("lightDir")), m_sky->GetSunDirection());
    // The light falls at 45 degrees, as y and -z are equal, which is pi / 4; its horizontal part
    // points along +y, a quarter turn from +x, which is pi / 2.
    EXPECT_FLOAT_EQ(m_sky->GetSunVerticalAngle(), std::numbers::pi_v<float> / 4);
    EXPECT_FLOAT_EQ(m_sky->GetSunHorizontalAngle(), std::numbers::pi_v<float> / 2);
    // Turning to pi keeps the vertical angle, so the horizontal length of 0.707 moves from +y to
    // -x.
    m_sky->SetSunHorizontalAngle(std::numbers::pi_v<float>);
    const CVec3<float> turned = ValueOf<CVec3<float>>(Uniform("lightDir"));
    EXPECT_NEAR(turned.y, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.x, -unit.y, 1e-6f);
    EXPECT_TRUE(m_sky->IsRenderedBySunLight() == false) << "made without the viewport's flag here";
}

// The test makes its own backends because the render system has to be chosen before the sky is
// built.
TEST(SkyAtmosphereLanguage, TheHeldProgramAndItsStagesAreGlslOnEveryRenderSystem)
{
    test::CTestBackend glsl(CRenderConfigManager::RS_OPENGL);
    // Selected: its own language is GLSL ES.
    test::CTestBackend angle(CRenderConfigManager::RS_ANGLE);
    CRefPtr<CSkyAtmosphere> sky = new CSkyAtmosphere();
    const CShaderProgram* program = sky->GetSkyRenderableArray()[0]->GetStateSet()->GetShaderProgram();
    ASSERT_NE(program, nullptr);
    CShaderProgramManager& programs = *CShaderProgramManager::GetInstance();
    // The lookup asks for the GLSL entry by name, and an equal pointer shows that the sky holds
    // this one and not an entry in the selected system's language.
    EXPECT_EQ(program, programs.GetOrCreate(L"mySky", SL_GLSL));
    EXPECT_EQ(program->GetVertexShader(),
              programs.GetOrCreateShader(L"kbe_atmosphere_vs", CShader::ST_VERTEX, SL_GLSL));
    EXPECT_EQ(program->GetFragmentShader(),
              programs.GetOrCreateShader(L"kbe_atmosphere_fs", CShader::ST_FRAGMENT, SL_GLSL));
    // The resolution is linked on the shader itself and follows the viewport, so it is not among
    // the four vertex uniforms the sky writes into its state set.
    EXPECT_EQ(program->GetVertexShader()->GetUniforms().at("resolution")->GetAutoLinkSourceType(),
              CShaderUniform::ALST_VIEWPORT_SIZE);
}

} // namespace
} // namespace kbe
