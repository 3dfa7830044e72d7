#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GEffectManager.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CEffect;
class CRenderable;
class CStateSet;
class CTechnique;

/// A scheme-not-found handler that draws a material under a scheme of its own with a
/// changed copy of the state set the material draws with under "default" (G-buffer,
/// shadow depth and shadow receiver passes).
///
/// What the copy looks like may depend on the renderable (a line list writes nothing to
/// the G-buffer, a node that casts no shadow draws nothing into the shadow map), so one
/// technique per effect and scheme cannot serve every renderable of a shared effect. The
/// handler keeps one technique per variant instead, each under a scheme name of its own
/// (the scheme asked for, "#" and the variant number) that no pass makes active: the effect
/// never finds them for the scheme asked for, asks the handler at every draw, and the
/// handler answers the technique of the variant the renderable needs, made on first use.
///
/// The handler holds a reference to every effect it added techniques to, until
/// RemoveTechniques takes them out again (its owner does so when it goes). Frame thread only.
class BRANNICK_API CDefaultSchemeCloneHandler : public CSchemeNotFoundHandler
{
public:
    CTechnique* OnSchemeNotFound(const std::wstring& schemeName, CEffect* effect, std::uint16_t lodIndex,
                                 const CRenderable* renderable) final;

    /// Removes the techniques it added from their effects and lets the effects go.
    void RemoveTechniques();
    /// The number of effects that hold techniques of the handler.
    std::size_t GetEffectCount() const { return m_effects.size(); }

    /// The state set of the effect's best technique for LOD 0 under "default" in the effect's
    /// manager (the active scheme is restored afterwards); null when there is none.
    static CStateSet* GetDefaultStateSet(CEffect* effect);

protected:
    /// Variants are numbered from 0 to variantCount - 1.
    explicit CDefaultSchemeCloneHandler(unsigned int variantCount) : m_variantCount(variantCount) { }
    ~CDefaultSchemeCloneHandler() override;

    /// The variant the renderable (possibly null) draws with; a number beyond the variants
    /// is taken as the last.
    virtual unsigned int ChooseVariant(const CRenderable* renderable) const = 0;
    /// The state set of a new technique of the variant, made from the material's default
    /// state set, which is null when the effect has none; null offers nothing.
    virtual CRefPtr<CStateSet> MakeStateSet(unsigned int variant, CStateSet* defaultStateSet) = 0;

private:
    /// The scheme indices of the variants of one scheme asked for.
    struct CSchemeVariants
    {
        const CEffectManager* manager;
        std::wstring scheme;
        std::vector<std::uint16_t> indices;
    };

    const CSchemeVariants& VariantsOf(CEffectManager* manager, const std::wstring& schemeName);
    bool IsOwnScheme(const CEffectManager* manager, std::uint16_t index) const;

    unsigned int m_variantCount;
    std::vector<CSchemeVariants> m_schemes;
    std::vector<CRefPtr<CEffect>> m_effects;
};

} // namespace kbe
