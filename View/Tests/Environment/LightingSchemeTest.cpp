// Lighting schemes and the nine presets: what Setup leaves in a scene, how each preset's
// Apply moves its lights with the camera, what the colour setters reach, and the refusal of
// a scheme with more lights than a scene holds.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GCamera.h>
#include <Brannick/GDefaultLightingSchemeFactory.h>
#include <Brannick/GLight.h>
#include <Brannick/GScene.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

// Runs lighting schemes against a real scene and camera and compares the resulting lights with
// expected numbers. A scheme keeps template lights of its own; Setup replaces the scene's lights
// with ones made from them, and Apply then adjusts those scene lights to the camera. Setup
// therefore has to come before Apply, and a light is looked up by name again after each Setup. The
// scene is shared by the schemes within a test, so each Setup also has to clear away what the one
// before it left. Presets are made by number through the factory, which hands over ownership and
// gives null for a number outside 0 to 8.
std::unique_ptr<CLightingScheme> Make(int type)
{
    return std::unique_ptr<CLightingScheme>(CDefaultLightingSchemeFactory::GetInstance().Create(EnSchemeType(type)));
}

// Compares axis by axis with an absolute tolerance, so a caller with large coordinates has to pass
// a wider one.
void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected, float tolerance = 1e-5f)
{
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(actual[axis], expected[axis], tolerance) << "axis " << axis;
}

/// v turned by the angle about the axis (Rodrigues), counter-clockwise looking against it.
CVec3<float> Rotated(const CVec3<float>& v, const CVec3<float>& axis, float angle)
{
    // The formula needs a unit axis, so callers may pass one of any length but zero. Example: (0,
    // 1, 0) about (0, 0, 1) by -45 degrees has the cross product (-1, 0, 0) and gives (0.707,
    // 0.707, 0).
    const CVec3<float> k = axis.Normalized();
    return v * std::cos(angle) + k.Cross(v) * std::sin(angle) + k * (k.Dot(v) * (1 - std::cos(angle)));
}

class LightingSchemes : public ::testing::Test
{
protected:
    // The camera starts at y = -10 and looks along +y with z up.
    LightingSchemes() { m_camera->LookAt(CVec3<float>(0, -10, 0), CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1)); }

    // Members are built in the order declared, so the backend is there before the scene and the
    // camera and outlives the fixture's references to them.
    test::CTestBackend m_backend;
    CRefPtr<CScene> m_scene = new CScene();
    CRefPtr<CCamera> m_camera = new CCamera();
};

TEST_F(LightingSchemes, EachPresetSetsUpItsLightsAndAmbient)
{
    // Indexed by the preset's number, so the order of the rows matters.
    const struct
    {
        const wchar_t* name;
        std::vector<std::wstring> lights;
        CColor ambient;
    } presets[] = {
        {L"Head Lamp", {L"HeadLamp"}, {38, 38, 38}},
        {L"Cosmic Ambient Lamp", {}, {25, 25, 25}},
        {L"CAD Lighting", {L"HeadLamp", L"Light1", L"Light2", L"Light3"}, {100, 100, 100}},
        {L"Bright Lighting", {L"HeadLamp"}, {100, 100, 100}},
        {L"Quell Lighting", {L"HeadLamp"}, {100, 100, 100}},
        {L"Shadow Lighting", {L"kbe_directional_shadow_light"}, {100, 100, 100}},
        {L"Morrow预设1", {L"太阳光", L"左上方头灯", L"右上方头灯"}, {153, 153, 153}},
        {L"Morrow预设2", {L"太阳光", L"天光1", L"天光2", L"天光3"}, {153, 153, 153}},
        {L"Morrow预设3", {L"太阳光", L"辅光1", L"辅光2"}, {38, 38, 38}},
    };
    for (int type = 0; type < 9; ++type) {
        SCOPED_TRACE(type);
        // A light that no preset knows; Setup has to remove it along with the lights of the
        // previous round.
        m_scene->CreateLight(L"host light");
        const std::unique_ptr<CLightingScheme> scheme = Make(type);
        ASSERT_NE(scheme, nullptr);
        EXPECT_EQ(scheme->GetName(), presets[type].name);
        scheme->Setup(m_scene.get());
        // The right count together with a hit for each of the distinct names below means that no
        // other light is left.
        EXPECT_EQ(m_scene->GetLights().size(), presets[type].lights.size()) << "the host's light is gone";
        for (const std::wstring& name : presets[type].lights)
            EXPECT_NE(m_scene->GetLight(name), nullptr);
        EXPECT_EQ(m_scene->GetAmbient(), presets[type].ambient);
    }
    EXPECT_EQ(Make(9), nullptr);
    EXPECT_EQ(Make(-1), nullptr);
}

