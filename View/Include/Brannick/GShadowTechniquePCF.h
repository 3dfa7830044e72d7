#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GDefaultSchemeCloneHandler.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GShadowTechnique.h>

#include <Orvell/CRefPtr.h>
#include <Quillon/CVec2.h>

#include <string>

namespace kbe {

class CCamera;
class CRectangleOverlay;
class CShaderProgram;
class CShaderUniform;
class CTexture;
class CTextureTarget;

/// Percentage-closer-filtered shadows of one light of shadow type 1: a depth pass draws the
/// chain's default scene from a light camera into the square "kbe_shadowmap_target" whenever
/// the light is shadow-dirty, and the chain's "kbe_main_pass" draws every material with a
/// receiver that compares against that map. A chain carries the shadow of one light at a
/// time. Made, built, destroyed and deleted by the chain's CShadowTechManager. Frame thread.
class BRANNICK_API CShadowTechniquePCF : public CShadowTechnique
{
public:
    /// The depth-only copy of every material for the caster scheme: no colour writes, and no
    /// depth writes either for translucent materials (diffuse alpha 204 or less) and for
    /// visual nodes that cast no shadow.
    class BRANNICK_API CRenderDepthHandler : public CDefaultSchemeCloneHandler
    {
    public:
        CRenderDepthHandler() : CDefaultSchemeCloneHandler(2) { }

    protected:
        unsigned int ChooseVariant(const CRenderable* renderable) const override;
        CRefPtr<CStateSet> MakeStateSet(unsigned int variant, CStateSet* defaultStateSet) override;
    };

    /// Decides before each draw of the depth pass whether the map is redrawn (the light is
    /// shadow-dirty) and then aims the light camera.
    class BRANNICK_API CShadowMapUpdateListener : public CRenderScenePass::CRenderPassListener
    {
    public:
        explicit CShadowMapUpdateListener(CLight* light) : m_light(light) { }
        void PreRender(CRenderScenePass* pass) override;
        void PostRender(CRenderScenePass*) override { }

    private:
        CLight* m_light;
    };

    /// The receiver copy of every material for the receiver scheme: the shared shadow
    /// uniforms, a receiver program unless the material brings its own, and the shadow map as
    /// the texture state after the material's own. Owns the settings all its receivers share.
    class BRANNICK_API CShadowmapHandler : public CDefaultSchemeCloneHandler
    {
    public:
        /// Builds the two receiver programs under names of the chain's own (their defines
        /// follow this handler's clip counts, and unloading them must not touch another
        /// chain's programs).
        CShadowmapHandler(CTexture* shadowMap, const CRenderPassChain* chain);
        ~CShadowmapHandler() override;

        CShaderUniform* GetBiasUniform() const { return m_bias.get(); }
        CShaderUniform* GetStrengthUniform() const { return m_strength.get(); }
        CShaderUniform* GetTwoSideUniform() const { return m_twoSide.get(); }
        CShaderUniform* GetMapSizeUniform() const { return m_mapSize.get(); }
        CShaderUniform* GetMapSizeInvUniform() const { return m_mapSizeInv.get(); }
        CShaderUniform* GetPoissonUniform() const { return m_poisson.get(); }
        CShaderProgram* GetPlainProgram() const { return m_plainProgram.get(); }
        CShaderProgram* GetNormalMapProgram() const { return m_normalMapProgram.get(); }

        float GetShadowBias() const { return m_biasValue; }
        void SetShadowBias(float bias);
        float GetShadowStrength() const { return m_strengthValue; }
        void SetShadowStrength(float strength);
        bool GetIsOpenTwoSideLighting() const { return m_twoSideValue != 0; }
        void SetIsOpenTwoSideLighting(bool on);
        void SetResolution(const CVec2<int>& size);
        void SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount);

        /// The highest bias the receivers apply (they clamp the slope-scaled bias to it).
        static constexpr float c_maxBias = 0.01f;

    protected:
        unsigned int ChooseVariant(const CRenderable* renderable) const override;
        CRefPtr<CStateSet> MakeStateSet(unsigned int variant, CStateSet* defaultStateSet) override;

    private:
        CPostProcessHelper::CProgramRecipe PlainRecipe() const;
        CPostProcessHelper::CProgramRecipe NormalMapRecipe() const;

        std::wstring m_suffix;
        CRefPtr<CTexture> m_shadowMap;
        CRefPtr<CShaderProgram> m_plainProgram;
        CRefPtr<CShaderProgram> m_normalMapProgram;
        CRefPtr<CShaderUniform> m_bias;
        float m_biasValue = 0.01f;
        int m_twoSideValue = 0;
        CRefPtr<CShaderUniform> m_mapSize;
        CRefPtr<CShaderUniform> m_mapSizeInv;
        CRefPtr<CShaderUniform> m_strength;
        CRefPtr<CShaderUniform> m_twoSide;
        float m_strengthValue = 1.0f;
        CRefPtr<CShaderUniform> m_poisson;
        unsigned int m_clipPlaneCount = 1;
        unsigned int m_clipVolumeCount = 0;
    };

    CShadowTechniquePCF(CRenderPassChain* chain, CLight* light);
    ~CShadowTechniquePCF() override;

    /// Throws CErrorException, before it changes anything, when the chain has no scene pass
    /// "kbe_main_pass", already has a "kbe_shadowmap_depth_pass" (another light's shadow) or
    /// has no texture target "kbe_shadowmap_target".
    void Build() override;
    void Destroy() override;

    /// The caster and receiver scheme names of the chain.
    static std::wstring CasterScheme(const CRenderPassChain* chain);
    static std::wstring ReceiverScheme(const CRenderPassChain* chain);
    /// True when the device's driver version is 2 or more.
    static bool IsSupportedOnCurrentDevice();

    // Settings; valid after Build.
    float GetShadowBias() const;
    /// A bias above 0.01, which the receivers could not apply, is clamped to it (logged);
    /// a negative or not finite one is refused (logged).
    void SetShadowBias(float bias);
    float GetShadowStrength() const;
    void SetShadowStrength(float strength);
    bool GetIsOpenTwoSideLighting() const;
    void SetIsOpenTwoSideLighting(bool on);
    const CVec2<int>& GetResolution() const { return m_resolution; }
    /// Sizes below 1 are refused.
    void SetResolution(const CVec2<int>& size);
    void SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount);
    bool IsDebugShadowMap() const { return m_debugOverlay.get() != nullptr; }
    void SetDebugShadowMap(bool on);

    CTextureTarget* GetShadowMapTarget() const { return m_target; }
    CCamera* GetLightCamera() const { return m_lightCamera.get(); }
    CRenderDepthHandler* GetDepthHandler() const { return m_depthHandler.get(); }
    CShadowmapHandler* GetReceiverHandler() const { return m_receiverHandler.get(); }

private:
    CVec2<int> m_resolution{1024, 1024};
    CRefPtr<CRectangleOverlay> m_debugOverlay;
    CTextureTarget* m_target = nullptr;
    CRefPtr<CCamera> m_lightCamera;
    CRefPtr<CRenderDepthHandler> m_depthHandler;
    CRefPtr<CShadowmapHandler> m_receiverHandler;
};

} // namespace kbe
