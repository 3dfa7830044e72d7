#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace kbe {

class CAnimationManager;
class CShaderUniform;
class CSunModel;
class CViewport;

/// The background BT_ATMOSPHERE: a quad over the whole viewport whose held program "mySky"
/// computes the sky per pixel by single scattering of sunlight through a thin atmosphere, adds
/// clouds of fractal simplex noise, and shows below the horizon a plain ground colour or the
/// ground texture (the grass texture of the resource folder, loaded at construction). Every
/// parameter is a uniform its setter writes; the scene camera gives only its orientation and
/// aspect ratio, and the sky always has a 45° field of view along the shorter screen side. Its
/// sun is the sky sphere's and can steer a named scene light the same way.
///
/// Ready to draw when constructed. The viewport is not owned; the viewport forgets the sky
/// when it lets it go. Frame thread only.
class BRANNICK_API CSkyAtmosphere : public CSky
{
public:
    /// The third argument is not used.
    explicit CSkyAtmosphere(CViewport* viewport = nullptr, bool renderedBySunLight = false,
                            CAnimationManager* = nullptr);
    CSkyAtmosphere(const CSkyAtmosphere&) = delete;
    CSkyAtmosphere& operator=(const CSkyAtmosphere&) = delete;

    // Setters that ignore a value outside their range without a message. The four constants
    // of the scattering compare their argument in double precision.
    /// 0 to 1.
    void SetCloudCover(float cover);
    /// 0.0001 to 0.1.
    void SetCloudSharpness(float sharpness);
    /// 1 to 8.
    void SetNoiseNumIteration(int octaves);
    /// 0 to 32.
    void SetNoiseScale(float scale);
    /// 0 to 8.
    void SetNoiseScaleMultiplier(float multiplier);
    /// 0 to 1.
    void SetNoiseWeight(float weight);
    /// 0 to 0.01.
    void SetKMie(float km);
    /// 0 to 0.2.
    void SetKRayleigh(float kr);
    /// Strictly between -1 and 0.
    void SetMieG(float g);
    /// 1 to 4.
    void SetGamma(float gamma);
    /// Each component -0.03 to 0.03; kept for the host, it drives nothing.
    void SetCloudSpeed(const CVec2<float>& speed);
    /// A value outside 0 to 100 is logged (LL_INVALID_ARGUMENT) and used all the same.
    void SetSunEnergy(float energy);
    /// The wavelengths of the three channels in micrometres.
    void SetSunColor(const CVec3<float>& colour);
    void SetCloudColor(const CVec3<float>& colour);
    void SetNoiseOffset(CVec2<float> offset);
    void SetCloudEffectEnable(bool enable);
    /// Also switches the ground to this plain colour.
    void SetGroundColor(const CVec3<float>& colour);
    /// Switches the ground to the texture of the file; a file that cannot be loaded (logged,
    /// LL_REPORT) leaves the ground as it was.
    void SetGroundTexture(const std::wstring& path);
    /// Reaches the program only while the frustum flag is set; otherwise each frame takes the
    /// scene camera's ratio.
    void SetAspectRatio(float aspect);
    void SetViewPort(CViewport* viewport);
    /// Has no effect.
    void SetAnimationManager(CAnimationManager*) { }

    /// Stores each value v as 2v - 1, the part of the screen the sky's quad fills in
    /// normalised device coordinates.
    void SetFrustumPara(bool enable, float left, float right, float bottom, float top) override;

    /// Takes both angles from the direction, then stores it normalised.
    void SetSunDirection(const CVec3<float>& direction);
    /// As the sky sphere's.
    void SetSunVerticalAngle(float angle);
    void SetSunHorizontalAngle(float angle);
    float GetSunVerticalAngle() const;
    float GetSunHorizontalAngle() const;
    void SetSunLightSourceByName(const std::wstring& name);
    void SetIsRenderedBySunLight(bool on);
    bool IsRenderedBySunLight() const;

    const CVec3<float>& GetSunDirection() const;
    const CVec3<float>& GetSunColor() const { return m_sunColor; }
    const CVec3<float>& GetGroundColor() const { return m_groundColor; }
    const CVec3<float>& GetCloudColor() const { return m_cloudColor; }
    float GetCloudCover() const { return m_cloudCover; }
    float GetCloudSharpness() const { return m_cloudSharpness; }
    const CVec2<float>& GetCloudSpeed() const { return m_cloudSpeed; }
    const CVec2<float>& GetNoiseOffset() const { return m_noiseOffset; }
    int GetNoiseNumIteration() const { return m_noiseOctaves; }
    float GetNoiseScale() const { return m_noiseScale; }
    float GetNoiseScaleMultiplier() const { return m_noiseScaleMultiplier; }
    float GetNoiseWeight() const { return m_noiseWeight; }
    bool GetCloudEffectEnable() const { return m_cloudEffect; }
    float GetSunEnergy() const { return m_sunEnergy; }
    float GetKRayleigh() const { return m_kRayleigh; }
    float GetKMie() const { return m_kMie; }
    float GetMieG() const { return m_mieG; }
    float GetGamma() const { return m_gamma; }
    bool GetGroundTextureEnable() const { return !m_pureColorGround; }
    float GetAspectRatio() const { return m_aspectRatio; }

    /// Every value but the noise offset and the aspect ratio back to its first one, the ground
    /// a plain colour.
    void ResetSetting();

    void DetachFromViewport() override;

protected:
    ~CSkyAtmosphere() override;

    /// The program "mySky" and the twenty-two uniforms from the current values; then the
    /// grass texture, when the program is complete.
    void SetShaderProgram(CStateSet* stateSet);
    /// The quad's projection (the stored part of the screen, or the whole) and the scene
    /// camera's aspect ratio and inverse view rotation.
    void SyncCamera(CCamera* camera) override;
    void CalculateSunDirection();
    CColor UpdateLightColorWithDirection() const;
    void OnLightSourceChanged();

private:
    static constexpr std::size_t c_uniformCount = 22;

    template <class T>
    void WriteUniform(std::size_t index, const T& value);
    void SetPureColorGround(bool pure);

    CMatrix4<float> m_quadView;
    CMatrix4<float> m_quadProjection;
    CMatrix3<float> m_viewInverse;
    CVec3<float> m_sunColor{0.65f, 0.57f, 0.475f};
    CVec3<float> m_groundColor{0.5f, 0.5f, 0.5f};
    CVec3<float> m_cloudColor{1.0f, 1.0f, 1.0f};
    float m_cloudCover = 0.5f;
    float m_cloudSharpness = 0.1f;
    CVec2<float> m_noiseOffset;
    CVec2<float> m_cloudSpeed{0.0f, 0.003f};
    int m_noiseOctaves = 8;
    float m_noiseScale = 16.0f;
    float m_noiseScaleMultiplier = 2.5f;
    float m_noiseWeight = 0.65f;
    bool m_cloudEffect = true;
    bool m_pureColorGround = false;
    float m_sunEnergy = 15.0f;
    float m_kRayleigh = 0.0025f;
    float m_kMie = 0.0015f;
    float m_mieG = -0.95f;
    float m_gamma = 2.2f;
    std::array<CRefPtr<CShaderUniform>, c_uniformCount> m_uniforms;
    float m_aspectRatio = 1.0f;
    std::unique_ptr<CSunModel> m_sun;
};

} // namespace kbe