TEST_F(LightingSchemes, TheTemplatesColoursReachTheScene)
{
    // Setup alone is run here, without Apply, so the values are the templates' own and owe nothing
    // to the camera. In preset 8 the two side lights share the sun's diffuse colour and are dimmed
    // by intensity.
    const struct
    {
        int type;
        const wchar_t* light;
        CLight::EnLightType kind;
        CColor diffuse, ambient;
        float intensity;
    } table[] = {
        {0, L"HeadLamp", CLight::LT_DIRECTIONAL, {175, 175, 175}, {62, 62, 62}, 1.35f},
        {2, L"Light2", CLight::LT_DIRECTIONAL, {82, 82, 82}, {0, 0, 0}, 1.0f},
        {3, L"HeadLamp", CLight::LT_POINT, {80, 80, 80}, {165, 165, 165}, 1.0f},
        {5, L"kbe_directional_shadow_light", CLight::LT_DIRECTIONAL, {175, 175, 175}, {0, 0, 0}, 1.0f},
        {6, L"太阳光", CLight::LT_DIRECTIONAL, {162, 154, 141}, {162, 154, 141}, 1.0f},
        {6, L"左上方头灯", CLight::LT_DIRECTIONAL, {51, 65, 75}, {51, 65, 75}, 1.0f},
        {6, L"右上方头灯", CLight::LT_DIRECTIONAL, {22, 27, 32}, {22, 27, 32}, 1.0f},
        {7, L"天光1", CLight::LT_DIRECTIONAL, {34, 43, 50}, {34, 43, 50}, 1.0f},
        {7, L"天光2", CLight::LT_DIRECTIONAL, {27, 34, 39}, {27, 34, 39}, 1.0f},
        {8, L"太阳光", CLight::LT_DIRECTIONAL, {183, 181, 181}, {183, 181, 181}, 1.0f},
        {8, L"辅光1", CLight::LT_DIRECTIONAL, {183, 181, 181}, {44, 55, 64}, 0.3f},
        {8, L"辅光2", CLight::LT_DIRECTIONAL, {183, 181, 181}, {44, 55, 64}, 0.2f},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.type << " " << int(row.kind));
        const std::unique_ptr<CLightingScheme> scheme = Make(row.type);
        scheme->Setup(m_scene.get());
        const CLight* light = m_scene->GetLight(row.light);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetType(), row.kind);
        EXPECT_EQ(light->GetDiffuse(), row.diffuse);
        EXPECT_EQ(light->GetAmbient(), row.ambient);
        EXPECT_FLOAT_EQ(light->GetIntensity(), row.intensity);
    }
    // The loop ended with preset 8 in the scene, so the CAD lights have to be set up again before
    // Light3 can be found.
    const std::unique_ptr<CLightingScheme> cad = Make(2);
    cad->Setup(m_scene.get());
    // About 2 long: the template's direction arrives without being normalised.
    ExpectNear(m_scene->GetLight(L"Light3")->GetDirection(), {-0.04f, -0.01f, -2});
}

