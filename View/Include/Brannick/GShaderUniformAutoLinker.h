#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GLight.h>

#include <Orvell/CReferenced.h>

#include <Quillon/CMatrix3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <optional>
#include <vector>

namespace kbe {

class CCamera;
class CReflectionPlane;
class CGraphicsDevice;
class CRenderable;
class CRenderPassChain;
class CScene;
class CSceneNode;
class CShaderProgram;
class CShaderUniform;
class CSkybox;
class CStateSet;
class CTexture;

/// Computes the values of automatically linked uniforms from the drawing context of the
/// moment (program, scene with its lights, camera, renderable, device) and writes them into
/// the uniforms of the current program before every draw (UpdateAndSetUniforms).
///
/// Matrices follow the math library's row-vector order: model-view is `model * view`,
/// view-projection `view * projection`. TI(M) is the transpose of the inverse of the upper
/// 3 x 3 of M. "The state set" is the current renderable's rendering state set for level of
/// detail 0; "the world transform" is the renderable's, the identity when it has none.
///
/// A missing context object gives neutral values: identity matrices, the blank light (a
/// default light with black diffuse and specular colours) for a light that is not there,
/// the default ambient (1, 1, 1, 1) without a scene, zero camera values without a camera,
/// the values of a default state set without a state set, and the initial viewport
/// (1 x 1 pixels) without a device.
///
/// None of the context pointers holds a reference: the owner of the linker (a renderer or a
/// pass) keeps the objects alive. Derived matrices are cached per linker until the camera
/// or the object changes. Reference counted; used by one thread at a time, the one that
/// draws.
class BRANNICK_API CShaderUniformAutoLinker : public CReferenced
{
public:
    CShaderUniformAutoLinker();
    /// Copies every field (the copy starts unreferenced).
    CShaderUniformAutoLinker(const CShaderUniformAutoLinker& other);
    CShaderUniformAutoLinker& operator=(const CShaderUniformAutoLinker& other);
    ~CShaderUniformAutoLinker() override;

    // ---- Context -----------------------------------------------------------------------------

    /// The program whose uniforms UpdateAndSetUniforms fills.
    void SetCurrentShaderProgram(CShaderProgram* program) { m_program = program; }
    void SetGraphicsDevice(CGraphicsDevice* device) { m_device = device; }
    /// The lights that light values read; null for none.
    void SetCurrentLights(const LightMap* lights) { m_lights = lights; }
    /// A different scene also makes its lights current (none for null).
    void SetCurrentScene(CScene* scene);
    /// A different camera also drops the camera-dependent caches.
    void SetCurrentCamera(CCamera* camera);
    CCamera* GetCurrentCamera() const { return m_camera; }
    /// Where the shadow depth pass is looked up; null for none.
    void SetCurrentPassChain(CRenderPassChain* chain) { m_passChain = chain; }
    /// The light camera becomes the camera of the current pass chain's shadow depth pass
    /// ("kbe_shadowmap_depth_pass"), or null without a chain or such a pass. Uniforms that
    /// take the light as their source camera read it.
    void SetCurrentLightCamera();
    /// Always drops the object-dependent caches, also for the renderable already current.
    void SetCurrentRenderable(CRenderable* renderable);
    /// Gives the plane the current camera, chain and scene and, when it can carry a mirror
    /// (a primitive renderable with a vertex and a normal), the current renderable; false
    /// when it cannot.
    bool SetReflection(CReflectionPlane* plane) const;
    /// The sky box of the scene being drawn, the source of environment lighting; null for
    /// none. Not owned: the viewport holds it.
    void SetEnvironment(CSkybox* skybox) { m_skybox = skybox; }
    CSkybox* GetSkybox() const { return m_skybox; }
    /// Drop the caches derived from the camera (view-projection, model-view, normal matrix,
    /// TI(view), TI(model-view)) or from the object (model-view, normal matrix, TI(model),
    /// TI(model-view), the two inverse model matrices).
    void SetCameraDirty();
    void SetObjectDirty();
    /// The texture a state set puts on its environment-map unit: the sky box's cube map;
    /// null without an environment or while the sky box holds no cube map (six faces).
    CTexture* GetEnvironmentMap() const;

