#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderConfigManager.h>

#include <Orvell/CRefPtr.h>

namespace kbe {

class CRenderPassChain;
class CShaderUniform;

/// Grades the brightness, contrast and saturation of the chain's picture: what the passes
/// before it draw is caught in a texture, which the grading pass draws as an output pass.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain. Frame thread only.
class BRANNICK_API CColorGradingTechnique
{
public:
    explicit CColorGradingTechnique(CRenderPassChain* chain);
    /// Releases the resources first.
    virtual ~CColorGradingTechnique();
    CColorGradingTechnique(const CColorGradingTechnique&) = delete;
    CColorGradingTechnique& operator=(const CColorGradingTechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds the target, effect, program and new uniforms from the stored values and
    /// switches the passes on. Throws the chain's duplicate-name CErrorException when the
    /// target exists still (a second call without a release).
    virtual void CreateResources();

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

    // The values reach the shader at the next frame; the setters need the uniforms, which
    // exist from the first CreateResources on (the manager runs it on creation).
    void SetBrightness(float brightness);
    void SetContrast(float contrast);
    void SetSaturation(float saturation);
    float GetBrightness() const { return m_brightness; }
    float GetContrast() const { return m_contrast; }
    float GetSaturation() const { return m_saturation; }
    /// The uniforms of the last CreateResources; null before it.
    CShaderUniform* GetBrightnessUniform() const { return m_brightnessUniform.get(); }
    CShaderUniform* GetContrastUniform() const { return m_contrastUniform.get(); }
    CShaderUniform* GetSaturationUniform() const { return m_saturationUniform.get(); }

protected:
    /// Undoes CreateResources; the passes stay on the chain, off, and the uniforms and
    /// values stay.
    virtual void ReleaseResources();

private:
    CRenderPassChain* m_chain;
    CRenderConfigManager::RenderSystem m_renderSystem;
    float m_brightness = 0.12f;
    float m_contrast = 1.2f;
    float m_saturation = 1.5f;
    CRefPtr<CShaderUniform> m_brightnessUniform;
    CRefPtr<CShaderUniform> m_contrastUniform;
    CRefPtr<CShaderUniform> m_saturationUniform;
};

} // namespace kbe
