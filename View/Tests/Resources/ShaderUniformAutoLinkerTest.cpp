// The uniform auto-linker: every auto-link source's value for one small known context, the
// per-draw update (stages, source overrides, arrays), the large-coordinate rules, neutral
// values for missing context, and the state set and device calling it.

#include "Support/TestRenderables.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CSingleton.h>
#include <Orvell/CStopwatch.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

using U = CShaderUniform;

// The context of the value table, small enough to compute by hand:
// - camera at (0, -10, 0) looking along +y with +z up, aspect 0.5, field of view 1 rad,
//   near 2, far 50, and a projection given as a matrix;
// - model: scale x by 2, then move by (1, 2, 3);
// - light 0: a point light at (0, 0, 10); light 1: a directional light shining down;
// - fog, tone mapping, two scene clip planes, a material with one texture state, and a
//   200 x 100 viewport.
// In row-vector order the view matrix is the rotation (x, z, -y) and a move of -10 along z.
const CMatrix4f c_view(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, -10, 1);
// A view-space point at z = -2, the near distance, gets clip z = 2 - 2 = 0 and w = 2, so depth
// starts at 0 there. Clip w is the distance in front of the camera.
const CMatrix4f c_projection(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0);
// A point p becomes (2x + 1, y + 2, z + 3). The uneven scale is deliberate for the checks: it
// makes the normal matrices differ from plain rotations, with 0.5 in the x row.
const CMatrix4f c_model(2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1);
const CMatrix4f c_textureTransform = CMatrix4f::MakeTranslation({0.5f, 0.25f, 0.0f});
constexpr float c_half = 0.70710678f; // 1 / sqrt(2)

// The 16 floats in storage order, which is the order in which a linked matrix uniform is compared.
std::vector<float> Elements(const CMatrix4f& m)
{
    return std::vector<float>(std::begin(m.m), std::end(m.m));
}

/// A uniform's value as floats (integers and switches converted); empty without a value.
std::vector<float> Values(const CShaderUniform& uniform)
{
    // An empty result stands for a uniform that holds no data, which the tests use to tell "not
    // linked" from "linked to zero".
    if (!uniform.GetData())
        return {};
    // Sizes are in bytes and each element is taken as 4 bytes wide, whether float, integer or
    // switch.
    const std::size_t count = std::size_t(uniform.GetDataSize() / 4);
    std::vector<float> values(count);
    // Integers have to be read as integers first. Copying their bits straight into floats would
    // turn a 1 into about 1.4e-45, and the comparison with 1 would fail.
    if (uniform.GetDataType() == CShaderParameter::DT_INT || uniform.GetDataType() == CShaderParameter::DT_BOOL) {
        std::vector<std::int32_t> integers(count);
        std::memcpy(integers.data(), uniform.GetData(), count * 4);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = float(integers[i]);
    } else {
        std::memcpy(values.data(), uniform.GetData(), count * 4);
    }
    return values;
}

// The size check uses ASSERT, which leaves only this helper: it keeps the loop from reading past
// the shorter list, while the calling test carries on with its next statement.
void ExpectValues(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1e-5f)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Builds the whole known context and hands it to one linker. Tests then change a single part of
// it, so a number altered in SetUp has to be carried through the value table and the tests that
// rely on it.
class AutoLinker : public StateFixture
{
protected:
    void SetUp() override
    {
        // The source of the viewport rows: 200 x 100 and the reciprocals 1 / 200 = 0.005 and 1 /
        // 100 = 0.01.
        Device().SetViewport(0, 0, 200, 100);

        // After the three vectors come aspect 0.5, near 2, far 50, field of view 1 and an
        // orthographic window height of 1000. The narrow aspect makes the linker adjust the last
        // two: the height is reported as 1000 / 0.5 = 2000.
        m_camera->SetAllParamsf(CCamera::CT_PERSPECTIVE, {0, -10, 0}, {0, 1, 0}, {0, 0, 1}, 0.5f, 2.0f, 50.0f, 1.0f,
                                1000.0f);
        m_camera->Invalidate(true, true, false);
        // An explicit matrix keeps the expected products independent of how a camera turns aspect
        // and field of view into a projection.
        m_camera->SetProjectionMatrix(c_projection);

        m_scene->CreateLight(L"a");
        m_scene->CreateLight(L"b");
        // The light map's order decides which light is 0: configure them in that order.
        auto it = m_scene->GetLights().begin();
        CLight& point = *it->second;
        CLight& directional = *std::next(it)->second;
        point.SetPosition({0, 0, 10});
        // Colour channels are multiples of 51, because 51 / 255 is exactly 0.2. So 102, 153 and
        // 204 read as 0.4, 0.6 and 0.8 in the expected values.
        point.SetAmbient(CColor(51, 51, 51));
        point.SetDiffuse(CColor(204, 102, 51));
        point.SetSpecular(CColor(51, 51, 51));
        // Range 100, decay 1.5 and intensity 2 come back in that order as the last three floats of
        // the light's record in the point light array.
        point.SetRange(100);
        point.SetConstantAttenuation(1);
        point.SetLinearAttenuation(0.5f);
        point.SetQuadraticAttenuation(0.25f);
        point.SetSpotExponent(2);
        point.SetSpotInnerAngle(10);
        point.SetSpotOuterAngle(20);
        point.SetIntensity(2);
        point.SetDecay(1.5f);
        directional.SetType(CLight::LT_DIRECTIONAL);
        // The light shines down, but the linker reports the direction towards the light, so the
        // expected world direction is (0, 0, 1).
        directional.SetDirection({0, 0, -1});
        directional.SetDiffuse(CColor::White);
        directional.SetSpecular(CColor::White);
        directional.SetIntensity(0.5f);
        m_scene->SetAmbient(CColor(102, 102, 102));
        m_scene->SetFog(FOG_EXP2, CColor::Blue, 0.5f, 10, 100);
        m_scene->SetToneMappingType(TMT_REINHARD);
        m_scene->SetToneMappingExposure(1.5f);
        // Only indices 0 and 1 are filled, yet the linker counts six planes. The remaining four
        // read as zero planes in the clip plane array.
        m_scene->AddClipPlane(0, {1, 0, 0, -1});
        m_scene->AddClipPlane(1, {0, 1, 0, 2});

        // Four different channel values per product make a swapped factor visible. With the point
        // light, ambient gives 0.2 * (0.2, 0.4, 0.6) = (0.04, 0.08, 0.12).
        m_set->SetAmbient(CColor(51, 102, 153));
        m_set->SetDiffuse(CColor(204, 153, 102));
        m_set->SetSpecular(CColor::White);
        m_set->SetEmissive(CColor(51, 0, 0));
        m_set->SetShininess(32);
        m_set->SetAlphaTestFunction(FTF_GREATER);
        m_set->SetAlphaTestReferenceValue(0.5f);
        m_set->EnableClipPlaneFillFace(true);
        CTextureState* texture = m_set->CreateTextureState();
        texture->SetEnvironmentMode(CTextureState::EM_MODULATE);
        // The transform is passed by address. The constant has static storage, so the pointer
        // stays valid for the whole run.
        texture->SetUseTransform(&c_textureTransform);

        // The linker is not given the state set itself. Material, alpha test and texture values
        // reach it through the renderable.
        m_renderable->SetStateSet(m_set.get());
        m_renderable->SetWorld(c_model);
        m_renderable->SetHasTangent(true);
        m_renderable->SetInstanced(true);

        // The device, camera, scene, renderable and program are each set separately. The light
        // list and the pass chain are left alone here, and the lights come with the scene.
        m_linker->SetGraphicsDevice(&Device());
        m_linker->SetCurrentCamera(m_camera.get());
        m_linker->SetCurrentScene(m_scene.get());
        m_linker->SetCurrentRenderable(m_renderable.get());
        m_linker->SetCurrentShaderProgram(m_program.get());
    }

