#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderConfigManager.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>

namespace kbe {

class CRenderPassChain;
class CShaderUniform;

/// Tone-maps the chain's picture by one of its curves, scaled by an exposure: an input pass
/// catches the picture drawn so far in a texture, and a quad pass draws it through the curve
/// into what follows (normally the chain's output). The curve and exposure are the
/// technique's own, apart from the scene's tone-mapping settings. The program runs on render
/// system 1 only; elsewhere the picture passes through unchanged. The effect carries the
/// chain in its name; the program is shared by name.
/// Built, owned and deleted by the chain's post-process manager, which registers the
/// passes when it is made; the passes belong to the chain. Frame thread only.
class BRANNICK_API CToneMappingTechnique
{
public:
    enum EnToneMappingType : std::uint32_t
    {
        TMT_NONE = 0, ///< the colour unchanged
        TMT_LINEAR = 1,
        TMT_REINHARD = 2,
        TMT_UNCHARTED2 = 3, ///< filmic, white point 5.0
        TMT_OPTIMIZED_CINEON = 4
    };

    explicit CToneMappingTechnique(CRenderPassChain* chain);
    /// Releases the resources first.
    virtual ~CToneMappingTechnique();
    CToneMappingTechnique(const CToneMappingTechnique&) = delete;
    CToneMappingTechnique& operator=(const CToneMappingTechnique&) = delete;

    /// Creates the technique's passes in the post-process group, switched off; throws the
    /// chain's duplicate-name CErrorException when one of them exists.
    static void RegisterPasses(CRenderPassChain* chain);

    /// Builds the target, the effect and the program and switches the passes on. Throws the
    /// chain's duplicate-name CErrorException when the chain holds "kbe_tonemapping_target".
    virtual void CreateResources();

    /// Throws CErrorException for a value that names no curve; the type stays.
    void SetToneMappingType(EnToneMappingType type);
    EnToneMappingType GetToneMappingType() const { return m_type; }
    void SetExposure(float exposure);
    float GetExposure() const { return m_exposure; }

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

protected:
    /// Undoes CreateResources; the passes stay on the chain, off. The uniforms stay.
    virtual void ReleaseResources();

private:
    CRenderPassChain* m_chain;
    CRenderConfigManager::RenderSystem m_renderSystem;
    float m_exposure = 1.0f;
    EnToneMappingType m_type = TMT_NONE;
    CRefPtr<CShaderUniform> m_exposureUniform;
    CRefPtr<CShaderUniform> m_typeUniform;
    bool m_created = false;
};

} // namespace kbe