TEST_F(LightingSchemes, HeadLampsFollowTheCamera)
{
    for (int type : {0, 2}) {
        SCOPED_TRACE(type);
        const std::unique_ptr<CLightingScheme> scheme = Make(type);
        // Setup runs before the camera is moved, so only Apply can bring the lamp to the new
        // place.
        scheme->Setup(m_scene.get());
        m_camera->LookAt(CVec3<float>(3, -4, 5), CVec3<float>(3, 0, 5), CVec3<float>(0, 0, 1));
        scheme->Apply(m_scene.get(), m_camera.get());
        const CLight* lamp = m_scene->GetLight(L"HeadLamp");
        ExpectNear(lamp->GetPosition(), {3, -4, 5});
        // The view runs from (3, -4, 5) to (3, 0, 5), which is +y. Preset 0 shines along it, while
        // preset 2 gets the opposite direction.
        ExpectNear(lamp->GetDirection(), type == 0 ? CVec3<float>(0, 1, 0) : CVec3<float>(0, -1, 0));
        // For preset 2 this looks at Light1, one of the lamps beside the head lamp; for preset 0
        // it merely asks for the head lamp again.
        ExpectNear(m_scene->GetLight(type == 0 ? L"HeadLamp" : L"Light1")->GetDirection(),
                   type == 0 ? CVec3<float>(0, 1, 0) : CVec3<float>(2, 1.5f, 0.5f));
    }
}