    // The large-coordinate registry is a singleton that outlives the fixture. Its switch, its
    // entries and its camera pointer must be reset here, while the camera and the renderable still
    // exist, or the next test would start with them.
    void TearDown() override
    {
        CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
        registry.EnableLargeCoordsFix(false);
        registry.SetCurrentCamera(nullptr);
        registry.clear();
    }

    CShader& VertexStage() { return *m_program->GetVertexShader(); }
    CShader& FragmentStage() { return *m_program->GetFragmentShader(); }
    // Counts along the light map, which is the order the linker uses for light indices. The index
    // must be below the number of lights, because stepping past the end of the map is undefined.
    CLight& LightAt(unsigned int i) { return *std::next(m_scene->GetLights().begin(), i)->second; }

    /// A uniform of the vertex stage filled by one update.
    std::vector<float> Linked(U::EnAutoLinkSourceType source, unsigned int index = 0)
    {
        // The update refreshes the whole current program, so uniforms that a test linked earlier
        // are recomputed along with the probe.
        CShaderUniform* uniform = VertexStage().AddAutoLinkUniform("probe", source, index);
        m_linker->UpdateAndSetUniforms();
        return Values(*uniform);
    }

    CRefPtr<CCamera> m_camera = new CCamera();
    CRefPtr<CScene> m_scene = new CScene();
    CRefPtr<CStateSet> m_set = new CStateSet();
    CRefPtr<CTestRenderable> m_renderable = new CTestRenderable();
    CRefPtr<CTestShaderProgram> m_program = Program(L"p");
    // Declared last, so it is released first, before the camera, scene, renderable and program it
    // was pointed at.
    CRefPtr<CShaderUniformAutoLinker> m_linker = new CShaderUniformAutoLinker();
};

// One row of the value table: a source, the light or plane index it is asked for, and the floats
// expected from Values.
struct SourceCase
{
    U::EnAutoLinkSourceType source;
    unsigned int index;
    // An empty list expects a uniform without data, as for the spot light array of a scene that
    // has no spot light.
    std::vector<float> expected;
};

