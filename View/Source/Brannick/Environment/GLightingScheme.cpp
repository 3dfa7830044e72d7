/*
 * Keeps a list of template lights and replaces a scene's lights with copies of them. The copies
 * are separate objects, so later changes to a template reach the scene only through another setup.
 * The scene of the last successful setup is remembered, and scene lights are found in it by their
 * template's name.
 */
#include <Brannick/GLightingScheme.h>

#include <Brannick/GLight.h>
#include <Brannick/GScene.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>

namespace kbe {

CLightingScheme::CLightingScheme() = default;

CLightingScheme::~CLightingScheme()
{
    for (CLight* light : m_lights)
        delete light;
}

CLight* CLightingScheme::AddLight(const std::wstring& name)
{
    m_lights.push_back(new CLight(nullptr, name));
    return m_lights.back();
}

void CLightingScheme::RemoveLight(CLight* light)
{
    const auto found = std::find(m_lights.begin(), m_lights.end(), light);
    if (found != m_lights.end())
        m_lights.erase(found);
}

void CLightingScheme::ClearLights()
{
    m_lights.clear();
}

// Drops the result: a refused setup shows only in the log.
void CLightingScheme::Setup(CScene* scene)
{
    SetupLights(scene);
}

bool CLightingScheme::SetupLights(CScene* scene)
{
    // Checked before the scene's lights go: a scene takes at most eight.
    if (m_lights.size() > CScene::MAX_LIGHTS) {
        CSingleton<CLogManager>::GetInstance().Log(L"The lighting scheme #" + m_name +
                                                       L"# has more lights than a "
                                                       L"scene holds; the scene keeps its lights.",
                                                   LL_INVALID_ARGUMENT);
        return false;
    }
    m_scene = scene;
    scene->DestroyAllLights();
    // The copy takes over the template's name, which SceneLight relies on; templates sharing a
    // name cannot be told apart there.
    for (const CLight* light : m_lights)
        light->copyToLight(scene->CreateLight(light->GetName()));
    return true;
}

// Null before the first successful setup.
CLight* CLightingScheme::SceneLight(const CLight* templateLight) const
{
    return m_scene ? m_scene->GetLight(templateLight->GetName()) : nullptr;
}

} // namespace kbe
