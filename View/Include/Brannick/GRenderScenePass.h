#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderPass.h>

#include <Orvell/CRefPtr.h>

#include <string>

namespace kbe {

class CCamera;
class CLightingScheme;
class CRenderPassChain;
class CScene;

/// The pass that draws a scene seen by a camera into its target; the host names its main
/// one "kbe_main_pass". So far it holds what the chain and the auto-linker ask of it (its
/// scene, whether it follows the chain's default scene, its camera, the lighting scheme's
/// setup on its scene); drawing the scene (camera fitting, culling into its render pool,
/// the pool's renderer within the frame budget) is not built yet, and Draw is the base's.
///
/// The pass keeps the chain's observers on its camera and scene while it holds them: a
/// camera or scene it lets go is no longer watched for it. Made and deleted by its chain;
/// holds its camera and scene by reference. Frame thread only.
class BRANNICK_API CRenderScenePass : public CRenderPass
{
public:
    /// The scene is the chain's default scene; the clear buffers are 7.
    CRenderScenePass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group);
    ~CRenderScenePass() override;

    /// The scene to draw; the chain's lighting scheme, when it has one, is set up on it. The
    /// scene must not be null.
    void SetScene(CScene* scene);
    /// The chain's default scene while the pass uses it, else its own.
    CScene* GetScene() const;
    /// On also takes the chain's default scene now; the pass follows the chain's later ones.
    void SetUseDefaultScene(bool use);
    bool GetUseDefaultScene() const { return m_useDefaultScene; }
    /// The camera must not be null; updatedOutsidePass keeps the pass from fitting its near
    /// and far.
    void SetCamera(CCamera* camera, bool updatedOutsidePass = false);
    CCamera* GetCamera() const { return m_camera.get(); }
    bool IsCameraUpdatedOutsidePass() const { return m_cameraUpdatedOutside; }

    /// Sets the scheme up on the pass's scene; the pass keeps no pointer to it. Null does
    /// nothing.
    void SetLightingScheme(CLightingScheme* scheme) override;
    std::uint64_t GetManageredMemBytes() const override { return sizeof(*this); }

private:
    CRefPtr<CScene> m_scene;
    CRefPtr<CCamera> m_camera;
    bool m_useDefaultScene = false;
    bool m_cameraUpdatedOutside = false;
};

} // namespace kbe
