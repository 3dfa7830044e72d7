/*
 * Defines the ready-made lighting schemes and the factory that creates them by type. A scheme's
 * constructor adds named template lights, SetupLights brings them to a scene, and a scheme with
 * its own Setup then sets the scene's ambient colour too. Where a light follows the camera, Apply
 * finds it in the scene by name and aims or places it, so the names used there must stay equal to
 * those in the constructor. Several colour setters change both the template and, where there is
 * one, its counterpart in the scene.
 */
#include <Brannick/GDefaultLightingSchemeFactory.h>

#include <Brannick/GCamera.h>
#include <Brannick/GLight.h>
#include <Brannick/GScene.h>

#include <Quillon/CMatrix4.h>

#include <algorithm>
#include <cmath>

namespace kbe {
namespace {

constexpr float c_quarterTurn = 0.7853982f; // 45°

/// The base colour (0xRRGGBBAA) with red, green and blue times the factor, truncated.
CColor Scaled(std::uint32_t rgba, float factor)
{
    const CColor base = CColor::FromInteger(rgba);
    // The factor has to keep the product within 0 to 255, as converting a larger or negative float
    // to a byte is undefined. With 0.5, the channels 225, 214 and 196 become 112, 107 and 98;
    // alpha is not scaled.
    const auto channel = [factor](std::uint8_t value) { return std::uint8_t(float(value) * factor); };
    return CColor(channel(base.r), channel(base.g), channel(base.b), base.a);
}

/// A directional template light with all three colours the same.
CLight* AddMorrowLight(CLightingScheme& scheme, const std::wstring& name, const CColor& colour)
{
    CLight* light = scheme.AddLight(name);
    light->SetType(CLight::LT_DIRECTIONAL);
    light->SetDiffuse(colour);
    light->SetSpecular(colour);
    light->SetAmbient(colour);
    // Returned so that the caller can add a direction or an intensity, or replace one of the
    // colours.
    return light;
}

/// The bright and Quell schemes' lamp: a point light at the camera.
void AddKeptOutLamp(CLightingScheme& scheme, const CColor& ambient, const CColor& diffuse)
{
    // KeepLampOut looks the lamp up by this name. No position is given here, since it depends on
    // the camera.
    CLight* lamp = scheme.AddLight(L"HeadLamp");
    lamp->SetType(CLight::LT_POINT);
    lamp->SetAmbient(ambient);
    lamp->SetDiffuse(diffuse);
}

/// Puts the lamp at the camera, moved back along the view until it is at least the keep-out
/// distance from the scene's box, attenuated linearly by its distance from the box's centre.
void KeepLampOut(CScene* scene, CCamera* camera, float keepOut)
{
    CLight* lamp = scene->GetLight(L"HeadLamp");
    if (!lamp)
        return;
    // The box and the camera are read afresh on each call, so the lamp follows changes in both.
    const CBox3<float> box = scene->GetSafeBoundingBox();
    const CVec3<float> centre = box.GetCenter(), half = (box.Max - box.Min) * 0.5f;
    CVec3<float> position = camera->Position();
    CVec3<float> outside;
    // On each axis this is how far the camera lies beyond the box's face, or 0 between the faces.
    // With half sizes of 10, a camera at (13, 14, 0) from the centre gives (3, 4, 0), a distance
    // of 5; inside the box the distance is 0.
    for (int axis = 0; axis < 3; ++axis)
        outside[axis] = std::max(std::abs(position[axis] - centre[axis]) - half[axis], 0.0f);
    const float distance = outside.Length();
    // The lamp moves back by exactly the shortfall: with a keep-out of 8 and a distance of 5 it
    // moves by 3, and from inside the box by the full 8. The camera itself stays where it is.
    if (distance < keepOut)
        position = position - camera->Direction().Normalized() * (keepOut - distance);
    lamp->SetPosition(position);
    // The coefficient shrinks as the distance grows, so their product at the box's centre stays
    // 0.1: at a distance of 50 it is 0.002. The linear falloff there thus does not depend on the
    // size of the scene.
    lamp->SetLinearAttenuation(1.0f / (10.0f * (position - centre).Length()));
}

/// The camera's view turned by the yaw about its up direction, then by the pitch about up ×
/// view (both axes through the camera).
CVec3<float> Turned(const CCamera& camera, float yaw, float pitch)
{
    const CVec3<float> view = camera.Direction(), up = camera.UpDirection(), eye = camera.Position();
    // The pitch axis comes from the camera's own view, not from the yawed one, so lights with
    // different yaws are pitched about the same axis. Exchanging the two rotations would give
    // another direction.
    const CVec3<float> yawed = CMatrix4<float>::MakeRotationAboutAxis(yaw, eye, up).TransformVector(view);
    return CMatrix4<float>::MakeRotationAboutAxis(pitch, eye, up.Cross(view)).TransformVector(yawed);
}

void TurnLight(CScene* scene, const CCamera& camera, const wchar_t* name, float yaw, float pitch)
{
    // A scene without a light of this name is left as it is.
    if (CLight* light = scene->GetLight(name))
        light->SetDirection(Turned(camera, yaw, pitch));
}

} // namespace

// ---- Head lamp ---------------------------------------------------------------------------

CHeadLamp::CHeadLamp()
{
    SetName(L"Head Lamp");
    CLight* lamp = AddLight(L"HeadLamp");
    // No direction is set here; Apply supplies it from the camera.
    lamp->SetType(CLight::LT_DIRECTIONAL);
    lamp->SetDiffuse(CColor(175, 175, 175, 255));
    lamp->SetAmbient(CColor(62, 62, 62, 255));
    lamp->SetIntensity(1.35f);
}

void CHeadLamp::Setup(CScene* scene)
{
    // The scene's ambient colour is touched only when SetupLights reports success.
    if (SetupLights(scene))
        scene->SetAmbient(CColor(38, 38, 38, 255));
}

void CHeadLamp::Apply(CScene* scene, CCamera* camera)
{
    if (CLight* lamp = scene->GetLight(L"HeadLamp")) {
        lamp->SetDirection(camera->Direction());
        lamp->SetPosition(camera->Position());
    }
}

void CHeadLamp::SetAmbientColor(const CColor& colour)
{
    // The constructor added a single light, so the front one is the head lamp. Template and scene
    // light are separate objects: changing the template alone would leave a scene already set up
    // with the old colour.
    CLight* lamp = GetLightArray().front();
    lamp->SetAmbient(colour);
    if (CLight* light = SceneLight(lamp))
        light->SetAmbient(colour);
}

void CHeadLamp::SetDiffuseColor(const CColor& colour)
{
    CLight* lamp = GetLightArray().front();
    lamp->SetDiffuse(colour);
    if (CLight* light = SceneLight(lamp))
        light->SetDiffuse(colour);
}

// ---- Cosmic ambient lamp -----------------------------------------------------------------

CCosmicAmbientLamp::CCosmicAmbientLamp()
{
    // No light is added: this scheme works through the scene's ambient colour.
    SetName(L"Cosmic Ambient Lamp");
}

void CCosmicAmbientLamp::Setup(CScene* scene)
{
    if (SetupLights(scene))
        scene->SetAmbient(m_ambient);
}

void CCosmicAmbientLamp::SetAmbientColor(const CColor& colour)
{
    // Kept even without a scene, so that a later Setup applies it.
    m_ambient = colour;
    if (CScene* scene = GetScene())
        scene->SetAmbient(colour);
}

// ---- CAD lighting ------------------------------------------------------------------------

CCADLighting::CCADLighting()
{
    SetName(L"CAD Lighting");
    // The order here is the order of m_diffuse and of SetDiffuseColor's parameters, which reach
    // the lights by index.
    const wchar_t* names[4] = {L"HeadLamp", L"Light1", L"Light2", L"Light3"};
    const CVec3<float> directions[4] = {{0, 0, -1}, {2, 1.5f, 0.5f}, {-2, -1.1f, 2.5f}, {-0.04f, -0.01f, -2}};
    for (int i = 0; i < 4; ++i) {
        CLight* light = AddLight(names[i]);
        light->SetType(CLight::LT_DIRECTIONAL);
        light->SetDiffuse(m_diffuse[i]);
        // The first entry of directions is not used, because Apply takes the head lamp's direction
        // from the camera.
        if (i > 0)
            light->SetDirection(directions[i]);
    }
}

void CCADLighting::Apply(CScene* scene, CCamera* camera)
{
    if (CLight* lamp = scene->GetLight(L"HeadLamp")) {
        lamp->SetDirection(-camera->Direction());
        lamp->SetPosition(camera->Position());
    }
}

void CCADLighting::SetDiffuseColor(const CColor& first, const CColor& second, const CColor& third, const CColor& fourth)
{
    const CColor colours[4] = {first, second, third, fourth};
    for (std::size_t i = 0; i < 4; ++i) {
        // Stored as well as passed on, so that m_diffuse keeps agreeing with the template lights.
        m_diffuse[i] = colours[i];
        CLight* light = GetLightArray().at(i);
        light->SetDiffuse(colours[i]);
        if (CLight* inScene = SceneLight(light))
            inScene->SetDiffuse(colours[i]);
    }
}

// ---- Bright and Quell lighting -----------------------------------------------------------

CBrightLighting::CBrightLighting()
{
    SetName(L"Bright Lighting");
    AddKeptOutLamp(*this, m_ambient, m_diffuse);
}

void CBrightLighting::Apply(CScene* scene, CCamera* camera)
{
    // The scheme differs from CQuellLighting in its own colours and keep-out distance; the placing
    // is shared.
    KeepLampOut(scene, camera, m_keepOut);
}

void CBrightLighting::SetAmbientColor(const CColor& colour)
{
    m_ambient = colour;
    CLight* lamp = GetLightArray().front();
    lamp->SetAmbient(colour);
    if (CLight* light = SceneLight(lamp))
        light->SetAmbient(colour);
}

void CBrightLighting::SetDiffuseColor(const CColor& colour)
{
    m_diffuse = colour;
    CLight* lamp = GetLightArray().front();
    lamp->SetDiffuse(colour);
    if (CLight* light = SceneLight(lamp))
        light->SetDiffuse(colour);
}

CQuellLighting::CQuellLighting()
{
    SetName(L"Quell Lighting");
    AddKeptOutLamp(*this, m_ambient, m_diffuse);
}

void CQuellLighting::Apply(CScene* scene, CCamera* camera)
{
    KeepLampOut(scene, camera, m_keepOut);
}

// ---- Shadow lighting ---------------------------------------------------------------------

CShadowLighting::CShadowLighting()
{
    SetName(L"Shadow Lighting");
    CLight* light = AddLight(L"kbe_directional_shadow_light");
    light->SetType(CLight::LT_DIRECTIONAL);
    light->SetDiffuse(m_diffuse);
    light->SetAmbient(m_ambient);
    // Fixed in the world, halfway between +X and -Z; it is not turned with the camera here.
    light->SetDirection(CVec3<float>(1, 0, -1));
}

void CShadowLighting::SetAmbientColor(const CColor& colour)
{
    m_ambient = colour;
    GetLightArray().front()->SetAmbient(colour);
}

void CShadowLighting::SetDiffuseColor(const CColor& colour)
{
    m_diffuse = colour;
    GetLightArray().front()->SetDiffuse(colour);
}

// ---- Morrow presets ----------------------------------------------------------------------

CMorrowLighting_Preset01::CMorrowLighting_Preset01()
    : m_ambient(Scaled(0xFFFFFFFFu, m_ambientFactor)), m_sun(Scaled(0xE1D6C4FFu, m_sunFactor)),
      m_lamp1(Scaled(0x7B9BB4FFu, m_lamp1Factor)), m_lamp2(Scaled(0x7B9BB4FFu, m_lamp2Factor))
{
    // The colours in the initialiser list are computed from the factors, so non-static factors
    // must be declared before the colours in the class: members are initialised in order of
    // declaration, whatever the list's order.
    SetName(L"Morrow预设1");
    AddMorrowLight(*this, L"太阳光", m_sun)->SetDirection(CVec3<float>(100, -160, -100));
    // The two head lights get no direction until Apply turns them with the camera.
    AddMorrowLight(*this, L"左上方头灯", m_lamp1);
    AddMorrowLight(*this, L"右上方头灯", m_lamp2);
}

void CMorrowLighting_Preset01::Setup(CScene* scene)
{
    if (SetupLights(scene))
        scene->SetAmbient(m_ambient);
}

void CMorrowLighting_Preset01::Apply(CScene* scene, CCamera* camera)
{
    // Equal pitch and opposite yaws put the two lights symmetrically about the view.
    TurnLight(scene, *camera, L"左上方头灯", -c_quarterTurn, c_quarterTurn);
    TurnLight(scene, *camera, L"右上方头灯", c_quarterTurn, c_quarterTurn);
}

CMorrowLighting_Preset02::CMorrowLighting_Preset02()
    : m_ambient(Scaled(0xFFFFFFFFu, m_ambientFactor)), m_sun(Scaled(0xE1D6C4FFu, m_sunFactor)),
      m_sky1(Scaled(0x7B9BB4FFu, m_sky1Factor)), m_sky2(Scaled(0x7B9BB4FFu, m_sky2Factor)),
      m_sky3(Scaled(0x7B9BB4FFu, m_sky3Factor))
{
    SetName(L"Morrow预设2");
    // The sun and the three sky lights have fixed directions, so this preset needs no camera.
    AddMorrowLight(*this, L"太阳光", m_sun)->SetDirection(CVec3<float>(100, -160, -100));
    AddMorrowLight(*this, L"天光1", m_sky1)->SetDirection(CVec3<float>(-60, -80, -130));
    AddMorrowLight(*this, L"天光2", m_sky2)->SetDirection(CVec3<float>(-100, -80, 100));
    AddMorrowLight(*this, L"天光3", m_sky3)->SetDirection(CVec3<float>(140, -80, 50));
}

void CMorrowLighting_Preset02::Setup(CScene* scene)
{
    if (SetupLights(scene))
        scene->SetAmbient(m_ambient);
}

CMorrowLighting_Preset03::CMorrowLighting_Preset03()
    : m_ambient(Scaled(0xFFFFFFFFu, m_ambientFactor)), m_sun(Scaled(0xFFFCFCFFu, m_sunFactor)),
      m_fill(Scaled(0x7B9BB4FFu, m_fillFactor))
{
    SetName(L"Morrow预设3");
    CLight* sun = AddMorrowLight(*this, L"太阳光", m_sun);
    sun->SetIntensity(1.0f);
    // A starting direction of unit length; Apply replaces it with the camera's view.
    sun->SetDirection(CVec3<float>(0.70710677f, 0, -0.70710677f));
    const wchar_t* fills[2] = {L"辅光1", L"辅光2"};
    const float intensities[2] = {0.3f, 0.2f};
    for (int i = 0; i < 2; ++i) {
        CLight* fill = AddMorrowLight(*this, fills[i], m_fill);
        // Replaces the diffuse colour just set by AddMorrowLight: the fill lights take the sun's,
        // while specular and ambient stay m_fill. Their strength is set by the intensities, 0.3
        // and 0.2.
        fill->SetDiffuse(m_sun);
        fill->SetIntensity(intensities[i]);
    }
}

void CMorrowLighting_Preset03::Setup(CScene* scene)
{
    if (SetupLights(scene))
        scene->SetAmbient(m_ambient);
}

void CMorrowLighting_Preset03::Apply(CScene* scene, CCamera* camera)
{
    // The yaws are 36° and 45° to the same side, so the fill lights lie close together, both
    // pitched by 45°.
    TurnLight(scene, *camera, L"辅光1", -0.62831855f, c_quarterTurn);
    TurnLight(scene, *camera, L"辅光2", -c_quarterTurn, c_quarterTurn);
    if (CLight* sun = scene->GetLight(L"太阳光"))
        sun->SetDirection(camera->Direction());
}

// ---- Factory -----------------------------------------------------------------------------

CLightingScheme* CDefaultLightingSchemeFactory::Create(EnSchemeType type) const
{
    // A new scheme is made on each call; nothing is cached or shared here.
    switch (type) {
    case SCHEME_HEAD_LAMP:
        return new CHeadLamp();
    case SCHEME_COSMIC_AMBIENT_LAMP:
        return new CCosmicAmbientLamp();
    case SCHEME_CAD_LIGHTING:
        return new CCADLighting();
    case SCHEME_BRIGHT_LIGHTING:
        return new CBrightLighting();
    case SCHEME_QUELL_LIGHTING:
        return new CQuellLighting();
    case SCHEME_SHADOW_LIGHTING:
        return new CShadowLighting();
    case SCHEME_MORROW_PRESET_01:
        return new CMorrowLighting_Preset01();
    case SCHEME_MORROW_PRESET_02:
        return new CMorrowLighting_Preset02();
    case SCHEME_MORROW_PRESET_03:
        return new CMorrowLighting_Preset03();
    }
    // Reached for a value without a case, so a caller has to be ready for null. Leaving out a
    // default label lets compilers warn when an enumerator is not handled.
    return nullptr;
}

} // namespace kbe