    // ---- Matrices ----------------------------------------------------------------------------

    /// The identity for a canvas node or without a camera; otherwise the camera's view,
    /// relative to its reference origin while the large-coordinate fix is on.
    CMatrix4<float> GetViewMatrix() const;
    /// A pixel projection of the viewport for a canvas node, the identity without a camera,
    /// otherwise the camera's projection as the device converts it for programs.
    CMatrix4<float> GetProjectionMatrix() const;
    const CMatrix4<float>& GetViewProjectionMatrix() const;
    /// The renderable's world matrix, moved to the reference origin when the renderable is
    /// re-based for large coordinates; the identity without either.
    CMatrix4<float> GetModelMatrix() const;
    const CMatrix4<float>& GetModelViewMatrix() const;
    CMatrix4<float> GetModelViewProjectionMatrix() const;
    /// The identity when model-view-projection has no inverse.
    CMatrix4<float> GetModelViewProjectionInversedMatrix() const;
    /// TI(model-view). A singular matrix gives its cofactor matrix, which keeps the
    /// directions of the normals of flattened geometry; the same for every TI below.
    const CMatrix3<float>& GetNormalMatrix() const;
    const CMatrix3<float>& GetTransposedInversedModelMatrix() const;
    const CMatrix3<float>& GetTransposedInversedViewMatrix() const;
    /// The same value as the normal matrix, cached on its own.
    const CMatrix3<float>& GetTransposedInversedModelViewMatrix() const;

    // ---- Camera ------------------------------------------------------------------------------

    /// In the space of the view matrix: relative to the reference origin while the
    /// large-coordinate fix is on.
    CVec3<float> GetCameraPosition() const;
    CVec3<float> GetCameraPositionObjectSpace() const;
    CVec3<float> GetCameraDirection() const;
    CVec3<float> GetCameraDirectionObjectSpace() const;
    /// The field of view across the narrower side: widened by the aspect ratio when the view
    /// is taller than wide.
    float GetCameraFieldOfView() const;
    /// The orthographic window height, divided by the aspect ratio below 1.
    float GetOrthoWindowHeight() const;
    float GetNearDistOfView() const;
    float GetFarDistOfView() const;
    bool IsOrtho() const;

    // ---- Scene colours -------------------------------------------------------------------------

    CVec4<float> GetSceneAmbient() const;
    /// Material emission + material ambient x scene ambient; the default ambient without a
    /// scene.
    CVec4<float> GetSceneProductColor() const;

    // ---- Lights (light i of the current light map in its iteration order; the blank light
    // ---- for an index beyond the last light) ----------------------------------------------------

    unsigned int GetLightCount() const;
    CVec4<float> GetLightAmbient(unsigned int i) const;
    CVec4<float> GetLightDiffuse(unsigned int i) const;
    CVec4<float> GetLightSpecular(unsigned int i) const;
    /// The position with w 1, or for a directional light the negated direction with w 0.
    CVec4<float> GetLightAsVector4(unsigned int i) const;
    /// The x, y, z of that 4-vector.
    CVec3<float> GetLightPosition(unsigned int i) const;
    CVec3<float> GetLightDirection(unsigned int i) const { return GetLightPosition(i); }
    CVec3<float> GetLightPositionObjectSpace(unsigned int i) const;
    CVec3<float> GetLightPositionViewSpace(unsigned int i) const;
    CVec3<float> GetLightDirectionObjectSpace(unsigned int i) const;
    CVec3<float> GetLightDirectionViewSpace(unsigned int i) const;
    CVec4<float> GetLightAsVector4ObjectSpace(unsigned int i) const;
    CVec4<float> GetLightAsVector4ViewSpace(unsigned int i) const;
    /// Constant, linear, quadratic.
    CVec3<float> GetLightAttenuations(unsigned int i) const;
    float GetLightRange(unsigned int i) const;
    float GetLightSpotExponent(unsigned int i) const;
    float GetLightSpotInnerAngle(unsigned int i) const;
    float GetLightSpotOuterAngle(unsigned int i) const;
    float GetLightIntensity(unsigned int i) const;
    /// Of a directional light: its 4-vector's x, y, z minus the camera direction, normalised.
    /// Throws CErrorException for a point or spot light; an index beyond the last light
    /// (the blank light) gives the zero vector.
    CVec3<float> GetLightHalfVector(unsigned int i) const;
    /// The half vector x TI(view), not normalised again; the same exception and zero vector.
    CVec3<float> GetLightHalfVectorViewSpace(unsigned int i) const;
    CVec4<float> GetLightProductAmbient(unsigned int i) const;
    CVec4<float> GetLightProductDiffuse(unsigned int i) const;
    CVec4<float> GetLightProductSpecular(unsigned int i) const;

