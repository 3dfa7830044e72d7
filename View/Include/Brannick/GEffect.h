#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GResource.h>
#include <Brannick/GTechnique.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CEffectManager;
class CRenderable;

/// A named resource that holds alternative ways (techniques) to draw one thing, each tagged
/// with a material scheme and a LOD level. Compiling tests every technique against the GPU
/// and files the supported ones by scheme and LOD level; drawing code touches the effect
/// (which compiles it after any change to the technique list) and asks for the best
/// technique for the active scheme and a LOD index.
///
/// Created only by its effect manager, which holds it; owns its techniques. Effects hold
/// textures and programs of the render system through their techniques' state sets, so the
/// host removes them before it destroys the render-system registry. Frame thread only.
class BRANNICK_API CEffect : public CResource
{
public:
    /// LOD level to the first supported technique of that level.
    using LodTechniqueMap = std::map<std::uint16_t, CTechnique*>;
    /// Scheme index to the LOD levels of the scheme.
    using BestTechniqueTable = std::map<std::uint16_t, LodTechniqueMap>;

    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;
    ~CEffect() override;

    /// Pointers for the capacities of both technique lists, a table entry for each scheme in
    /// the table and five more, plus each technique's figure.
    virtual std::uint64_t GetManageredMemBytes() const;

    /// A new technique of this effect (scheme 0, LOD_LEVEL_0, no state set), appended; the
    /// effect compiles again at its next touch.
    CTechnique* CreateTechnique();
    /// Throws CErrorException for an index beyond the list.
    CTechnique* GetTechnique(std::uint16_t index) const;
    std::uint16_t GetNumTechniques() const { return std::uint16_t(m_techniques.size()); }
    /// The techniques that passed the last compile, in technique order. Throws
    /// CErrorException for an index beyond the list.
    CTechnique* GetSupportedTechnique(std::uint16_t index) const;
    std::uint16_t GetNumSupportedTechniques() const { return std::uint16_t(m_supportedTechniques.size()); }
    /// Deletes the technique; the later ones move down one, and nothing is supported until
    /// the next compile. Throws CErrorException for an index beyond the list.
    void RemoveTechnique(std::uint16_t index);
    void RemoveAllTechniques();

    /// For the manager's active scheme, or, when the effect has none for it and no
    /// scheme-not-found handler offers one, for the lowest scheme it has: the technique of
    /// exactly lodIndex, else of the highest level below it, else of the lowest level. Null
    /// while nothing is supported. A handler's technique is answered as it is. Does not
    /// compile: touch the effect first. The renderable may be null.
    CTechnique* GetBestTechnique(std::uint16_t lodIndex, const CRenderable* renderable);
    /// Any technique of the full list draws transparent.
    bool IsTransparent() const;
    /// The reasons of the techniques that failed the last compile, in technique order.
    const std::wstring& GetUnsupportedTechniquesExplanation() const { return m_unsupportedExplanation; }
    /// The manager that created the effect; it numbers the schemes of the techniques.
    CEffectManager* GetEffectManager() const;

    /// Compiles when the technique list changed, touches every technique, then generates and
    /// loads the effect as any resource.
    void Touch() override;

protected:
    friend class CEffectManager;
    CEffect(CEffectManager* manager, const std::wstring& name, std::uint64_t handle);

    /// Files the supported techniques, logging each unsupported one and a blank effect at
    /// LL_FAILED_OPERATION.
    void Compile();
    /// Appends to the supported list; enters the table unless its scheme and LOD level are
    /// taken already.
    void InsertSupportedTechnique(CTechnique* technique);
    void ClearBestTechniqueList() { m_bestTechniques.clear(); }

    /// Compiles when needed, then generates the supported techniques; false at the first
    /// that fails.
    bool GenerateImpl() override;
    bool LoadImpl() override;
    bool UnloadImpl() override;
    bool FreeImpl() override;
    std::uint64_t CalculateSize() const override { return 0; }

private:
    /// After a removal: nothing is supported until the next compile.
    void ForgetSupported();

    std::vector<std::unique_ptr<CTechnique>> m_techniques;
    std::vector<CTechnique*> m_supportedTechniques; // not owned: entries of m_techniques
    BestTechniqueTable m_bestTechniques;
    std::wstring m_unsupportedExplanation;
    bool m_compileRequired = true;
};

} // namespace kbe