// Links one uniform per row and runs a single update over all of them. Two values traced: the
// camera (0, -10, 0) in object space is ((0 - 1) / 2, -10 - 2, 0 - 3) = (-0.5, -12, -3), and the
// scene product's red is emissive plus scene ambient times material ambient, 0.2 + 0.4 * 0.2 =
// 0.28.
TEST_F(AutoLinker, EverySourceHasItsValueForTheKnownContext)
{
    // In numbers: tan(0.5) is 0.5463, divided by the aspect 0.5 it is 1.0926, whose arc tangent
    // 0.8296 is doubled.
    const float fov = 1.6592455f; // 2 atan(tan(0.5) / 0.5): widened for a view taller than wide
    // A directional light's position is its reversed direction (0, 0, 1), and a point light's
    // direction is its position. View-space positions include the camera's move, (0, 1, -10) for
    // light 1, while directions are only rotated, (0, 1, 0). The four-float form ends in 1 for the
    // point light and 0 for the directional one. The world half vector of light 1 is (0, 0, 1)
    // plus the direction back to the viewer (0, -1, 0), normalised.
    const std::vector<SourceCase> cases = {
        {U::ALST_VIEW_MATRIX, 0, Elements(c_view)},
        {U::ALST_PROJECT_MATRIX, 0, Elements(c_projection)},
        {U::ALST_VIEW_PROJECT_MATRIX, 0, {0.5f, 0, 0, 0, 0, 0, 1, 1, 0, 0.25f, 0, 0, 0, 0, 8, 10}},
        {U::ALST_MODEL_MATRIX, 0, Elements(c_model)},
        {U::ALST_MODEL_VIEW_MATRIX, 0, {2, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 1, 3, -12, 1}},
        {U::ALST_MODEL_VIEW_PROJECT_MATRIX, 0, {1, 0, 0, 0, 0, 0, 1, 1, 0, 0.25f, 0, 0, 0.5f, 0.75f, 10, 12}},
        {U::ALST_MODEL_VIEW_PROJECT_INVERSED_MATRIX,
         0,
         {1, 0, 0, 0, 0, 0, 4, 0, 0.25f, 6, 1.5f, -0.5f, -0.25f, -5, -1.5f, 0.5f}},
        {U::ALST_NORMAL_MATRIX, 0, {0.5f, 0, 0, 0, 0, -1, 0, 1, 0}},
        {U::ALST_TRANSPOSED_INVERSED_MODEL_MATRIX, 0, {0.5f, 0, 0, 0, 1, 0, 0, 0, 1}},
        {U::ALST_TRANSPOSED_INVERSED_VIEW_MATRIX, 0, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {U::ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX, 0, {0.5f, 0, 0, 0, 0, -1, 0, 1, 0}},
        {U::ALST_CAMERA_POSITION, 0, {0, -10, 0}},
        {U::ALST_CAMERA_POSITION_OBJECT_SPACE, 0, {-0.5f, -12, -3}},
        {U::ALST_CAMERA_DRIECTION, 0, {0, 1, 0}},
        {U::ALST_CAMERA_DRIECTION_OBJECT_SPACE, 0, {0, 1, 0}},
        {U::ALST_CAMERA_FIELD_OF_VIEW, 0, {fov}},
        {U::ALST_CAMERA_FAR_CULLING, 0, {50}},
        {U::ALST_CAMERA_NEAR_CULLING, 0, {2}},
        {U::ALST_CAMERA_ORTHOWINDOWHEIGHT, 0, {2000}},
        {U::ALST_CAMERA_ISORTHO, 0, {0}},
        {U::ALST_SCENE_AMBIENT, 0, {0.4f, 0.4f, 0.4f, 1}},
        {U::ALST_SCENE_PRODUCT_COLOR, 0, {0.28f, 0.16f, 0.24f, 2}},
        {U::ALST_ENABLE_LIGHT, 0, {1}},
        {U::ALST_LIGHT_COUNT, 0, {2}},
        {U::ALST_POINT_LIGHT_COUNT, 0, {1}},
        {U::ALST_SPOT_LIGHT_COUNT, 0, {0}},
        {U::ALST_DIRECTIONAL_LIGHT_COUNT, 0, {1}},
        {U::ALST_LIGHT_AMBIENT, 0, {0.2f, 0.2f, 0.2f, 1}},
        {U::ALST_LIGHT_DIFFUSE, 0, {0.8f, 0.4f, 0.2f, 1}},
        {U::ALST_LIGHT_DIFFUSE, 2, {0, 0, 0, 1}}, // beyond the last light: the blank light
        {U::ALST_LIGHT_SPECULAR, 0, {0.2f, 0.2f, 0.2f, 1}},
        {U::ALST_LIGHT_POSITION, 0, {0, 0, 10}},
        {U::ALST_LIGHT_POSITION_OBJECT_SPACE, 0, {-0.5f, -2, 7}},
        {U::ALST_LIGHT_POSITION_VIEW_SPACE, 0, {0, 10, -10}},
        {U::ALST_LIGHT_POSITION_VIEW_SPACE_ARRAY, 0, {0, 10, -10, 0, 1, -10}},
        {U::ALST_LIGHT_DIRECTION, 1, {0, 0, 1}},
        {U::ALST_LIGHT_DIRECTION_OBJECT_SPACE, 1, {0, 0, 1}},
        {U::ALST_LIGHT_DIRECTION_VIEW_SPACE, 1, {0, 1, 0}},
        {U::ALST_LIGHT_DIRECTION_VIEW_SPACE_ARRAY, 0, {0, 10, 0, 0, 1, 0}},
        {U::ALST_LIGHT_DIRECTION_ARRAY, 0, {0, 0, 10, 0, 0, 1}},
        {U::ALST_LIGHT_ASVECTOR4, 1, {0, 0, 1, 0}},
        {U::ALST_LIGHT_ASVECTOR4_OBJECT_SPACE, 0, {-0.5f, -2, 7, 1}},
        {U::ALST_LIGHT_ASVECTOR4_VIEW_SPACE, 1, {0, 1, 0, 0}},
        {U::ALST_LIGHT_ASVECTOR4_VIEW_SPACE_ARRAY, 0, {0, 10, -10, 1, 0, 1, 0, 0}},
        {U::ALST_LIGHT_ATTENUATIONS, 0, {1, 0.5f, 0.25f}},
        {U::ALST_LIGHT_RANGE, 0, {100}},
        {U::ALST_LIGHT_SPOT_EXPONENT, 0, {2}},
        {U::ALST_LIGHT_SPOT_INNER_ANGLE, 0, {10}},
        {U::ALST_LIGHT_SPOT_OUTER_ANGLE, 0, {20}},
        {U::ALST_LIGHT_HALF_VECTOR, 1, {0, -c_half, c_half}},
        {U::ALST_LIGHT_HALF_VECTOR, 2, {0, 0, 0}}, // the blank light answers a neutral vector
        {U::ALST_LIGHT_HALF_VECTOR_VIEW_SPACE, 1, {0, c_half, c_half}},
        {U::ALST_LIGHT_PRODUCT_AMBIENT, 0, {0.04f, 0.08f, 0.12f, 1}},
        {U::ALST_LIGHT_PRODUCT_DIFFUSE, 0, {0.64f, 0.24f, 0.08f, 1}},
        {U::ALST_LIGHT_PRODUCT_SPECULAR, 0, {0.2f, 0.2f, 0.2f, 1}},
        {U::ALST_LIGHT_PRODUCT_AMBIENT_ARRAY, 0, {0.04f, 0.08f, 0.12f, 1, 0, 0, 0, 1}},
        {U::ALST_LIGHT_PRODUCT_DIFFUSE_ARRAY, 0, {0.64f, 0.24f, 0.08f, 1, 0.8f, 0.6f, 0.4f, 1}},
        {U::ALST_LIGHT_PRODUCT_SPECULAR_ARRAY, 0, {0.2f, 0.2f, 0.2f, 1, 1, 1, 1, 1}},
        {U::ALST_LIGHT_DIFFUSE_ARRAY, 0, {0.8f, 0.4f, 0.2f, 1, 1, 1, 1, 1}},
        {U::ALST_LIGHT_INTENSITY_ARRAY, 0, {2, 0.5f}},
        {U::ALST_POINT_LIGHT_ARRAY, 0, {0, 10, -10, 0.8f, 0.4f, 0.2f, 100, 1.5f, 2}},
        {U::ALST_SPOT_LIGHT_ARRAY, 0, {}},
        {U::ALST_DIRECTIONAL_LIGHT_ARRAY, 0, {0, 1, 0, 1, 1, 1, 0.5f, 0, 0}},
        {U::ALST_FOG_MODE, 0, {2}},
        {U::ALST_FOG_COLOR, 0, {0, 0, 1, 1}},
        {U::ALST_FOG_START, 0, {10}},
        {U::ALST_FOG_END, 0, {100}},
        {U::ALST_FOG_DENSITY, 0, {0.5f}},
        {U::ALST_CLIP_PLANE_COUNT, 0, {6}},
        {U::ALST_CLIP_PLANE, 1, {0, 1, 0, 2}},
        {U::ALST_CLIP_PLANE_ARRAY, 0, {1, 0, 0, -1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {U::ALST_CLIP_PLANE_VOLUME_ARRAY, 0, {}},
        {U::ALST_ENABLE_CLIPALONGNORMALPOSITIVEDIRECTION, 0, {1}},
        {U::ALST_MATERIAL_AMBIENT, 0, {0.2f, 0.4f, 0.6f, 1}},
        {U::ALST_MATERIAL_DIFFUSE, 0, {0.8f, 0.6f, 0.4f, 1}},
        {U::ALST_MATERIAL_SPECULAR, 0, {1, 1, 1, 1}},
        {U::ALST_MATERIAL_SHININESS, 0, {32}},
        {U::ALST_MATERIAL_EMISSION, 0, {0.2f, 0, 0, 1}},
        {U::ALST_SCENE_TONEMAPPINGTYPE, 0, {2}},
        {U::ALST_SCENE_TONEMAPPINGEXPOSURE, 0, {1.5f}},
        {U::ALST_ENABLE_IBL, 0, {0}},
        {U::ALST_ENABLE_INSTANCED_GEOMETRY, 0, {1}},
        {U::ALST_VIEWPORT_SIZE, 0, {200, 100}},
        {U::ALST_VIEWPORT_SIZE_RECIPOCAL, 0, {0.005f, 0.01f}},
        {U::ALST_TEXTURE_COUNT, 0, {1}},
        {U::ALST_ENABLE_CLIPPLANEFILLFACE, 0, {1}},
        {U::ALST_ENABLE_CLIPVOLUME, 0, {1}},
        {U::ALST_ENBLE_ALPHATEST, 0, {1}},
        {U::ALST_ALPHA_REFERENCEVALUE, 0, {0.5f}},
        {U::ALST_TEXTURE_TRANSFORM_MATRIX, 0, Elements(c_textureTransform)},
        {U::ALST_TEXTURE_ENVIRONMENT_MODE, 0, {3}},
        {U::ALST_ENBLE_COLORARRAY_MODE, 0, {0}},
    };

    // All in one program, as a shader would hold them.
    std::vector<CShaderUniform*> uniforms;
    // The row number makes each name unique, so several rows may ask for the same source with
    // different indices.
    for (std::size_t row = 0; row < cases.size(); ++row)
        uniforms.push_back(
            VertexStage().AddAutoLinkUniform("u" + std::to_string(row), cases[row].source, cases[row].index));
    m_linker->UpdateAndSetUniforms();

    for (std::size_t row = 0; row < cases.size(); ++row) {
        // A failure inside ExpectValues is reported at the helper's own line. The trace adds which
        // row it belongs to.
        SCOPED_TRACE("row " + std::to_string(row) + ", source " + std::to_string(int(cases[row].source)) + ", index " +
                     std::to_string(cases[row].index));
        ExpectValues(Values(*uniforms[row]), cases[row].expected);
    }
    // The projection row expects the camera's matrix unchanged, so the values alone can't show
    // that the device was asked to convert it. The log does.
    EXPECT_GT(Log().Count("ConvertProjectionMatrix(1)"), 0) << "the projection is converted for programs";
}

// Replaces the process clock by one that moves only when the test moves it, so the elapsed time
// can be compared with a fixed step.
TEST_F(AutoLinker, ElapsedTimeCountsSecondsOnTheProcessClock)
{
    // Static because the clock function is a lambda without captures, which can't read an ordinary
    // local variable.
    static std::int64_t now = 0;
    // Starts from the real time, so that the clock doesn't jump backwards against a start time
    // taken earlier.
    now = CStopwatch::Now();
    CStopwatch::SetClock([] { return now; });
    const float before = m_linker->GetElaspedTime();
    // The clock counts microseconds: 2500000 ticks are the 2.5 seconds expected below.
    now += 2500000;
    const float after = m_linker->GetElaspedTime();
    // Time stands still between the direct call and this update, so the uniform must hold the same
    // value as the getter gave.
    const std::vector<float> linked = Linked(U::ALST_ELAPSED_TIME);
    // The clock is set through a static function and would stay frozen for later tests. It is put
    // back before the checks.
    CStopwatch::SetClock(nullptr);
    EXPECT_GE(before, 0.0f);
    EXPECT_NEAR(after - before, 2.5f, 1e-3f);
    ExpectValues(linked, {after});
}

TEST_F(AutoLinker, UpdateWritesOnlyTheCurrentProgramsUniformsThenAppliesEachStage)
{
    CShaderUniform* mvp = VertexStage().AddAutoLinkUniform("mvp", U::ALST_MODEL_VIEW_PROJECT_MATRIX);
    CShaderUniform* colour = FragmentStage().AddAutoLinkUniform("colour", U::ALST_LIGHT_DIFFUSE, 1);
    // An integer uniform with its own value, placed in a stage that also holds a linked one, to
    // show that the update tells the two apart.
    CRefPtr<CShaderUniform> own = new CShaderUniform("own", 7);
    FragmentStage().AddInternalUniform(own.get());
    const CRefPtr<CTestShaderProgram> other = Program(L"other");
    CShaderUniform* otherView = other->GetVertexShader()->AddAutoLinkUniform("view", U::ALST_VIEW_MATRIX);
    // Cleared after the set-up, so that the list compared below holds just the calls of the
    // update.
    ShaderLog().Clear();

    m_linker->UpdateAndSetUniforms();
    EXPECT_EQ(Values(*mvp).size(), 16u);
    ExpectValues(Values(*colour), {1, 1, 1, 1});
    // An internal uniform keeps the value its owner gave it.

    ExpectValues(Values(*own), {7});
    EXPECT_TRUE(Values(*otherView).empty()) << "the program that is not current is left alone";
    // Exact order matters: the vertex stage is applied before the fragment stage, and each of them
    // once.
    EXPECT_EQ(ShaderLog().Calls(),
              (std::vector<std::string>{"ApplyAutoLinkUniforms(p_vs)", "ApplyAutoLinkUniforms(p_fs)"}));

    // Values are recomputed on every update.
    LightAt(1).SetDiffuse(CColor::Red);
    // No setter of the linker is called after the light changed, so the new colour must come from
    // reading the light again.
    m_linker->UpdateAndSetUniforms();
    ExpectValues(Values(*colour), {1, 0, 0, 1});
}

// Stages are visited in the order vertex, fragment, and the first one that is not complete stops
// the update. What was done before it stays done.
TEST_F(AutoLinker, AMissingOrIncompleteStageEndsTheUpdateThere)
{
    CShaderUniform* vertex = VertexStage().AddAutoLinkUniform("v", U::ALST_FOG_START);
    CShaderUniform* fragment = FragmentStage().AddAutoLinkUniform("f", U::ALST_FOG_END);
    auto& fragmentStage = static_cast<CTestShader&>(FragmentStage());

    fragmentStage.SetCompileResult(false, "broken");
    fragmentStage.Touch();
    // The vertex stage has been filled and applied by the time the broken fragment stage is
    // reached, so its uniform holds 10 and the fragment's stays empty.
    ShaderLog().Clear();
    m_linker->UpdateAndSetUniforms();
    EXPECT_EQ(ShaderLog().Calls(), std::vector<std::string>{"ApplyAutoLinkUniforms(p_vs)"});
    ExpectValues(Values(*vertex), {10});
    EXPECT_TRUE(Values(*fragment).empty());

    // The reverse case, with a new program whose fragment stage is intact. It still gets no value,
    // because the walk ends at the vertex stage before it.
    const CRefPtr<CTestShaderProgram> program = Program(L"q");
    CShaderUniform* late = program->GetFragmentShader()->AddAutoLinkUniform("f", U::ALST_FOG_END);
    auto& brokenVertex = static_cast<CTestShader&>(*program->GetVertexShader());
    brokenVertex.SetCompileResult(false, "broken");
    brokenVertex.Touch();
    m_linker->SetCurrentShaderProgram(program.get());
    ShaderLog().Clear();
    m_linker->UpdateAndSetUniforms();
    EXPECT_TRUE(ShaderLog().Calls().empty()) << "an incomplete vertex stage: neither stage is visited";
    EXPECT_TRUE(Values(*late).empty());

    // Without a program the update does nothing and must not fail. The log is still empty from the
    // clear above.
    m_linker->SetCurrentShaderProgram(nullptr);
    m_linker->UpdateAndSetUniforms();
    EXPECT_TRUE(ShaderLog().Calls().empty());
}

// Puts uniforms with their own sources next to plain ones in the same stage. An override that was
// not undone would show in a plain uniform or in the linker's getters afterwards.
TEST_F(AutoLinker, SourceCameraSceneAndLightsServeOneUniformOnly)
{
    CRefPtr<CCamera> other = new CCamera();
    other->SetAllParamsf(CCamera::CT_PERSPECTIVE, {5, 6, 7}, {0, 1, 0}, {0, 0, 1}, 1.0f, 1.0f, 10.0f, 1.0f, 10.0f);
    other->Invalidate(true, true, false);
    CRefPtr<CScene> foggy = new CScene();
    foggy->SetFog(FOG_EXP, CColor::Red, 0.25f, 3, 4);
    // A source scene replaces the lights as well as the fog: the uniform that asks this scene for
    // light 0 must come out green.
    foggy->CreateLight(L"only")->SetDiffuse(CColor::Green);
    LightMap spare;
    CLight spareLight(nullptr, L"spare");
    spareLight.SetDiffuse(CColor::Blue);
    // The map holds the address of a local light, so both have to stay alive until the update has
    // run.
    spare.emplace(L"spare", &spareLight);

    // The map orders the uniforms: check each against the values of its own sources.
    CShaderUniform* ownCamera = VertexStage().AddAutoLinkUniform("a", U::ALST_CAMERA_POSITION);
    ownCamera->SetAutoLinkSourceCamera(other.get());
    CShaderUniform* ownScene = VertexStage().AddAutoLinkUniform("b", U::ALST_FOG_START);
    ownScene->SetAutoLinkSourceScene(foggy.get());
    CShaderUniform* ownSceneLight = VertexStage().AddAutoLinkUniform("c", U::ALST_LIGHT_DIFFUSE);
    ownSceneLight->SetAutoLinkSourceScene(foggy.get());
    CShaderUniform* ownLights = VertexStage().AddAutoLinkUniform("d", U::ALST_LIGHT_DIFFUSE);
    ownLights->SetAutoLinkSourceLights(&spare);
    CShaderUniform* shadowCamera = VertexStage().AddAutoLinkUniform("e", U::ALST_CAMERA_POSITION);
    // Asks for the light's camera although no pass chain is set, which is the fallback case.
    shadowCamera->SetAutoLinkLightAsSourceCamera(true);
    CShaderUniform* plainCamera = VertexStage().AddAutoLinkUniform("f", U::ALST_CAMERA_POSITION);
    CShaderUniform* plainFog = VertexStage().AddAutoLinkUniform("g", U::ALST_FOG_START);
    CShaderUniform* plainLight = VertexStage().AddAutoLinkUniform("h", U::ALST_LIGHT_COUNT);

    m_linker->UpdateAndSetUniforms();
    ExpectValues(Values(*ownCamera), {5, 6, 7});
    ExpectValues(Values(*ownScene), {3});
    ExpectValues(Values(*ownSceneLight), {0, 1, 0, 1});
    ExpectValues(Values(*ownLights), {0, 0, 1, 1});
    // Without a shadow pass: the current camera.

    ExpectValues(Values(*shadowCamera), {0, -10, 0});
    ExpectValues(Values(*plainCamera), {0, -10, 0});
    ExpectValues(Values(*plainFog), {10});
    // Two lights are the fixture's own. The foggy scene and the spare map hold one each, so a
    // leaked override would give 1.
    ExpectValues(Values(*plainLight), {2});
    // The linker's own camera, lights and fog are in place again once the update returns.
    EXPECT_EQ(m_linker->GetCurrentCamera(), m_camera.get());
    EXPECT_EQ(m_linker->GetLightCount(), 2u);
    EXPECT_FLOAT_EQ(m_linker->GetFogStart(), 10);
}

// Goes through three states of the chain: without a shadow pass, with one, and no chain at all.
// Only the second gives the light's camera, the others fall back to the current one.
TEST_F(AutoLinker, TheLightCameraIsTheCameraOfTheChainsShadowDepthPass)
{
    CShaderUniform* shadowCamera = VertexStage().AddAutoLinkUniform("shadow", U::ALST_CAMERA_POSITION);
    shadowCamera->SetAutoLinkLightAsSourceCamera(true);
    CRefPtr<CCamera> light = new CCamera();
    light->SetAllParamsf(CCamera::CT_PERSPECTIVE, {1, 2, 30}, {0, 0, -1}, {0, 1, 0}, 1.0f, 1.0f, 100.0f, 1.0f, 10.0f);
    light->Invalidate(true, true, false);
    CRenderPassChain chain(&Device());
    chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST)->SetCamera(m_camera.get());

    m_linker->SetCurrentPassChain(&chain);
    // Takes no argument, since it looks the pass up in the current chain. It therefore comes after
    // SetCurrentPassChain and is called again below once the chain has gained a pass.
    m_linker->SetCurrentLightCamera();
    m_linker->UpdateAndSetUniforms();
    ExpectValues(Values(*shadowCamera), {0, -10, 0});

    chain.CreateRenderScenePass(L"kbe_shadowmap_depth_pass", CRenderPass::RPG_FIRST)->SetCamera(light.get());
    m_linker->SetCurrentLightCamera();
    m_linker->UpdateAndSetUniforms();
    ExpectValues(Values(*shadowCamera), {1, 2, 30});
    // The light's camera served the flagged uniform only and did not become the current camera.
    EXPECT_EQ(m_linker->GetCurrentCamera(), m_camera.get());

    // The chain is a local while the linker belongs to the fixture, so this also detaches the
    // linker before the chain is destroyed.
    m_linker->SetCurrentPassChain(nullptr);
    m_linker->SetCurrentLightCamera();
    m_linker->UpdateAndSetUniforms();
    ExpectValues(Values(*shadowCamera), {0, -10, 0});
}

// A point light has no single half vector, since the direction to it changes from vertex to
// vertex. The linker refuses instead of giving an approximate one.
TEST_F(AutoLinker, AHalfVectorOfAPointLightThrowsAndLeavesTheContextAsItWas)
{
    CRefPtr<CCamera> other = new CCamera();
    CShaderUniform* half = VertexStage().AddAutoLinkUniform("half", U::ALST_LIGHT_HALF_VECTOR, 0);
    // The override gives the linker something to restore: the exception passes through while
    // another camera is in use.
    half->SetAutoLinkSourceCamera(other.get());
    ShaderLog().Clear();
    try {
        m_linker->UpdateAndSetUniforms();
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test.
        FAIL() << "expected the half-vector exception";
    } catch (const CErrorException& e) {
        EXPECT_EQ(e.GetErrorMessage(),
                  L"point light half vector can't be caculated in shader autolinker, please do it in "
                  L"your shader per vertex!");
    }
    EXPECT_EQ(m_linker->GetCurrentCamera(), m_camera.get());
    EXPECT_EQ(ShaderLog().Count("ApplyAutoLinkUniforms"), 0) << "the stage is not applied";
    // The view-space variant refuses a point light too, here called directly and not through an
    // update.
    EXPECT_THROW(m_linker->GetLightHalfVectorViewSpace(0), CErrorException);
}

// Records are built from three-float elements: three elements per point or directional light and
// five per spot light. The array sizes below count elements, not lights.
TEST_F(AutoLinker, LightTypeArraysAndTheirTailsAfterALightIsRemoved)
{
    m_scene->DestroyAllLights();
    for (const wchar_t* name : {L"p1", L"p2", L"s", L"d"})
        m_scene->CreateLight(name);
    m_scene->GetLight(L"s")->SetType(CLight::LT_SPOT);
    // The record holds half the outer angle in radians: 60 degrees give 30, which is 0.5235988.
    m_scene->GetLight(L"s")->SetSpotOuterAngle(60);
    // The penumbra takes a quarter off that half angle: 30 * (1 - 0.25) = 22.5 degrees, or
    // 0.3926991.
    m_scene->GetLight(L"s")->SetPenumbra(0.25f);
    m_scene->GetLight(L"s")->SetIntensity(3);
    m_scene->GetLight(L"d")->SetType(CLight::LT_DIRECTIONAL);
    CShaderUniform* points = VertexStage().AddAutoLinkUniform("points", U::ALST_POINT_LIGHT_ARRAY);
    CShaderUniform* spots = VertexStage().AddAutoLinkUniform("spots", U::ALST_SPOT_LIGHT_ARRAY);
    CShaderUniform* directionals = VertexStage().AddAutoLinkUniform("directionals", U::ALST_DIRECTIONAL_LIGHT_ARRAY);
    CShaderUniform* diffuses = VertexStage().AddAutoLinkUniform("diffuses", U::ALST_LIGHT_DIFFUSE_ARRAY);
    CShaderUniform* intensities = VertexStage().AddAutoLinkUniform("intensities", U::ALST_LIGHT_INTENSITY_ARRAY);

    m_linker->UpdateAndSetUniforms();
    // Two point lights times three elements.
    EXPECT_EQ(points->GetArraySize(), 6u);
    EXPECT_EQ(spots->GetArraySize(), 5u);
    EXPECT_EQ(directionals->GetArraySize(), 3u);
    const std::vector<float> spot = Values(*spots);
    // Floats 12 to 14 are the fifth and last element of the single spot light: outer half angle,
    // inner half angle, intensity.
    ExpectValues({spot.begin() + 12, spot.end()}, {0.5235988f, 0.3926991f, 3});

    // The arrays keep their size, and what the removed light left is zeroed.
    m_scene->DestroyLight(L"p2");
    m_linker->UpdateAndSetUniforms();
    EXPECT_EQ(points->GetArraySize(), 6u);
    const std::vector<float> afterwards = Values(*points);
    // Nine floats make one point light, so everything from float 9 on belonged to the second
    // light.
    ExpectValues({afterwards.begin() + 9, afterwards.end()}, std::vector<float>(9, 0.0f));
    // Floats 0 to 2 are the position and 3 is the red of the diffuse colour, so the first record
    // was not wiped along with the tail.
    EXPECT_NE(afterwards[3], 0.0f) << "the remaining light's diffuse colour";
    EXPECT_EQ(diffuses->GetArraySize(), 4u);
    const std::vector<float> diffuse = Values(*diffuses);
    // Three lights remain in four slots. The unused slot is zero in all four channels, unlike the
    // blank light, whose alpha is 1.
    ExpectValues({diffuse.begin() + 12, diffuse.end()}, {0, 0, 0, 0});
    EXPECT_EQ(intensities->GetArraySize(), 4u);
    EXPECT_EQ(Values(*intensities).back(), 0.0f);
}

// Once the scene has clip volumes, the plane array holds their planes one after another. The
// fixture's single planes no longer appear in it: the first entry ends in 1, not -1.
TEST_F(AutoLinker, ClipListsFromTheScenesVolumes)
{
    const CVec4<double> a(1, 0, 0, 1), b(0, 1, 0, 2), c(0, 0, 1, 3), d(-1, 0, 0, 4), e(0, -1, 0, 5);
    m_scene->AddClipVolume(1, {a, b, c});
    // An empty volume adds no planes and no entry to the volume array, though the volume count
    // below includes it.
    m_scene->AddClipVolume(2, {});
    m_scene->AddClipVolume(5, {d, e});
    CShaderUniform* planes = VertexStage().AddAutoLinkUniform("planes", U::ALST_CLIP_PLANE_ARRAY);
    CShaderUniform* volumes = VertexStage().AddAutoLinkUniform("volumes", U::ALST_CLIP_PLANE_VOLUME_ARRAY);
    m_linker->UpdateAndSetUniforms();
    ExpectValues(Values(*planes), {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, -1, 0, 0, 4, 0, -1, 0, 5});
    // Pairs of first plane and number of planes: volume 1 starts at 0 with 3 planes, volume 5 at 3
    // with 2.
    ExpectValues(Values(*volumes), {0, 3, 3, 2});
    EXPECT_EQ(m_linker->GetClipVolumeCount(), 3u);

    // Adding under an index already in use replaces that volume's planes, here three by one.
    m_scene->AddClipVolume(1, {a});
    m_scene->AddClipVolume(5, {});
    m_linker->UpdateAndSetUniforms();
    // The array keeps its five planes. Four of them are now zero, so nothing is left over from the
    // earlier lists.
    ExpectValues(Values(*planes), {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // A gone volume reads as an empty one.

    ExpectValues(Values(*volumes), {0, 1, 0, 0});

    // The switch sits on the renderable's state set. The scene still has its volumes, but the
    // linker reports none.
    m_set->SetClipVolumeEnabled(false);
    EXPECT_EQ(m_linker->GetClipVolumeCount(), 0u);
}

// First the counts, then which of two planes at the same index is used and in which space it is
// given.
TEST_F(AutoLinker, ClipPlaneCountsAndTheStateSetsPlaneFirst)
{
    CRefPtr<CScene> bare = new CScene();
    m_linker->SetCurrentScene(bare.get());
    EXPECT_EQ(m_linker->GetClipPlaneCount(), 0u);
    // A single plane in the state set is enough to raise the count from none to six.
    m_set->AddClipPlane(3, {0, 0, 2, 1});
    EXPECT_EQ(m_linker->GetClipPlaneCount(), 6u);
    EXPECT_EQ(m_linker->GetClipVolumeClipPlaneCount(), 6u) << "at least six";
    for (std::uint32_t i = 0; i < 8; ++i)
        bare->AddClipPlane(i, {1, 0, 0, double(i)});
    // Above six the count follows the scene: eight planes were added, at indices 0 to 7.
    EXPECT_EQ(m_linker->GetClipVolumeClipPlaneCount(), 8u);
    m_set->SetClipPlaneEnabled(false);
    EXPECT_EQ(m_linker->GetClipPlaneCount(), 0u);
    EXPECT_EQ(m_linker->GetClipVolumeClipPlaneCount(), 0u);
    m_set->SetClipPlaneEnabled(true);

    // The state set's plane wins; a zero one falls back to the scene's, and only that one
    // moves to the reference origin of a re-based renderable.
    CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    registry.EnableLargeCoordsFix(true);
    m_camera->SetRefPos({1000, 0, 0});
    registry.SetCurrentCamera(m_camera.get());
    registry.AddLargeCoordsNodeInfo(m_renderable.get());
    // The state set's plane 3 is (0, 0, 2, 1), the scene's would be (1, 0, 0, 3). The last
    // component stays 1, so the reference origin was not applied to it.
    ExpectValues({m_linker->GetClipPlane(3).x, m_linker->GetClipPlane(3).w}, {0, 1});
    // Plane 2 of the scene is (1, 0, 0, 2). Moving it to the origin (1000, 0, 0) adds the normal's
    // dot product with that origin: 2 + 1 * 1000 = 1002.
    const CVec4f moved = m_linker->GetClipPlane(2);
    ExpectValues({moved.x, moved.y, moved.z, moved.w}, {1, 0, 0, 1002});
    m_set->AddClipPlane(2, {0, 0, 0, 0});
    EXPECT_FLOAT_EQ(m_linker->GetClipPlane(2).w, 1002) << "a zero plane counts as none";
    // The fix stays switched on and the camera keeps its origin. Taking the renderable out of the
    // registry is enough to get the plane back in world space.
    registry.RemoveNodeOrRend(m_renderable.get());
    EXPECT_FLOAT_EQ(m_linker->GetClipPlane(2).w, 2) << "a renderable that is not re-based";
}

// With the fix on and the renderable registered, positions are given relative to the camera's
// reference origin, which keeps the numbers small for float shaders. The model's move (1, 2, 3)
// becomes (1 - 1000, 2 - 2000, 3) = (-999, -1998, 3).
TEST_F(AutoLinker, LargeCoordinatesDrawRelativeToTheReferenceOrigin)
{
    CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    registry.EnableLargeCoordsFix(true);
    registry.SetCurrentCamera(m_camera.get());
    m_camera->SetRefPos({1000, 2000, 0});
    registry.AddLargeCoordsNodeInfo(m_renderable.get());

    // The camera sits at the origin of its view, in the space the view matrix works in.
    const CVec3f eye = m_linker->GetCameraPosition();
    // The world position minus the reference origin: (0 - 1000, -10 - 2000, 0).
    ExpectValues({eye.x, eye.y, eye.z}, {-1000, -2010, 0});
    // The linker's view matrix must be re-based too. The plain one would send this eye to (-1000,
    // 0, 2000) instead of the origin.
    const CVec3f inView = m_linker->GetViewMatrix().TransformPoint(eye);
    // A wider tolerance, because differences of numbers in the thousands lose digits in float.
    ExpectValues({inView.x, inView.y, inView.z}, {0, 0, 0}, 1e-3f);

    // The model matrix is moved to the origin; the object-space camera follows the moved
    // matrix and the object-space light the world transform, whichever is asked first.
    ExpectValues(Elements(m_linker->GetModelMatrix()), {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -999, -1998, 3, 1});
    // The two values need inverses of different matrices, so a cache shared between them would
    // give a wrong result in one of the two orders.
    for (int order = 0; order < 2; ++order) {
        // Drops what the previous round cached, so that each order starts from nothing.
        m_linker->SetObjectDirty();
        CVec3f light, camera;
        if (order == 0) {
            light = m_linker->GetLightPositionObjectSpace(0);
            camera = m_linker->GetCameraPositionObjectSpace();
        } else {
            camera = m_linker->GetCameraPositionObjectSpace();
            light = m_linker->GetLightPositionObjectSpace(0);
        }
        SCOPED_TRACE(order);
        ExpectValues({light.x, light.y, light.z}, {-0.5f, -2, 7});
        // The moved eye against the moved matrix: ((-1000 + 999) / 2, -2010 + 1998, 0 - 3). The
        // shift cancels out, which leaves the same result as without the fix.
        ExpectValues({camera.x, camera.y, camera.z}, {-0.5f, -12, -3}, 1e-3f);
    }
}

TEST_F(AutoLinker, SingularMatricesGiveFiniteValues)
{
    // A zero scale along z makes the determinant zero, so neither the model matrix nor a product
    // with it has an inverse.
    m_renderable->SetWorld(CMatrix4f::MakeScale({1, 1, 0}));
    // Set again so that the linker drops the matrices cached for the old world transform.
    m_linker->SetCurrentRenderable(m_renderable.get());
    // A flattened model keeps the direction of the normals across it.
    ExpectValues(std::vector<float>(std::begin(m_linker->GetTransposedInversedModelMatrix().m),
                                    std::end(m_linker->GetTransposedInversedModelMatrix().m)),
                 {0, 0, 0, 0, 0, 0, 0, 0, 1});
    // The linker answers a default matrix where no inverse exists, instead of dividing by zero.
    ExpectValues(Elements(m_linker->GetModelViewProjectionInversedMatrix()), Elements(CMatrix4f()));
    const CVec3f light = m_linker->GetLightPositionObjectSpace(0);
    for (float value : {light.x, light.y, light.z})
        EXPECT_TRUE(std::isfinite(value));
    // The same requirement for a value that goes through an update into a uniform.
    for (float value : Linked(U::ALST_NORMAL_MATRIX))
        EXPECT_TRUE(std::isfinite(value));
}

TEST_F(AutoLinker, CachesFollowTheCameraAndTheRenderable)
{
    // This call fills the cache and keeps a copy, so the comparison below isn't made against the
    // cache itself.
    const CMatrix4f before = m_linker->GetModelViewMatrix();
    // Without a world transform the model-view matrix is just the view matrix, which is what shows
    // up once the cache is dropped.
    m_renderable->SetWorld(std::nullopt);
    EXPECT_EQ(m_linker->GetModelViewMatrix(), before) << "cached until the object changes";
    // Changing a renderable's transform does not reach the linker by itself. Code that moves a
    // renderable between draws has to set it again or mark the object dirty.
    m_linker->SetCurrentRenderable(m_renderable.get());
    EXPECT_EQ(m_linker->GetModelViewMatrix(), c_view) << "the same renderable again drops the object caches";

    const CMatrix4f viewProjection = m_linker->GetViewProjectionMatrix();
    CRefPtr<CCamera> other = new CCamera();
    // A new camera must also invalidate products computed from the old one, not only the view
    // matrix.
    m_linker->SetCurrentCamera(other.get());
    EXPECT_NE(m_linker->GetViewProjectionMatrix(), viewProjection);
    EXPECT_EQ(m_linker->GetCurrentCamera(), other.get());
}

TEST_F(AutoLinker, MissingContextGivesNeutralValues)
{
    // A linker with nothing set at all. Each getter must answer without a device, camera, scene,
    // lights or renderable.
    CShaderUniformAutoLinker bare;
    EXPECT_EQ(bare.GetLightCount(), 0u);
    const CVec4f diffuse = bare.GetLightDiffuse(0);
    // The blank light.

    ExpectValues({diffuse.x, diffuse.y, diffuse.z, diffuse.w}, {0, 0, 0, 1});
    const CVec4f ambient = bare.GetSceneAmbient();
    ExpectValues({ambient.x, ambient.y, ambient.z, ambient.w}, {1, 1, 1, 1});
    EXPECT_EQ(bare.GetViewMatrix(), CMatrix4f());
    EXPECT_EQ(bare.GetProjectionMatrix(), CMatrix4f());
    EXPECT_EQ(bare.GetModelViewProjectionMatrix(), CMatrix4f());
    EXPECT_EQ(bare.GetFogMode(), 0);
    EXPECT_FLOAT_EQ(bare.GetToneMappingExposure(), 1);
    EXPECT_EQ(bare.GetTextureEnvironmentMode(), 1);
    EXPECT_EQ(bare.GetTextureTransformMatrix(), CMatrix4f());
    EXPECT_FALSE(bare.IsAlphaTestEnabled());
    const CVec4f material = bare.GetMaterialDiffuse();
    ExpectValues({material.x, material.y, material.z, material.w}, {1, 1, 1, 1});
    EXPECT_EQ(bare.GetEnvironmentMap(), nullptr);

    // The renderable still has its state set, but the set no longer has a texture state, a
    // different path to the same neutral mode.
    m_set->RemoveAllTextureStates();
    EXPECT_EQ(m_linker->GetTextureEnvironmentMode(), 1) << "no texture state for unit 0";
    // Clears the lights while the scene is still current: the light list is a part of the context
    // of its own.
    m_linker->SetCurrentLights(nullptr);
    EXPECT_EQ(m_linker->GetLightCount(), 0u);
    m_linker->SetCurrentScene(nullptr);
    // The fixture's scene gives 2 for this component in the value table, so the 1 comes from the
    // default ambient.
    EXPECT_FLOAT_EQ(m_linker->GetSceneProductColor().w, 1) << "the default ambient without a scene";
}

// The counterpart of the table's narrow view: at an aspect of 2 both values are passed on as the
// camera holds them, without the division by the aspect.
TEST_F(AutoLinker, FieldOfViewAndOrthographicHeightForWideViews)
{
    m_camera->SetAspectRatio(2.0f);
    EXPECT_FLOAT_EQ(m_linker->GetCameraFieldOfView(), 1.0f);
    EXPECT_FLOAT_EQ(m_linker->GetOrthoWindowHeight(), 1000.0f);
}

// ---- The state set and the device calling the linker -----------------------------------------

TEST_F(AutoLinker, ApplyingASetFillsTheLinkedUniformsAndTheSameSetAgainOnlyRefreshesThem)
{
    CShaderUniform* fog = VertexStage().AddAutoLinkUniform("fog", U::ALST_FOG_END);
    m_set->SetShaderProgram(m_program.get());
    m_set->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("own", 1.0f));
    // The linker starts without a program, so the linked values can be filled only if applying the
    // set makes its program current.
    m_linker->SetCurrentShaderProgram(nullptr);
    ShaderLog().Clear();

    Device().ApplyStateSet(m_set.get(), m_linker.get());
    EXPECT_EQ(ShaderLog().Calls(),
              (std::vector<std::string>{"ApplyAutoLinkUniforms(p_vs)", "ApplyAutoLinkUniforms(p_fs)",
                                        "ApplyUniformData(p_fs,own,p)"}))
        << "linked values first, then the set's own uniforms";
    ExpectValues(Values(*fog), {100});

    // Something else made another program current on the linker meanwhile.
    const CRefPtr<CTestShaderProgram> stream = Program(L"stream");
    // The repeated call must switch the linker back to the set's program. Otherwise the stream
    // program would be updated and the fog value would stay at 100.
    m_linker->SetCurrentShaderProgram(stream.get());
    m_scene->SetFog(FOG_EXP2, CColor::Blue, 0.5f, 10, 70);
    ShaderLog().Clear();
    Log().Clear();
    Device().ApplyStateSet(m_set.get(), m_linker.get());
    // An empty device log with a refreshed fog value shows the split: states and the set's own
    // uniforms are skipped for a set already applied, linked uniforms are not.
    EXPECT_TRUE(Log().Calls().empty()) << "the set is not applied again";
    EXPECT_EQ(ShaderLog().Calls(),
              (std::vector<std::string>{"ApplyAutoLinkUniforms(p_vs)", "ApplyAutoLinkUniforms(p_fs)"}));
    ExpectValues(Values(*fog), {70});

    // A program without uniforms is not updated again; without a linker nothing is.
    CStateSet plain;
    plain.SetShaderProgram(stream.get());
    // The first call really applies the set and is not under test. The log is cleared after it, so
    // that the repeat is looked at alone.
    Device().ApplyStateSet(&plain, m_linker.get());
    ShaderLog().Clear();
    Device().ApplyStateSet(&plain, m_linker.get());
    // Called twice to cover both paths without a linker: a change to another set, then the same
    // set again.
    Device().ApplyStateSet(m_set.get(), nullptr);
    Device().ApplyStateSet(m_set.get(), nullptr);
    EXPECT_EQ(ShaderLog().Count("ApplyAutoLinkUniforms"), 0);
}

// Applying a set overwrites the texture of its environment unit with the linker's map, even when
// that map is null.
TEST_F(AutoLinker, TheEnvironmentUnitTakesTheLinkersEnvironmentMap)
{
    CStateSet set;
    set.CreateTextureState(Texture(L"t"), 0);
    // Marks unit 0, which already has a texture, as the one the linker's map goes to.
    set.SetEnvironmentMapIdx(0);
    set.Apply(&Device(), nullptr);
    EXPECT_NE(set.GetTextureState(std::size_t(0))->GetTexture(), nullptr) << "without a linker nothing changes";
    set.Apply(&Device(), m_linker.get());
    EXPECT_EQ(set.GetTextureState(std::size_t(0))->GetTexture(), nullptr) << "no environment: no map";
}

} // namespace
} // namespace kbe::test
