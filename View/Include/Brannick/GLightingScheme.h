#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>

#include <string>
#include <vector>

namespace kbe {

class CCamera;
class CLight;
class CScene;

/// A named set of template lights, installed in a scene and then kept in step with the
/// camera. The host hands a scheme to its pass chain, which owns it from then on and deletes
/// it when it is replaced or the chain goes; the chain's scene passes run Setup on their scene
/// when they get the scheme or a new scene, and Apply with their scene and camera on every new
/// frame. The template lights belong to the scheme and to no scene; the scene's copies are
/// the scene's. The scheme holds a reference on the scene of its last Setup, which its colour
/// setters reach. Frame thread only.
class BRANNICK_API CLightingScheme
{
public:
    CLightingScheme();
    CLightingScheme(const CLightingScheme&) = delete;
    CLightingScheme& operator=(const CLightingScheme&) = delete;
    /// Deletes the template lights (not the scene's copies).
    virtual ~CLightingScheme();

    /// A new template light of the name, without a scene; the scheme owns it.
    CLight* AddLight(const std::wstring& name);
    /// Takes the first entry of the light out of the list; the light becomes the caller's.
    void RemoveLight(CLight* light);
    /// Empties the list; the lights become the caller's.
    void ClearLights();
    const std::vector<CLight*>& GetLightArray() const { return m_lights; }
    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }

    /// Replaces every light of the scene (which gets the ambient colour (100, 100, 100)) by a
    /// copy of each template light, of the same name. A scheme of more templates than a scene
    /// holds lights is refused before anything changes (logged, LL_INVALID_ARGUMENT).
    virtual void Setup(CScene* scene);
    /// Moves the scene's lights of the scheme relative to the camera.
    virtual void Apply(CScene* scene, CCamera* camera) = 0;

protected:
    /// The work of Setup; false, the scene left as it was, when the scheme is refused.
    bool SetupLights(CScene* scene);
    /// The scene of the last Setup; null before it.
    CScene* GetScene() const { return m_scene.get(); }
    /// The scene light named as the template light, when Setup has given the scheme a scene.
    CLight* SceneLight(const CLight* templateLight) const;

private:
    CRefPtr<CScene> m_scene;
    std::vector<CLight*> m_lights;
    std::wstring m_name;
};

} // namespace kbe
