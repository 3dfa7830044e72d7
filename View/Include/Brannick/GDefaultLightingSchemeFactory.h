#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GLightingScheme.h>

#include <Orvell/CColor.h>
#include <Orvell/CSingleton.h>

#include <cstdint>

namespace kbe {

/// The nine preset lighting schemes.
enum EnSchemeType : std::int32_t
{
    SCHEME_HEAD_LAMP = 0,
    SCHEME_COSMIC_AMBIENT_LAMP = 1,
    SCHEME_CAD_LIGHTING = 2,
    SCHEME_BRIGHT_LIGHTING = 3,
    SCHEME_QUELL_LIGHTING = 4,
    SCHEME_SHADOW_LIGHTING = 5,
    SCHEME_MORROW_PRESET_01 = 6,
    SCHEME_MORROW_PRESET_02 = 7,
    SCHEME_MORROW_PRESET_03 = 8
};

// The presets. Apply finds its scene lights by name and skips a name the scene lacks. The
// colour setters change the template lights, and the scene lights of the same names once
// Setup has given the scheme its scene, unless they say otherwise.

/// One directional lamp, "HeadLamp", that shines from the camera along its view; the scene's
/// ambient colour (38, 38, 38).
class BRANNICK_API CHeadLamp : public CLightingScheme
{
public:
    CHeadLamp();
    void Setup(CScene* scene) override;
    void Apply(CScene* scene, CCamera* camera) override;
    void SetAmbientColor(const CColor& colour);
    void SetDiffuseColor(const CColor& colour);
};

/// No lights: only the scene's ambient colour.
class BRANNICK_API CCosmicAmbientLamp : public CLightingScheme
{
public:
    CCosmicAmbientLamp();
    void Setup(CScene* scene) override;
    void Apply(CScene*, CCamera*) override { }
    /// Also the scene's ambient colour, once the scheme has a scene.
    void SetAmbientColor(const CColor& colour);

private:
    CColor m_ambient{25, 25, 25, 255};
};

/// A head lamp and three fixed directional lights.
class BRANNICK_API CCADLighting : public CLightingScheme
{
public:
    CCADLighting();
    void Apply(CScene* scene, CCamera* camera) override;
    /// The diffuse colours of the head lamp and the three lights.
    void SetDiffuseColor(const CColor& first, const CColor& second, const CColor& third, const CColor& fourth);

private:
    CColor m_diffuse[4] = {{184, 184, 207, 255}, {51, 51, 51, 255}, {82, 82, 82, 255}, {92, 92, 92, 255}};
};

/// A point lamp, "HeadLamp", at the camera but kept out of the scene: never nearer to the
/// scene's box than 28000, attenuated linearly by its distance from the box's centre.
class BRANNICK_API CBrightLighting : public CLightingScheme
{
public:
    CBrightLighting();
    void Apply(CScene* scene, CCamera* camera) override;
    void SetAmbientColor(const CColor& colour);
    void SetDiffuseColor(const CColor& colour);

private:
    CColor m_ambient{165, 165, 165, 255};
    CColor m_diffuse{80, 80, 80, 255};
    float m_keepOut = 28000.0f;
};

/// The bright lamp again; its colour setters only store the colour.
class BRANNICK_API CQuellLighting : public CLightingScheme
{
public:
    CQuellLighting();
    void Apply(CScene* scene, CCamera* camera) override;
    void SetAmbientColor(const CColor& colour) { m_ambient = colour; }
    void SetDiffuseColor(const CColor& colour) { m_diffuse = colour; }

private:
    CColor m_ambient{165, 165, 165, 255};
    CColor m_diffuse{80, 80, 80, 255};
    float m_keepOut = 28000.0f;
};

/// One fixed directional light, "kbe_directional_shadow_light", for shadows.
class BRANNICK_API CShadowLighting : public CLightingScheme
{
public:
    CShadowLighting();
    void Apply(CScene*, CCamera*) override { }
    /// The template light's only.
    void SetAmbientColor(const CColor& colour);
    void SetDiffuseColor(const CColor& colour);

private:
    CColor m_ambient{0, 0, 0, 255};
    CColor m_diffuse{175, 175, 175, 255};
};

/// A fixed sun and two lamps turned from the camera's view: up and to its left and right.
class BRANNICK_API CMorrowLighting_Preset01 : public CLightingScheme
{
public:
    CMorrowLighting_Preset01();
    void Setup(CScene* scene) override;
    void Apply(CScene* scene, CCamera* camera) override;

private:
    float m_ambientFactor = 0.6f, m_sunFactor = 0.72f, m_lamp1Factor = 0.42f, m_lamp2Factor = 0.18f;
    CColor m_ambient, m_sun, m_lamp1, m_lamp2;
};

/// A fixed sun and three fixed sky lights.
class BRANNICK_API CMorrowLighting_Preset02 : public CLightingScheme
{
public:
    CMorrowLighting_Preset02();
    void Setup(CScene* scene) override;
    void Apply(CScene*, CCamera*) override { }

private:
    float m_ambientFactor = 0.6f, m_sunFactor = 0.72f, m_sky1Factor = 0.28f, m_sky2Factor = 0.22f, m_sky3Factor = 0.18f;
    CColor m_ambient, m_sun, m_sky1, m_sky2, m_sky3;
};

/// A sun along the camera's view and two fill lights turned from it.
class BRANNICK_API CMorrowLighting_Preset03 : public CLightingScheme
{
public:
    CMorrowLighting_Preset03();
    void Setup(CScene* scene) override;
    void Apply(CScene* scene, CCamera* camera) override;

private:
    float m_ambientFactor = 0.15f, m_sunFactor = 0.72f, m_fillFactor = 0.36f;
    CColor m_ambient, m_sun, m_fill;
};

/// Makes the presets: the one process-wide instance is CSingleton's (GetInstance), built on
/// first use and not locked: frame thread only.
class BRANNICK_API CDefaultLightingSchemeFactory
{
public:
    static CDefaultLightingSchemeFactory& GetInstance()
    {
        return CSingleton<CDefaultLightingSchemeFactory>::GetInstance();
    }
    static CDefaultLightingSchemeFactory* GetInstancePtr() { return &GetInstance(); }

    CDefaultLightingSchemeFactory(const CDefaultLightingSchemeFactory&) = delete;
    CDefaultLightingSchemeFactory& operator=(const CDefaultLightingSchemeFactory&) = delete;
    virtual ~CDefaultLightingSchemeFactory() = default;

    /// A new preset, the caller's (deleted through the scheme's virtual destructor); null for
    /// any other value.
    CLightingScheme* Create(EnSchemeType type) const;

private:
    friend class CSingleton<CDefaultLightingSchemeFactory>;
    CDefaultLightingSchemeFactory() = default;
};

} // namespace kbe
