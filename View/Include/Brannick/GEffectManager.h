#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GEffect.h>
#include <Brannick/GResource.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace kbe {

class CRenderable;
class CTechnique;

/// Offers a technique for a material scheme that an effect has none for, the first time the
/// effect is drawn under that scheme. Implemented by post-processing techniques and the
/// host; the effect manager holds a reference to each registered handler.
class BRANNICK_API CSchemeNotFoundHandler : public CReferenced
{
public:
    /// A handler that offers a technique creates it in the effect (CreateTechnique, then
    /// SetSchemeName with the scheme name given, then its state set) and answers it; null
    /// when it has nothing to offer. The renderable may be null.
    virtual CTechnique* OnSchemeNotFound(const std::wstring& schemeName, CEffect* effect, std::uint16_t lodIndex,
                                         const CRenderable* renderable) = 0;
};

/// The one resource manager of effects. Besides creating effects by name it numbers the
/// material schemes (wide names, in order of first use, "default" being 0), keeps the active
/// scheme that passes set before they draw, and the scheme-not-found handlers per scheme
/// name (the empty name registers for every scheme).
///
/// One instance for the process (GetInstance); the host removes its effects before it
/// destroys the render-system registry. Frame thread only; nothing is locked.
class BRANNICK_API CEffectManager : public CResourceManager
{
public:
    static const std::wstring DEFAULT_SCHEME_NAME;

    /// Built on first use (safe against concurrent first calls) and destroyed when the
    /// library unloads.
    static CEffectManager* GetInstance();

    CEffectManager(const CEffectManager&) = delete;
    CEffectManager& operator=(const CEffectManager&) = delete;
    ~CEffectManager() override;

    /// Not available: each throws CErrorException ("Not implemented.").
    std::uint64_t GetManageredMainMemBytes() const override;
    std::uint64_t GetManageredGPUMemBytes() const override;
    void DumpMemoryInfo() const override;
    std::uint64_t DumpMemoryInfo(std::wostream& out) const;

    /// The effect of that name, created when there is none.
    virtual CEffect* GetOrCreate(const std::wstring& name);
    /// Appends the handler, holding a reference, to the scheme name's list; a name's
    /// handlers are asked in registration order. Null is ignored.
    virtual void AddHandler(CSchemeNotFoundHandler* handler, const std::wstring& schemeName);
    /// Removes every entry of the handler from the scheme name's list.
    virtual void RemoveHandler(CSchemeNotFoundHandler* handler, const std::wstring& schemeName);
    /// Empties the scheme name's list.
    virtual void RemoveHandlers(std::wstring schemeName);
    virtual const std::wstring& GetActiveScheme() const { return m_activeSchemeName; }
    /// A new name is numbered; the same name again changes nothing.
    virtual void SetActiveScheme(const std::wstring& name);
    /// Asks the handlers of the active scheme, then those of the empty name, each with the
    /// active scheme's name; answers the first technique offered, or null.
    virtual CTechnique* HandleMissingTechniqueForActiveScheme(CEffect* effect, std::uint16_t lodIndex,
                                                              const CRenderable* renderable);

    /// The scheme's index; a name not seen before gets the next one (the numbering only
    /// grows).
    std::uint16_t GetSchemeIndex(const std::wstring& name);
    /// The name numbered with the index. Throws CErrorException for an index no name has.
    const std::wstring& GetSchemeName(std::uint16_t index) const;
    std::uint16_t GetActiveSchemeIndex() const { return m_activeSchemeIndex; }

protected:
    /// Only "default" is numbered; it is the active scheme.
    CEffectManager();

    CResource* CreateImpl(const std::wstring& name, std::uint64_t handle) override;
    void UnloadImpl(CResource* resource) override;

private:
    using HandlerList = std::vector<CRefPtr<CSchemeNotFoundHandler>>;

    /// The first technique a handler of the list offers.
    CTechnique* AskHandlers(const std::wstring& listName, CEffect* effect, std::uint16_t lodIndex,
                            const CRenderable* renderable);

    std::map<std::wstring, HandlerList> m_handlers;
    std::map<std::wstring, std::uint16_t> m_schemeIndices;
    std::vector<std::wstring> m_schemeNames; // by index
    std::wstring m_activeSchemeName;
    std::uint16_t m_activeSchemeIndex = 0;
};

} // namespace kbe
