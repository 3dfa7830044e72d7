#include <Brannick/GRenderScenePass.h>

#include <Brannick/GCamera.h>
#include <Brannick/GLightingScheme.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GScene.h>

namespace kbe {

CRenderScenePass::CRenderScenePass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group)
    : CRenderPass(owner, name, group), m_scene(owner->GetDefaultScene())
{
    SetClearBuffers(7);
    owner->GetSceneObserver()->Watch(m_scene.get());
}

CRenderScenePass::~CRenderScenePass()
{
    Owner()->GetSceneObserver()->Unwatch(m_scene.get());
    Owner()->GetCameraObserver()->Unwatch(m_camera.get());
}

void CRenderScenePass::SetScene(CScene* scene)
{
    if (scene == m_scene.get())
        return;
    const CRefPtr<CScene> old = m_scene;
    m_scene = scene;
    CRenderPassChain::CSceneObserver* observer = Owner()->GetSceneObserver();
    observer->Watch(scene);
    observer->Unwatch(old.get());
    if (CLightingScheme* scheme = Owner()->GetLightingScheme())
        scheme->Setup(scene);
}

CScene* CRenderScenePass::GetScene() const
{
    return m_useDefaultScene ? Owner()->GetDefaultScene() : m_scene.get();
}

void CRenderScenePass::SetUseDefaultScene(bool use)
{
    m_useDefaultScene = use;
    if (use)
        SetScene(Owner()->GetDefaultScene());
}

void CRenderScenePass::SetCamera(CCamera* camera, bool updatedOutsidePass)
{
    m_cameraUpdatedOutside = updatedOutsidePass;
    if (camera == m_camera.get())
        return;
    const CRefPtr<CCamera> old = m_camera;
    m_camera = camera;
    CRenderPassChain::CCameraObserver* observer = Owner()->GetCameraObserver();
    observer->Watch(camera);
    observer->Unwatch(old.get());
}

void CRenderScenePass::SetLightingScheme(CLightingScheme* scheme)
{
    if (scheme)
        scheme->Setup(GetScene());
}

} // namespace kbe
