/*
 * Shares render state between texts with the same font page, colour, depth test and sidedness. A
 * texture, null included, gets a number on first use; the number and the other settings form the
 * key, and a set is built on a miss and kept until RemoveAll. The destructor depends on whether
 * the render system registry is still there, because textures must not be released after their
 * backend.
 */
#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CColor.h>

#include <atomic>
#include <functional>

namespace kbe {

namespace {

std::atomic<CTextStateSetManager*> s_existing{nullptr};

} // namespace

// The two flags take the lowest bits beside the shifted texture number: number 3 with depth test
// and one side gives 3 * 4 + 2 = 14. Multiplying before the colour is mixed in spreads small
// numbers over the word, so they do not simply collide with low colour bits.
std::size_t CTextStateSetManager::KeyHash::operator()(const Key& key) const noexcept
{
    const std::uint64_t high =
        (std::uint64_t(key.textureId) << 2) | (key.depthTest ? 2u : 0u) | (key.twoSided ? 1u : 0u);
    return std::hash<std::uint64_t>{}(high * 0x9E3779B97F4A7C15ull ^ key.colour);
}

CTextStateSetManager& CTextStateSetManager::GetInstance()
{
    static CTextStateSetManager& instance = []() -> CTextStateSetManager& {
        static CTextStateSetManager made;
        s_existing.store(&made);
        return made;
    }();
    return instance;
}

CTextStateSetManager* CTextStateSetManager::GetInstancePtr()
{
    return &GetInstance();
}

CTextStateSetManager* CTextStateSetManager::GetExistingInstance()
{
    return s_existing.load();
}

CTextStateSetManager::CTextStateSetManager() = default;

CTextStateSetManager::~CTextStateSetManager()
{
    CTextStateSetManager* self = this;
    s_existing.compare_exchange_strong(self, nullptr);
    // Textures point back at their backend's manager: once the host has destroyed the
    // registry without clearing the cache first, its sets are left to the process's end
    // rather than released into a backend that is gone.
    if (!CRenderSystemManager::GetInstance()) {
        // Sets under the null texture's number carry no font page, so RemoveAll can destroy them
        // normally. If null was never asked for there is no such number and every set is let go.
        const auto vector = m_textureIds.find(nullptr);
        for (auto& [key, stateSet] : m_stateSets)
            if (vector == m_textureIds.end() || key.textureId != vector->second.id)
                stateSet.release();
        // The map holds the textures as well, so these references have to be let go too before
        // RemoveAll clears it.
        for (auto& [texture, entry] : m_textureIds)
            entry.held.release();
    }
    RemoveAll();
}

// The cache keeps ownership and hands the same set to each text with an equal key. A caller that
// needs other values has to clone it, as CText3DNode::StateSetFor does.
CStateSet* CTextStateSetManager::GetOrCreateTextStateSet(CTexture* texture, bool depthTest, std::uint32_t colour,
                                                         bool twoSided)
{
    const Key key{GetTexID(texture), colour, depthTest, twoSided};
    if (const auto it = m_stateSets.find(key); it != m_stateSets.end())
        return it->second.get();
    CStateSet* stateSet = CreateTextStateSet(texture, depthTest, colour, twoSided);
    m_stateSets.emplace(key, stateSet);
    return stateSet;
}

CStateSet* CTextStateSetManager::CreateTextStateSet(CTexture* texture, bool depthTest, std::uint32_t colour,
                                                    bool twoSided)
{
    auto* stateSet = new CStateSet;
    stateSet->SetDiffuse(CColor::FromInteger(colour));
    if (texture) {
        CTextureState* unit = stateSet->CreateTextureState();
        unit->SetWrap(CTextureState::WP_FIRST, CTextureState::WM_REPEAT);
        unit->SetWrap(CTextureState::WP_SECOND, CTextureState::WM_REPEAT);
        unit->SetFilter(CTextureState::FP_MIN, CTextureState::FM_LINEAR);
        unit->SetFilter(CTextureState::FP_MAG, CTextureState::FM_LINEAR);
        unit->SetTexture(texture);
        // The atlas holds coverage; the text's colour comes from the set's diffuse colour.
        unit->SetEnvironmentMode(CTextureState::EM_MODULATE);
        // Blending is set for textured text alone, where partial coverage at glyph edges must mix
        // with the background. Outline text keeps the set's default.
        stateSet->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    }
    stateSet->SetDepthTestEnabled(depthTest);
    // With depth writes on, the transparent parts of a quad would hide whatever is drawn behind it
    // later.
    stateSet->SetDepthWriteEnabled(false);
    stateSet->SetLightingEnabled(false);
    stateSet->SetFaceMode(twoSided ? FM_FRONT_AND_BACK : FM_FRONT);
    return stateSet;
}

// Null is an ordinary key here and gets a number of its own. The entry holds the texture, so its
// address cannot be reused by another one while the number is in use.
std::uint32_t CTextStateSetManager::GetTexID(CTexture* texture)
{
    const auto [it, added] = m_textureIds.try_emplace(texture, TextureEntry{0, texture});
    if (added)
        it->second.id = ++m_lastTextureId;
    return it->second.id;
}

// The number counter is not reset, so textures seen afterwards get fresh numbers.
void CTextStateSetManager::RemoveAll()
{
    m_stateSets.clear();
    m_textureIds.clear();
}

} // namespace kbe
