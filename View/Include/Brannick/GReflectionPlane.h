#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

namespace kbe {

class CCamera;
class CPrimitiveRenderable;
class CRenderPassChain;
class CScene;

/// The plane reflection of a state set with a reflection effect: the state set makes one at
/// its first apply with an auto-linker and keeps a reference; the auto-linker hands it the
/// drawing context. The reflection pass it adds to the chain is built with the
/// post-processing passes. The context objects are borrowed. Frame thread only.
class BRANNICK_API CReflectionPlane : public CReferenced
{
public:
    /// No context yet.
    CReflectionPlane() = default;

    void SetScene(CScene* scene) { m_scene = scene; }
    /// The camera that is mirrored.
    void SetMainCamera(CCamera* camera) { m_mainCamera = camera; }
    /// The chain that receives the reflection's target and pass.
    void SetRenderPassChain(CRenderPassChain* chain) { m_passChain = chain; }
    /// The mirror surface.
    void SetPrimitiveRenderable(CPrimitiveRenderable* renderable) { m_primitiveRenderable = renderable; }

    /// The matrix (row vectors) that mirrors points in the plane through the point with the
    /// normal; a normal shorter than 1.1920929e-7 gives the identity.
    static CMatrix4f MirrorMatrix(const CVec3<float>& normal, const CVec3<float>& point);
    /// Sets the reflection camera to the main camera mirrored in the plane: position,
    /// direction and the mirrored up direction negated (so the picture is not upside down),
    /// and the main camera's aspect ratio; field of view and clip distances stay its own.
    static void MirrorCamera(const CCamera& main, CCamera& reflection, const CVec3<float>& normal,
                             const CVec3<float>& point);

private:
    CScene* m_scene = nullptr;
    CCamera* m_mainCamera = nullptr;
    CRenderPassChain* m_passChain = nullptr;
    CPrimitiveRenderable* m_primitiveRenderable = nullptr;
};

} // namespace kbe