    // ---- Material and state-set switches --------------------------------------------------------

    bool GetLightEnabled() const;
    CVec4<float> GetMaterialAmbient() const;
    CVec4<float> GetMaterialDiffuse() const;
    CVec4<float> GetMaterialSpecular() const;
    CVec4<float> GetMaterialEmission() const;
    float GetMaterialShininess() const;
    /// The renderable has tangents.
    bool GetMaterialEnableBump() const;
    bool GetMaterialEnableNormal() const { return true; }
    unsigned int GetTextureCount() const;
    /// Of the unit-0 texture state; 1 without one.
    int GetTextureEnvironmentMode() const;
    /// Of the unit-0 texture state; the identity without one or without a matrix.
    CMatrix4<float> GetTextureTransformMatrix() const;
    /// The state set's alpha test does not pass every fragment.
    bool IsAlphaTestEnabled() const;
    float GetAlphaTestReferenceValue() const;
    /// Whether the program takes its colour from the vertex colours: the renderable is a
    /// primitive renderable with colours, and its state set (if any) does not light it
    /// without tracking the diffuse colour from them.
    bool IsColorArrayEnabled() const;

    // ---- Fog, tone mapping, clip planes (scene values are 0 without a scene) ------------------

    int GetFogMode() const;
    /// (0, 0, 0, 0) without a scene.
    CVec4<float> GetFogColor() const;
    float GetFogStart() const;
    float GetFogEnd() const;
    float GetFogDensity() const;
    int GetToneMappingType() const;
    /// 1 without a scene.
    float GetToneMappingExposure() const;
    /// 6 when the state set's clip planes are on and the scene or the state set has clip
    /// planes; otherwise 0.
    unsigned int GetClipPlaneCount() const;
    /// With a scene and the state set's clip planes on: the scene's number of planes, or the
    /// state set's when the scene has none, at least 6; otherwise 0.
    unsigned int GetClipVolumeClipPlaneCount() const;
    /// The scene's number of clip volumes while the state set's clip planes and clip
    /// volumes are on; otherwise 0.
    unsigned int GetClipVolumeCount() const;
    /// The state set's plane i when it is not zero; otherwise the scene's, moved to the
    /// reference origin when the renderable is re-based for large coordinates.
    CVec4<float> GetClipPlane(unsigned int i) const;
    bool IsClipPlaneFillFaceEnabled() const;
    bool IsClipVolumeEnabled() const;
    bool IsClipAlongNormalPositiveDirectionEnabled() const;

    // ---- Time, environment, screen --------------------------------------------------------------

    /// Seconds since the library was loaded, on the process clock (CStopwatch::Now).
    float GetElaspedTime() const;
    /// The environment's image-based-lighting switch; false without an environment map.
    bool IsImageBasedLightingEnabled() const;
    CVec2<float> GetViewportSize() const;
    CVec2<float> GetViewportSizeRecipocal() const;

    // ---- Update ---------------------------------------------------------------------------------

