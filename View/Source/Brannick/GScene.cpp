/*
 * Holds what applies to a whole scene: lights by name, fog, clip planes and a base state set. The
 * scene owns its lights and deletes them, so pointers from CreateLight and GetLight end with
 * DestroyLight, DestroyAllLights or the scene.
 */
#include <Brannick/GScene.h>

#include <Orvell/CErrorException.h>

namespace kbe {

namespace {
constexpr std::size_t kMaxLights = 8;
} // namespace

CScene::CScene() : m_stateSet(new CStateSet)
{
    m_stateSet->SetDepthTestEnabled(true);
    m_stateSet->SetVertexColourTracking(3);
}

// Made on the first call, so scenes that do not ask for it have none.
CFirstFrameIndex* CScene::GetFirstFrameOptimazer()
{
    if (!m_firstFrameIndex)
        m_firstFrameIndex = new CFirstFrameIndex;
    return m_firstFrameIndex.get();
}

CScene::~CScene()
{
    DestroyAllLights();
}

CLight* CScene::CreateLight(const std::wstring& name)
{
    if (m_lights.size() >= kMaxLights)
        KBE_THROW(L"The lights count is already reach the max count!");
    // An existing name keeps its light, and that one is returned.
    const auto [it, inserted] = m_lights.try_emplace(name, nullptr);
    if (inserted)
        it->second = new CLight(this, name);
    return it->second;
}

CLight* CScene::GetLight(const std::wstring& name) const
{
    const auto it = m_lights.find(name);
    return it == m_lights.end() ? nullptr : it->second;
}

void CScene::DestroyLight(const std::wstring& name)
{
    const auto it = m_lights.find(name);
    if (it == m_lights.end())
        return;
    CLight* light = it->second;
    // Erased before the delete, for the reason given in DestroyAllLights.
    m_lights.erase(it);
    delete light;
}

void CScene::DestroyAllLights()
{
    // The map is emptied first: a light that casts a shadow notifies the scene while it is
    // deleted, and observers must not find it in the map any more.
    LightMap lights;
    lights.swap(m_lights);
    for (const auto& [name, light] : lights)
        delete light;
    // The ambient colour goes back to its default along with the lights.
    m_ambient = c_defaultAmbient;
}

void CScene::SetFog(EnFogMode mode, const CColor& colour, float density, float start, float end)
{
    m_fogMode = mode;
    m_fogColour = colour;
    m_fogDensity = density;
    m_fogStart = start;
    m_fogEnd = end;
}

const CVec4<double>& CScene::GetClipPlane(std::uint32_t index) const
{
    // Shared by all absent indices, so the returned reference stays valid.
    static const CVec4<double> zero;
    const auto it = m_clipPlanes.find(index);
    return it == m_clipPlanes.end() ? zero : it->second;
}

} // namespace kbe
