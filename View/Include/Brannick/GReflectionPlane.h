#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <string>

namespace kbe {

class CCamera;
class CPrimitiveRenderable;
class CRenderPassChain;
class CRenderScenePass;
class CScene;
class CStateSet;
class CTexture;
class CTextureTarget;

/// The plane reflection of a state set with a reflection effect: the state set makes one at
/// its first apply with an auto-linker and keeps a reference; the auto-linker hands it the
/// drawing context. It adds a texture target and a scene pass to the chain that draw the
/// scene from the main camera mirrored in the renderable's plane, placed by its node; both go
/// with the plane (or with the chain, whichever goes first). The context objects are
/// borrowed. Frame thread only.
class BRANNICK_API CReflectionPlane : public CReferenced
{
public:
    /// No context yet.
    CReflectionPlane();
    /// Takes the pass and the target off the chain while the chain is there.
    ~CReflectionPlane() override;
    CReflectionPlane(const CReflectionPlane&) = delete;
    CReflectionPlane& operator=(const CReflectionPlane&) = delete;

    void SetScene(CScene* scene) { m_scene = scene; }
    /// The camera that is mirrored.
    void SetMainCamera(CCamera* camera) { m_mainCamera = camera; }
    /// The chain that receives the reflection's target and pass.
    void SetRenderPassChain(CRenderPassChain* chain) { m_passChain = chain; }
    /// The mirror surface: its first vertex and first normal make the plane in the node's
    /// space. Null does nothing; throws std::out_of_range (the renderable kept) when it has no
    /// vertex or no normal.
    void SetPrimitiveRenderable(CPrimitiveRenderable* renderable);
    /// Whether the renderable can carry a mirror: it has a vertex and a normal.
    static bool CanMirror(const CPrimitiveRenderable& renderable);

    /// Builds the mirror camera, the target "TextureTarget"N and the scene pass
    /// "planeReflection_pass"N (N counts the planes of the process), adds the reflection
    /// texture to the state set and points the "refMVP" uniform of its vertex shader at the
    /// mirror camera. False (nothing built) without chain, main camera, renderable or scene,
    /// or when called before.
    bool AddReflectPlane(CStateSet* stateSet);

    /// The reflection picture; null before AddReflectPlane.
    CTexture* GetReflectionMap() const;
    CCamera* GetReflectionCamera() const { return m_reflectionCamera.get(); }
    CRenderScenePass* GetReflectionPass() const { return m_reflectionPass; }
    const CVec3<float>& GetPlaneNormal() const { return m_planeNormal; }
    const CVec3<float>& GetPlanePoint() const { return m_planePoint; }

    /// The matrix (row vectors) that mirrors points in the plane through the point with the
    /// normal; a normal shorter than 1.1920929e-7 gives the identity.
    static CMatrix4f MirrorMatrix(const CVec3<float>& normal, const CVec3<float>& point);
    /// Sets the reflection camera to the main camera mirrored in the plane: position,
    /// direction and the mirrored up direction negated (so the picture is not upside down),
    /// and the main camera's aspect ratio and field of view; clip distances stay its own.
    static void MirrorCamera(const CCamera& main, CCamera& reflection, const CVec3<float>& normal,
                             const CVec3<float>& point);

    /// Numbers the planes of the process.
    static int sGlobalPlaneIndex;

private:
    class CPlaneReflectPassListener;

    /// The chain let the reflection pass go: nothing is left to take off it.
    void PassGone();

    CScene* m_scene = nullptr;
    CCamera* m_mainCamera = nullptr;
    CRenderPassChain* m_passChain = nullptr;
    CPrimitiveRenderable* m_primitiveRenderable = nullptr;
    CRefPtr<CCamera> m_reflectionCamera;
    CRefPtr<CTextureTarget> m_reflectionTarget;
    /// Owned by the pass; tells the plane when the chain lets the pass go.
    CPlaneReflectPassListener* m_listener = nullptr;
    CRenderScenePass* m_reflectionPass = nullptr;
    std::wstring m_targetName;
    std::wstring m_passName;
    CVec3<float> m_planeNormal;
    CVec3<float> m_planePoint;
};

} // namespace kbe