    /// Fills every automatically linked uniform of the current program's vertex stage, then
    /// of its fragment stage, and lets each stage apply them. A missing or incomplete stage
    /// ends the update there. A uniform with a source camera, scene or lights reads them for
    /// its own value; the linker's context is the same afterwards, also when a value throws
    /// (a half vector of a point or spot light).
    void UpdateAndSetUniforms();

protected:
    /// Light i, or the blank light when there is no light map or i is beyond its last light.
    const CLight& GetLight(unsigned int i) const;
    /// The inverse of the given matrix (the identity when it has none); cached per object
    /// together with the matrix it was computed from.
    const CMatrix4<float>& GetInversedModelMatrixWhenNotIdentity(const CMatrix4<float>* model) const;
    /// The inverse of the transpose of the inverse above; cached the same way.
    const CMatrix4<float>& GetInversedModelTransposedInversedMatrixWhenNotIdentity(const CMatrix4<float>* model) const;

private:
    /// A derived matrix kept with the matrix it was derived from.
    struct CKeyedMatrix
    {
        CMatrix4<float> source;
        CMatrix4<float> value;
    };

    void DropCameraCaches() const;
    void DropObjectCaches() const;
    /// The rendering state set of the current renderable (a default one when there is none).
    const CStateSet& StateSet() const;
    /// The renderable's world transform, or null.
    const CMatrix4<float>* WorldTransform() const;
    /// The current renderable's scene node, or null.
    const CSceneNode* RenderableNode() const;
    /// The renderable's scene node has the canvas flag (drawn in viewport pixels).
    bool IsCanvasNode() const;
    /// The renderable's scene node has a transform that changed since it was last used.
    bool IsNodeTransformDirty() const;
    CVec2<float> ViewportSizeOrDefault() const;
    /// The half vector, or the zero vector for the blank light; throws for other kinds.
    CVec3<float> HalfVector(const CLight& light) const;
    CVec3<float> ToViewSpacePoint(const CVec3<float>& point) const;

    // The update.
    void UpdateUniform(CShaderUniform& uniform);
    void WriteValue(CShaderUniform& uniform);
    /// Writes an array value; entries past the current ones that an earlier, longer value
    /// left are written as zeros, so that removed lights and planes do not reach shaders.
    template <class T>
    static void WriteArray(CShaderUniform& uniform, std::vector<T>& values);
    /// The entries of one light type's array (three or five per light) into the 3-vectors.
    void FillLightTypeArray(CLight::EnLightType type);
    /// The clip-plane list into the 4-vectors and the clip-volume list into the 2-vectors.
    void FillClipLists();

    CShaderProgram* m_program = nullptr;
    CScene* m_scene = nullptr;
    CCamera* m_camera = nullptr;
    CCamera* m_lightCamera = nullptr;
    CRenderPassChain* m_passChain = nullptr;
    CSkybox* m_skybox = nullptr;
    CRenderable* m_renderable = nullptr;
    const LightMap* m_lights = nullptr;
    CGraphicsDevice* m_device = nullptr;
    CLight m_blankLight;
    CVec4<float> m_defaultAmbient{1.0f, 1.0f, 1.0f, 1.0f};

    // Derived matrices, empty while not computed.
    mutable std::optional<CMatrix4<float>> m_modelView;
    mutable std::optional<CMatrix3<float>> m_normal;
    mutable std::optional<CMatrix3<float>> m_tiModel;
    mutable std::optional<CMatrix3<float>> m_tiView;
    mutable std::optional<CMatrix3<float>> m_tiModelView;
    mutable std::optional<CMatrix4<float>> m_viewProjection;
    mutable std::optional<CKeyedMatrix> m_inverseModel;
    mutable std::optional<CKeyedMatrix> m_inverseTransposedInverseModel;

    // Reused by the update so that a draw allocates nothing once they have grown.
    std::vector<float> m_floats;
    std::vector<CVec2<float>> m_vec2s;
    std::vector<CVec3<float>> m_vec3s;
    std::vector<CVec4<float>> m_vec4s;
};

} // namespace kbe
