#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <unordered_map>

namespace kbe {

class CStateSet;
class CTexture;

/// The process's cache of text state sets: one shared state set per combination of texture,
/// depth test, two-sided display and colour, so that all text of one look draws with one
/// state set. Users must not change the sets they are handed. Every texture the cache was
/// asked about is held until RemoveAll, so that no other texture can take its address while
/// its sets are cached. A host calls RemoveAll (through GetExistingInstance) before it
/// destroys the render-system registry.
///
/// A singleton made on first use (thread-safe), destroyed when the library unloads. Frame
/// thread only: no lock.
class BRANNICK_API CTextStateSetManager
{
public:
    static CTextStateSetManager& GetInstance();
    static CTextStateSetManager* GetInstancePtr();
    /// The instance when it exists (made and not yet destroyed); null otherwise, without
    /// making it. For teardown code.
    static CTextStateSetManager* GetExistingInstance();

    CTextStateSetManager(const CTextStateSetManager&) = delete;
    CTextStateSetManager& operator=(const CTextStateSetManager&) = delete;

    /// The shared state set of the combination; the cache keeps its reference, the caller
    /// gets none. A null texture (vector text) is a key like any other.
    CStateSet* GetOrCreateTextStateSet(CTexture* texture, bool depthTest, std::uint32_t colour, bool twoSided);
    /// Releases every cached state set and texture and forgets the texture ids.
    void RemoveAll();

protected:
    CTextStateSetManager();
    virtual ~CTextStateSetManager();

    CStateSet* CreateTextStateSet(CTexture* texture, bool depthTest, std::uint32_t colour, bool twoSided);
    std::uint32_t GetTexID(CTexture* texture);

private:
    struct Key
    {
        std::uint32_t textureId;
        std::uint32_t colour;
        bool depthTest;
        bool twoSided;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct TextureEntry
    {
        std::uint32_t id;
        CRefPtr<CTexture> held;
    };

    std::unordered_map<Key, CRefPtr<CStateSet>, KeyHash> m_stateSets;
    std::unordered_map<CTexture*, TextureEntry> m_textureIds;
    std::uint32_t m_lastTextureId = 0;
};

} // namespace kbe