TEST_F(LightingSchemes, BrightLampsKeepOutOfTheScene)
{
    // A box of half-size 100 round the origin.
    CRefPtr<CPrimitiveRenderable> corners = new CPrimitiveRenderable();
    // Two opposite corners are enough, because only the bounding box of the points matters here.
    const CVec3<float> extent[2] = {{-100, -100, -100}, {100, 100, 100}};
    corners->SetVertexArray(extent, 2, true);
    CRefPtr<CVisualNode> node = new CVisualNode();
    node->AddRenderable(corners.get());
    m_scene->AttachObject(node.get());
    const CBox3<float> box = m_scene->GetSafeBoundingBox();
    // The distances below are worked out from a box face at 100, so the test stops here if the box
    // came out otherwise.
    ASSERT_NEAR(box.Max.y, 100.0f, 1e-3f);
    for (int type : {3, 4}) {
        SCOPED_TRACE(type);
        const std::unique_ptr<CLightingScheme> scheme = Make(type);
        scheme->Setup(m_scene.get());
        // 10000 outside the box, looking at it: 18000 further back, 28000 from the box.
        m_camera->LookAt(CVec3<float>(0, -10100, 0), CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
        scheme->Apply(m_scene.get(), m_camera.get());
        // Fetched after this round's Setup and kept across the three Apply calls, which move the
        // same light and don't replace it.
        const CLight* lamp = m_scene->GetLight(L"HeadLamp");
        // The camera is 10000 from the face at y = -100, which leaves 18000 of the 28000 to go
        // back: -10100 - 18000 = -28100. Floats of this size are about 0.002 apart, hence the
        // wider tolerance.
        ExpectNear(lamp->GetPosition(), {0, -28100, 0}, 0.05f);
        // The lamp is 28100 from the origin, the middle of the box, so the value is about 3.56e-6.
        // A tolerance of 1e-5 would accept even zero.
        EXPECT_NEAR(lamp->GetLinearAttenuation(), 1.0f / (10.0f * 28100.0f), 1e-10f);
        // Inside the box: 28000 behind the camera.
        m_camera->LookAt(CVec3<float>(10, 0, 0), CVec3<float>(20, 0, 0), CVec3<float>(0, 0, 1));
        scheme->Apply(m_scene.get(), m_camera.get());
        // The camera at x = 10 looks along +x, so backwards is -x: 10 - 28000 = -27990.
        ExpectNear(lamp->GetPosition(), {-27990, 0, 0}, 0.05f);
        // Farther than 28000 away: at the camera.
        m_camera->LookAt(CVec3<float>(0, 0, 40000), CVec3<float>(0, 0, 0), CVec3<float>(0, 1, 0));
        // This view looks straight down z, so y serves as the up vector; z would be parallel to
        // the view.
        scheme->Apply(m_scene.get(), m_camera.get());
        ExpectNear(lamp->GetPosition(), {0, 0, 40000}, 0.05f);
    }
}

TEST_F(LightingSchemes, MorrowLampsTurnFromTheView)
{
    const float quarter = 0.7853982f;
    const CVec3<float> view(0, 1, 0), up(0, 0, 1);
    m_camera->LookAt(CVec3<float>(0, -10, 0), CVec3<float>(0, 0, 0), up);
    // Yaw about the up axis comes first, then pitch about up x view, here (-1, 0, 0). The pitch
    // axis is taken from the unturned view and does not follow the yaw. For yaw -45 and pitch 45
    // degrees the view goes to (0.707, 0.707, 0) and then to (0.707, 0.5, -0.5).
    const auto turned = [&](float yaw, float pitch) { return Rotated(Rotated(view, up, yaw), up.Cross(view), pitch); };
    const std::unique_ptr<CLightingScheme> first = Make(6);
    first->Setup(m_scene.get());
    first->Apply(m_scene.get(), m_camera.get());
    ExpectNear(m_scene->GetLight(L"左上方头灯")->GetDirection(), turned(-quarter, quarter));
    // The same direction written out as numbers, so a mistake in the helper can't agree with
    // itself.
    ExpectNear(m_scene->GetLight(L"左上方头灯")->GetDirection(), {0.70710677f, 0.5f, -0.5f});
    ExpectNear(m_scene->GetLight(L"右上方头灯")->GetDirection(), turned(quarter, quarter));
    // Compared exactly: Apply neither turns the sun nor normalises its long vector.
    EXPECT_EQ(m_scene->GetLight(L"太阳光")->GetDirection(), CVec3<float>(100, -160, -100)) << "the sun stays";

    const std::unique_ptr<CLightingScheme> third = Make(8);
    third->Setup(m_scene.get());
    third->Apply(m_scene.get(), m_camera.get());
    // 0.62831855 is a fifth of pi, or 36 degrees, so this light turns less to the side than the
    // next one at 45.
    ExpectNear(m_scene->GetLight(L"辅光1")->GetDirection(), turned(-0.62831855f, quarter));
    ExpectNear(m_scene->GetLight(L"辅光2")->GetDirection(), turned(-quarter, quarter));
    // Unlike the sun of preset 6, this one follows the view.
    ExpectNear(m_scene->GetLight(L"太阳光")->GetDirection(), view);

    // The second preset is static.
    const std::unique_ptr<CLightingScheme> second = Make(7);
    second->Setup(m_scene.get());
    // Taken after Setup and before Apply, with the camera moved in between, so any turn made by
    // Apply would show. Both loops walk the same container, which keeps the entries in step.
    std::vector<CVec3<float>> before;
    for (const auto& [name, light] : m_scene->GetLights())
        before.push_back(light->GetDirection());
    m_camera->LookAt(CVec3<float>(50, 60, 70), CVec3<float>(0, 0, 0), up);
    second->Apply(m_scene.get(), m_camera.get());
    std::vector<CVec3<float>> after;
    for (const auto& [name, light] : m_scene->GetLights())
        after.push_back(light->GetDirection());
    EXPECT_EQ(after, before);
}

TEST_F(LightingSchemes, ColourSettersReachTheTemplatesAndTheScene)
{
    const CColor colour(1, 2, 3);
    // The factory returns the base type, but the colour setters belong to the derived class; the
    // cast holds because this number makes a head lamp. The raw pointer is for calling, and owner
    // deletes the scheme.
    auto* head = static_cast<CHeadLamp*>(CDefaultLightingSchemeFactory::GetInstance().Create(SCHEME_HEAD_LAMP));
    const std::unique_ptr<CLightingScheme> owner(head);
    head->SetDiffuseColor(colour);
    EXPECT_EQ(head->GetLightArray()[0]->GetDiffuse(), colour) << "before a scene: the template";
    head->Setup(m_scene.get());
    // Setup carried the colour set earlier from the template into the scene's light.
    EXPECT_EQ(m_scene->GetLight(L"HeadLamp")->GetDiffuse(), colour);
    head->SetAmbientColor(CColor(4, 5, 6));
    EXPECT_EQ(m_scene->GetLight(L"HeadLamp")->GetAmbient(), CColor(4, 5, 6));

    CCosmicAmbientLamp cosmic;
    cosmic.Setup(m_scene.get());
    cosmic.SetAmbientColor(colour);
    // This scheme has no lights, so its ambient colour is the scene's own, whereas the head lamp's
    // setter above changed a light's ambient.
    EXPECT_EQ(m_scene->GetAmbient(), colour);

    CCADLighting cad;
    cad.Setup(m_scene.get());
    // The colours go to the lights in list order: the first to template 0, the fourth to Light3.
    cad.SetDiffuseColor(CColor(1, 1, 1), CColor(2, 2, 2), CColor(3, 3, 3), CColor(4, 4, 4));
    EXPECT_EQ(m_scene->GetLight(L"Light3")->GetDiffuse(), CColor(4, 4, 4));
    EXPECT_EQ(cad.GetLightArray()[0]->GetDiffuse(), CColor(1, 1, 1));

    CBrightLighting bright;
    bright.Setup(m_scene.get());
    bright.SetDiffuseColor(colour);
    EXPECT_EQ(m_scene->GetLight(L"HeadLamp")->GetDiffuse(), colour);

    CQuellLighting quell;
    quell.Setup(m_scene.get());
    quell.SetDiffuseColor(colour);
    EXPECT_EQ(m_scene->GetLight(L"HeadLamp")->GetDiffuse(), CColor(80, 80, 80)) << "the Quell setters only store";

    CShadowLighting shadow;
    shadow.Setup(m_scene.get());
    shadow.SetDiffuseColor(colour);
    // The template takes the colour although the light already in the scene keeps its 175 grey.
    EXPECT_EQ(shadow.GetLightArray()[0]->GetDiffuse(), colour);
    EXPECT_EQ(m_scene->GetLight(L"kbe_directional_shadow_light")->GetDiffuse(), CColor(175, 175, 175))
        << "the template's only";
}

TEST_F(LightingSchemes, ASchemeOfMoreLightsThanASceneHoldsIsRefusedBeforeAnythingChanges)
{
    // A head lamp scheme brings one light of its own, so the eight added below make nine.
    CHeadLamp scheme;
    for (int i = 0; i < 8; ++i)
        scheme.AddLight(L"extra " + std::to_wstring(i));
    m_scene->CreateLight(L"kept");
    m_scene->SetAmbient(CColor(7, 7, 7));
    // Capturing starts just before Setup, so the single entry counted is the refusal, which is
    // logged and not thrown.
    test::CLogCapture log;
    EXPECT_NO_THROW(scheme.Setup(m_scene.get()));
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries().at(0).level, LL_INVALID_ARGUMENT);
    EXPECT_EQ(m_scene->GetLights().size(), 1u);
    EXPECT_NE(m_scene->GetLight(L"kept"), nullptr);
    EXPECT_EQ(m_scene->GetAmbient(), CColor(7, 7, 7));

    // Taken out of the list, the lights are the caller's; an empty scheme clears the scene.
    std::vector<CLight*> taken(scheme.GetLightArray().begin(), scheme.GetLightArray().end());
    scheme.RemoveLight(taken[0]);
    EXPECT_EQ(scheme.GetLightArray().size(), 8u);
    scheme.ClearLights();
    for (CLight* light : taken)
        delete light;
    // With no templates left the scheme is accepted, and the light that survived the refusal goes.
    scheme.Setup(m_scene.get());
    EXPECT_TRUE(m_scene->GetLights().empty());
}

TEST_F(LightingSchemes, TheSchemeHoldsItsScene)
{
    CBrightLighting scheme;
    CScene* scene = m_scene.get();
    scheme.Setup(scene);
    // Drops the fixture's reference. The raw pointer stays usable only because the scheme keeps
    // the scene alive; the scheme is local to the test, so it lets go before the backend is
    // destroyed.
    m_scene = nullptr;
    EXPECT_EQ(scene->GetRefCount(), 1) << "the scheme's reference";
    scheme.SetDiffuseColor(CColor(9, 9, 9));
    EXPECT_EQ(scene->GetLight(L"HeadLamp")->GetDiffuse(), CColor(9, 9, 9));
}

} // namespace
} // namespace kbe
