// The uniform auto-linker's drawing context and the values it derives from it.

#include <Brannick/GShaderUniformAutoLinker.h>

#include "Core/GDrawingSpace.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GReflectionPlane.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GSkybox.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CSingleton.h>
#include <Orvell/CStopwatch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace kbe {

namespace {

// Taken while the library loads: the origin of the elapsed time that shaders read.
const std::int64_t g_libraryLoadTime = CStopwatch::Now();

// Looked up every frame: made once instead of a wide string from a literal per look-up.
const std::wstring c_shadowMapDepthPassName = L"kbe_shadowmap_depth_pass";

// Hands out the process-wide manager read-only. The matrix, camera and clip-plane getters ask it
// whether the large-coordinates fix is on, so that they all answer in the same space.
const CLargeCoordsGlobalManager& Registry()
{
    return CSingleton<CLargeCoordsGlobalManager>::GetInstance();
}

CVec4f ToVec4(const CColor& colour)
{
    // MakeFloatArray writes through a plain pointer, so the array needs room for all four
    // components, alpha included.
    float rgba[4];
    colour.MakeFloatArray(rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

CVec3f XYZ(const CVec4f& v)
{
    return {v.x, v.y, v.z};
}

// A matrix that has no inverse answers the identity, a neutral transform, instead of
// values divided by zero.
CMatrix4f InverseOrIdentity(const CMatrix4f& m)
{
    // The inversion works on a copy. When it fails, that copy is dropped and a fresh identity is
    // returned, so no half-finished result gets out.
    CMatrix4f inverse = m;
    return inverse.Invert() ? inverse : CMatrix4f();
}

// TI(m), the transpose of the inverse of the upper 3 x 3. Where that has no inverse, its
// cofactor matrix takes the place: it is TI(m) times the determinant wherever both exist,
// so normals of flattened geometry keep their directions (shaders normalise them).
CMatrix3f TransposedInverse(const CMatrix4f& m)
{
    // Translation has no part in turning normals, so only the upper 3 x 3 is used. A scale of (2,
    // 1, 1) inverts to the diagonal (0.5, 1, 1).
    const CMatrix3f upper = m.GetUpper3x3();
    CMatrix3f inverse = upper;
    if (inverse.Invert())
        return inverse.Transposed();
    // The nine values are read row by row, a[3 * row + column]. For a scale of (1, 1, 0), which
    // has no inverse, the result is the diagonal (0, 0, 1): a normal along z survives the
    // flattening.
    const float* a = upper.m;
    return CMatrix3f(a[4] * a[8] - a[5] * a[7], a[5] * a[6] - a[3] * a[8], a[3] * a[7] - a[4] * a[6],
                     a[2] * a[7] - a[1] * a[8], a[0] * a[8] - a[2] * a[6], a[1] * a[6] - a[0] * a[7],
                     a[1] * a[5] - a[2] * a[4], a[2] * a[3] - a[0] * a[5], a[0] * a[4] - a[1] * a[3]);
}

// The first three components of v as a point (w = 1) times m, without a division by w.
CVec3f TransformAsPoint(const CMatrix4f& m, const CVec3f& v)
{
    // The w of 1 makes the matrix's translation count. The resulting w is discarded, so this suits
    // matrices without a perspective part.
    return XYZ(m.Transform(CVec4f(v, 1.0f)));
}

} // namespace

// The blank light stands in for any light index outside the scene's list. Black diffuse and
// specular colours make its products with the material black in red, green and blue.
CShaderUniformAutoLinker::CShaderUniformAutoLinker() : m_blankLight(nullptr, L"BlankLight")
{
    m_blankLight.SetDiffuse(CColor::Black);
    m_blankLight.SetSpecular(CColor::Black);
}

// Copies are memberwise: the copy works on the same light list as the source until it is given
// another scene. Each object has its own blank light, so the address test in HalfVector still
// holds in a copy.
CShaderUniformAutoLinker::CShaderUniformAutoLinker(const CShaderUniformAutoLinker& other) = default;
CShaderUniformAutoLinker& CShaderUniformAutoLinker::operator=(const CShaderUniformAutoLinker& other) = default;
CShaderUniformAutoLinker::~CShaderUniformAutoLinker() = default;

// ---- Context ------------------------------------------------------------------------------------

CTexture* CShaderUniformAutoLinker::GetEnvironmentMap() const
{
    // Image-based lighting samples a cube: the last face's texture of a six-face sky box is
    // no environment.
    CTexture* map = m_skybox ? m_skybox->GetEnvironmentMap() : nullptr;
    return map && map->GetTextureType() == TEX_TYPE_CUBE_MAP ? map : nullptr;
}

// All three conditions are needed: a sky box, its switch, and a cube map. With the switch on but a
// map of another type the answer is false, so it agrees with what GetEnvironmentMap returns.
bool CShaderUniformAutoLinker::IsImageBasedLightingEnabled() const
{
    return m_skybox && m_skybox->IsImageBasedLightingEnabled() && GetEnvironmentMap();
}

// The light list is a pointer into the scene, so the scene has to outlive its use here. Setting
// the same scene again leaves the list pointer as it is. No matrix cache is dropped, as none is
// computed from the scene.
void CShaderUniformAutoLinker::SetCurrentScene(CScene* scene)
{
    if (scene == m_scene)
        return;
    m_scene = scene;
    m_lights = scene ? &scene->GetLights() : nullptr;
}

// Setting the same camera again keeps the derived matrices. A camera that has moved since then
// therefore needs SetCameraDirty as well.
void CShaderUniformAutoLinker::SetCurrentCamera(CCamera* camera)
{
    if (camera == m_camera)
        return;
    m_camera = camera;
    DropCameraCaches();
}

// Finds the camera of the shadow map's depth pass by the pass name, so the pass chain has to be
// set first.
void CShaderUniformAutoLinker::SetCurrentLightCamera()
{
    // Cleared before the look-up, so that a missing chain, a missing pass or a pass of another
    // type leaves no camera from an earlier frame. UpdateUniform then falls back to the current
    // camera.
    m_lightCamera = nullptr;
    if (!m_passChain)
        return;
    if (auto* depthPass = dynamic_cast<CRenderScenePass*>(m_passChain->GetRenderPass(c_shadowMapDepthPassName)))
        m_lightCamera = depthPass->GetCamera();
}

// Drops the object caches even when the same renderable is set again, since its transform may have
// changed between two draws.
void CShaderUniformAutoLinker::SetCurrentRenderable(CRenderable* renderable)
{
    m_renderable = renderable;
    DropObjectCaches();
}

// Passes the current camera, pass chain and scene to the plane, then the renderable if it can be
// mirrored. On a false answer the plane already holds the first three but no new renderable. The
// plane must not be null.
bool CShaderUniformAutoLinker::SetReflection(CReflectionPlane* plane) const
{
    plane->SetMainCamera(m_camera);
    plane->SetRenderPassChain(m_passChain);
    plane->SetScene(m_scene);
    // Any other renderable has no plane to mirror in; one without a vertex or a normal would
    // throw in the middle of a draw.
    auto* primitive = dynamic_cast<CPrimitiveRenderable*>(m_renderable);
    if (!primitive || !CReflectionPlane::CanMirror(*primitive))
        return false;
    plane->SetPrimitiveRenderable(primitive);
    return true;
}

void CShaderUniformAutoLinker::SetCameraDirty()
{
    DropCameraCaches();
}

void CShaderUniformAutoLinker::SetObjectDirty()
{
    DropObjectCaches();
}

// Clears what is computed from the view or projection matrix. Values that rest on the model matrix
// alone stay. A new cache that reads the camera has to be added here, or it will outlive a camera
// switch.
void CShaderUniformAutoLinker::DropCameraCaches() const
{
    m_modelView.reset();
    m_normal.reset();
    m_tiView.reset();
    m_tiModelView.reset();
    m_viewProjection.reset();
}

// Clears what is computed from the model matrix. The model-view values and the normal matrix
// appear in both drop methods because they depend on both sides.
void CShaderUniformAutoLinker::DropObjectCaches() const
{
    m_modelView.reset();
    m_normal.reset();
    m_tiModel.reset();
    m_tiModelView.reset();
    m_inverseModel.reset();
    m_inverseTransposedInverseModel.reset();
}

const CStateSet& CShaderUniformAutoLinker::StateSet() const
{
    // A renderable without a state set is drawn with the defaults; its values are theirs.
    static const CStateSet defaults;
    // Only the state set at index 0 is consulted, so every material and clip getter below speaks
    // for that one.
    const CStateSet* set = m_renderable ? m_renderable->GetRenderingStateSet(0) : nullptr;
    return set ? *set : defaults;
}

// Null means there is no renderable or it has no transform. The object-space getters then treat
// object space as world space and return their world-space value.
const CMatrix4f* CShaderUniformAutoLinker::WorldTransform() const
{
    return m_renderable ? m_renderable->GetWorldTransform(m_device) : nullptr;
}

const CSceneNode* CShaderUniformAutoLinker::RenderableNode() const
{
    return m_renderable ? m_renderable->GetSceneNode() : nullptr;
}

// A canvas node is drawn in viewport units: the view matrix becomes the identity and the
// projection comes from the viewport size instead of the camera.
bool CShaderUniformAutoLinker::IsCanvasNode() const
{
    const CSceneNode* node = RenderableNode();
    return node && (node->Flags() & SNF_CANVAS);
}

bool CShaderUniformAutoLinker::IsNodeTransformDirty() const
{
    const CSceneNode* node = RenderableNode();
    return node && node->IsDirtyTransform();
}

// Without a device the size is 1 x 1 rather than zero, because GetViewportSizeRecipocal divides by
// it.
CVec2f CShaderUniformAutoLinker::ViewportSizeOrDefault() const
{
    if (!m_device)
        return {1.0f, 1.0f};
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    m_device->GetViewport(x, y, width, height);
    return {float(width), float(height)};
}

// ---- Matrices -----------------------------------------------------------------------------------

CMatrix4f CShaderUniformAutoLinker::GetViewMatrix() const
{
    // The canvas test comes first because such a node ignores the camera even when one is set.
    if (IsCanvasNode() || !m_camera)
        return {};
    // While the large-coordinates fix is on, the view is relative to the camera's reference
    // origin. GetModelMatrix and GetCameraPosition switch on the same fix, and mixing the two
    // spaces would displace the geometry.
    return Registry().IsLargeCoordsFixEnable() ? m_camera->GetRefViewMatrix() : m_camera->GetViewMatrix();
}

CMatrix4f CShaderUniformAutoLinker::GetProjectionMatrix() const
{
    if (IsCanvasNode()) {
        const CVec2f viewport = ViewportSizeOrDefault();
        return MakeCanvasProjection(viewport.x, viewport.y);
    }
    if (!m_camera)
        return {};
    // The device converts the camera's projection to the form it draws with. Without a device the
    // camera's own matrix is returned unconverted.
    if (!m_device)
        return m_camera->GetProjectionMatrix();
    CMatrix4f converted;
    m_device->ConvertProjectionMatrix(m_camera->GetProjectionMatrix(), converted, true);
    return converted;
}

// Computed on first use and kept until DropCameraCaches. The reference points into the cache, so
// it must not be held across a camera change. Vectors are multiplied from the left, hence view
// before projection.
const CMatrix4f& CShaderUniformAutoLinker::GetViewProjectionMatrix() const
{
    if (!m_viewProjection)
        m_viewProjection = GetViewMatrix() * GetProjectionMatrix();
    return *m_viewProjection;
}

CMatrix4f CShaderUniformAutoLinker::GetModelMatrix() const
{
    if (!m_renderable)
        return {};
    const CMatrix4f* world = WorldTransform();
    // The renderable may supply a matrix moved for large coordinates and report that through the
    // flag. The moved matrix then wins; otherwise the plain world transform is used, or the
    // identity if there is none.
    bool fixed = false;
    CMatrix4f moved;
    m_renderable->GetLargeCoordsWorldMatrix(IsNodeTransformDirty(), fixed, moved, world);
    if (fixed)
        return moved;
    return world ? *world : CMatrix4f();
}

// Rests on both the renderable and the camera, so either drop method clears it. The normal matrix
// is built from this value, which is why the two are dropped together.
const CMatrix4f& CShaderUniformAutoLinker::GetModelViewMatrix() const
{
    if (!m_modelView)
        m_modelView = GetModelMatrix() * GetViewMatrix();
    return *m_modelView;
}

// Multiplied anew on each call; only the view-projection half comes from a cache.
CMatrix4f CShaderUniformAutoLinker::GetModelViewProjectionMatrix() const
{
    return GetModelMatrix() * GetViewProjectionMatrix();
}

// A product without an inverse, such as that of a model scaled to zero along one axis, gives the
// identity.
CMatrix4f CShaderUniformAutoLinker::GetModelViewProjectionInversedMatrix() const
{
    return InverseOrIdentity(GetModelViewProjectionMatrix());
}

// The same formula as GetTransposedInversedModelViewMatrix, held in a cache of its own. A change
// to the one should be made to the other too.
const CMatrix3f& CShaderUniformAutoLinker::GetNormalMatrix() const
{
    if (!m_normal)
        m_normal = TransposedInverse(GetModelViewMatrix());
    return *m_normal;
}

const CMatrix3f& CShaderUniformAutoLinker::GetTransposedInversedModelMatrix() const
{
    if (!m_tiModel)
        m_tiModel = TransposedInverse(GetModelMatrix());
    return *m_tiModel;
}

// Takes directions from world to view space. For a view matrix that only rotates and moves, this
// is simply its rotation part, so lengths are kept.
const CMatrix3f& CShaderUniformAutoLinker::GetTransposedInversedViewMatrix() const
{
    if (!m_tiView)
        m_tiView = TransposedInverse(GetViewMatrix());
    return *m_tiView;
}

const CMatrix3f& CShaderUniformAutoLinker::GetTransposedInversedModelViewMatrix() const
{
    if (!m_tiModelView)
        m_tiModelView = TransposedInverse(GetModelViewMatrix());
    return *m_tiModelView;
}

const CMatrix4f& CShaderUniformAutoLinker::GetInversedModelMatrixWhenNotIdentity(const CMatrix4f* model) const
{
    // Callers pass different matrices (the world transform, or the one moved for large
    // coordinates): the cache answers only for the matrix it was computed from.
    const CMatrix4f source = model ? *model : CMatrix4f();
    // The source is compared by value, not by address, because callers pass temporaries. The
    // returned reference lives in the cache and changes with the next call for another matrix.
    if (!m_inverseModel || !(m_inverseModel->source == source))
        m_inverseModel = CKeyedMatrix{source, InverseOrIdentity(source)};
    return m_inverseModel->value;
}

const CMatrix4f&
CShaderUniformAutoLinker::GetInversedModelTransposedInversedMatrixWhenNotIdentity(const CMatrix4f* model) const
{
    // For an invertible matrix M the result equals the transpose of M, which takes a world-space
    // normal back to object space. For a pure rotation that is the reverse rotation. Without an
    // inverse both steps fall back and the identity comes out.
    const CMatrix4f source = model ? *model : CMatrix4f();
    if (!m_inverseTransposedInverseModel || !(m_inverseTransposedInverseModel->source == source))
        m_inverseTransposedInverseModel =
            CKeyedMatrix{source, InverseOrIdentity(GetInversedModelMatrixWhenNotIdentity(&source).Transposed())};
    return m_inverseTransposedInverseModel->value;
}

// ---- Camera -------------------------------------------------------------------------------------

CVec3f CShaderUniformAutoLinker::GetCameraPosition() const
{
    // Without a camera the position is the origin. With the fix on, the reference origin is
    // subtracted before the conversion to float: near 10,000,000 a float moves in steps of 1, so
    // an offset of 3.25 would be lost if it were rounded first.
    if (!m_camera)
        return {};
    // The same space as the view matrix: relative to the reference origin while the view is.
    if (Registry().IsLargeCoordsFixEnable())
        return CVec3f(m_camera->Positiond() - m_camera->GetRefPos());
    return m_camera->Position();
}

CVec3f CShaderUniformAutoLinker::GetCameraPositionObjectSpace() const
{
    if (!WorldTransform())
        return GetCameraPosition();
    // Uses GetModelMatrix and not the plain world transform, because the camera position may be
    // relative to the reference origin and both must be in one space. With a model moved by (10,
    // 0, 0), a camera at (12, 0, 0) answers (2, 0, 0).
    const CMatrix4f model = GetModelMatrix();
    return TransformAsPoint(GetInversedModelMatrixWhenNotIdentity(&model), GetCameraPosition());
}

CVec3f CShaderUniformAutoLinker::GetCameraDirection() const
{
    return m_camera ? m_camera->Direction() : CVec3f();
}

CVec3f CShaderUniformAutoLinker::GetCameraDirectionObjectSpace() const
{
    const CMatrix4f* world = WorldTransform();
    if (!world)
        return GetCameraDirection();
    // Directions go through the matrix for normals rather than the plain inverse, which would tilt
    // them under uneven scaling.
    return GetInversedModelTransposedInversedMatrixWhenNotIdentity(world).TransformVector(GetCameraDirection());
}

float CShaderUniformAutoLinker::GetCameraFieldOfView() const
{
    if (!m_camera)
        return 0.0f;
    const double aspect = m_camera->AspectRatio();
    // For an aspect ratio below 1 the tangent of the half angle is divided by it, not the angle
    // itself. With 60 degrees and a ratio of 0.5, tan 30 = 0.577 becomes 1.155 and the answer is
    // about 98.2 degrees, still given in radians.
    if (aspect < 1.0)
        return float(2.0 * std::atan(std::tan(double(m_camera->FieldOfView()) / 2.0) / aspect));
    return m_camera->FieldOfView();
}

float CShaderUniformAutoLinker::GetOrthoWindowHeight() const
{
    if (!m_camera)
        return 0.0f;
    const float aspect = m_camera->AspectRatio();
    // The orthographic counterpart of the rule in GetCameraFieldOfView: a height of 10 with an
    // aspect ratio of 0.5 answers 20.
    return aspect < 1.0f ? m_camera->GetOrthoWindowHeight() / aspect : m_camera->GetOrthoWindowHeight();
}

float CShaderUniformAutoLinker::GetNearDistOfView() const
{
    return m_camera ? m_camera->Near() : 0.0f;
}

float CShaderUniformAutoLinker::GetFarDistOfView() const
{
    return m_camera ? m_camera->Far() : 0.0f;
}

bool CShaderUniformAutoLinker::IsOrtho() const
{
    return m_camera && m_camera->IsOrtho();
}

// ---- Scene colours ------------------------------------------------------------------------------

CVec4f CShaderUniformAutoLinker::GetSceneAmbient() const
{
    // The default ambient stands in only when there is no scene; a scene's black ambient is passed
    // on as it is.
    return m_scene ? ToVec4(m_scene->GetAmbient()) : m_defaultAmbient;
}

CVec4f CShaderUniformAutoLinker::GetSceneProductColor() const
{
    if (!m_scene)
        return m_defaultAmbient;
    // Worked out per component: emission 0.1, material ambient 0.2 and scene ambient 0.5 give 0.1
    // + 0.2 * 0.5 = 0.2. Without a scene the material is not consulted at all.
    return GetMaterialEmission() + GetMaterialAmbient() * GetSceneAmbient();
}

// ---- Lights -------------------------------------------------------------------------------------

const CLight& CShaderUniformAutoLinker::GetLight(unsigned int i) const
{
    // Any index is allowed: one past the end, or any index without a light list, answers the blank
    // light, so callers need no check.
    if (!m_lights || i >= m_lights->size())
        return m_blankLight;
    // The index is a position in the container's iteration order, not a key. Each call steps there
    // from the beginning.
    return *(std::next(m_lights->begin(), std::ptrdiff_t(i))->second);
}

unsigned int CShaderUniformAutoLinker::GetLightCount() const
{
    return m_lights ? unsigned(m_lights->size()) : 0u;
}

CVec4f CShaderUniformAutoLinker::GetLightAmbient(unsigned int i) const
{
    return ToVec4(GetLight(i).GetAmbient());
}

CVec4f CShaderUniformAutoLinker::GetLightDiffuse(unsigned int i) const
{
    return ToVec4(GetLight(i).GetDiffuse());
}

CVec4f CShaderUniformAutoLinker::GetLightSpecular(unsigned int i) const
{
    return ToVec4(GetLight(i).GetSpecular());
}

CVec4f CShaderUniformAutoLinker::GetLightAsVector4(unsigned int i) const
{
    return GetLight(i).GetAs4DVector();
}

// Drops w. For a directional light these three components are its direction, so the direction
// getters below read this method too.
CVec3f CShaderUniformAutoLinker::GetLightPosition(unsigned int i) const
{
    return XYZ(GetLightAsVector4(i));
}

CVec3f CShaderUniformAutoLinker::GetLightPositionObjectSpace(unsigned int i) const
{
    const CMatrix4f* world = WorldTransform();
    if (!world)
        return GetLightPosition(i);
    // This goes by the plain world transform, where GetCameraPositionObjectSpace goes by
    // GetModelMatrix. The shared inverse cache is keyed by its source, so the two cannot receive
    // each other's result.
    return TransformAsPoint(GetInversedModelMatrixWhenNotIdentity(world), GetLightPosition(i));
}

CVec3f CShaderUniformAutoLinker::GetLightPositionViewSpace(unsigned int i) const
{
    return ToViewSpacePoint(GetLightPosition(i));
}

CVec3f CShaderUniformAutoLinker::GetLightDirectionObjectSpace(unsigned int i) const
{
    const CMatrix4f* world = WorldTransform();
    if (!world)
        return GetLightPosition(i);
    return GetInversedModelTransposedInversedMatrixWhenNotIdentity(world).TransformVector(GetLightPosition(i));
}

CVec3f CShaderUniformAutoLinker::GetLightDirectionViewSpace(unsigned int i) const
{
    // A 3 x 3 matrix carries no translation, so the camera's position does not affect the
    // direction.
    return GetTransposedInversedViewMatrix().Transform(GetLightPosition(i));
}

CVec4f CShaderUniformAutoLinker::GetLightAsVector4ObjectSpace(unsigned int i) const
{
    const CVec4f v = GetLightAsVector4(i);
    const CMatrix4f* world = WorldTransform();
    if (!world)
        return v;
    // Directional lights hold a direction and take the matrix for normals. The other types hold a
    // position and take the plain inverse, in which the translation counts.
    if (GetLight(i).GetType() == CLight::LT_DIRECTIONAL)
        return GetInversedModelTransposedInversedMatrixWhenNotIdentity(world).Transform(v);
    return GetInversedModelMatrixWhenNotIdentity(world).Transform(v);
}

CVec4f CShaderUniformAutoLinker::GetLightAsVector4ViewSpace(unsigned int i) const
{
    const CVec4f v = GetLightAsVector4(i);
    // The w of 0 is written explicitly, marking the value as a direction. Other lights keep the w
    // that results from the full view transform.
    if (GetLight(i).GetType() == CLight::LT_DIRECTIONAL)
        return CVec4f(GetTransposedInversedViewMatrix().Transform(XYZ(v)), 0.0f);
    return GetViewMatrix().Transform(v);
}

CVec3f CShaderUniformAutoLinker::GetLightAttenuations(unsigned int i) const
{
    const CLight& light = GetLight(i);
    return {light.GetConstantAttenuation(), light.GetLinearAttenuation(), light.GetQuadraticAttenuation()};
}

float CShaderUniformAutoLinker::GetLightRange(unsigned int i) const
{
    return GetLight(i).GetRange();
}

float CShaderUniformAutoLinker::GetLightSpotExponent(unsigned int i) const
{
    return GetLight(i).GetSpotExponent();
}

float CShaderUniformAutoLinker::GetLightSpotInnerAngle(unsigned int i) const
{
    return GetLight(i).GetSpotInnerAngle();
}

float CShaderUniformAutoLinker::GetLightSpotOuterAngle(unsigned int i) const
{
    return GetLight(i).GetSpotOuterAngle();
}

float CShaderUniformAutoLinker::GetLightIntensity(unsigned int i) const
{
    return GetLight(i).GetIntensity();
}

CVec3f CShaderUniformAutoLinker::HalfVector(const CLight& light) const
{
    // A shader that asks for more lights than the scene has reads the blank light, whose
    // black colours make any direction do: the zero vector keeps the draw going.
    if (&light == &m_blankLight)
        return {};
    // Only a directional light has one half vector for the whole object. The exception passes
    // through WriteValue to UpdateUniform, which restores the context before passing it on. The
    // blank-light test has to stay ahead of this one.
    if (light.GetType() != CLight::LT_DIRECTIONAL)
        KBE_THROW(L"point light half vector can't be caculated in shader autolinker, please do it in your shader per "
                  L"vertex!");
    // Subtracting the viewing direction adds the direction back to the viewer. A light vector (0,
    // 1, 0) and a camera looking along (0, 0, -1) sum to (0, 1, 1), which normalises to about (0,
    // 0.707, 0.707).
    return NormalisedOrKept(XYZ(light.GetAs4DVector()) - GetCameraDirection());
}

CVec3f CShaderUniformAutoLinker::GetLightHalfVector(unsigned int i) const
{
    return HalfVector(GetLight(i));
}

CVec3f CShaderUniformAutoLinker::GetLightHalfVectorViewSpace(unsigned int i) const
{
    return GetTransposedInversedViewMatrix().Transform(HalfVector(GetLight(i)));
}

CVec4f CShaderUniformAutoLinker::GetLightProductAmbient(unsigned int i) const
{
    // The products multiply component by component, alpha included, so a material component of 0
    // removes that part of the light.
    return GetMaterialAmbient() * GetLightAmbient(i);
}

CVec4f CShaderUniformAutoLinker::GetLightProductDiffuse(unsigned int i) const
{
    return GetMaterialDiffuse() * GetLightDiffuse(i);
}

CVec4f CShaderUniformAutoLinker::GetLightProductSpecular(unsigned int i) const
{
    return GetMaterialSpecular() * GetLightSpecular(i);
}

// Applies the full view matrix, translation included, so it is for positions only. Directions go
// through GetTransposedInversedViewMatrix.
CVec3f CShaderUniformAutoLinker::ToViewSpacePoint(const CVec3f& point) const
{
    return GetViewMatrix().TransformPoint(point);
}

// ---- Material and state-set switches ------------------------------------------------------------

bool CShaderUniformAutoLinker::GetLightEnabled() const
{
    return StateSet().GetLightingEnabled();
}

bool CShaderUniformAutoLinker::IsColorArrayEnabled() const
{
    // The cast yields null for a missing renderable as well as for one of another type, so one
    // test covers both.
    const auto* primitive = dynamic_cast<const CPrimitiveRenderable*>(m_renderable);
    if (!primitive)
        return false;
    // Lit without tracking the diffuse colour (bit 2), the vertex colours do not show.
    const CStateSet* stateSet = primitive->GetRenderingStateSet(0);
    // Unlit geometry passes this test whatever its tracking says, and so does a primitive without
    // a state set.
    if (stateSet && stateSet->GetLightingEnabled() && !(stateSet->GetVertexColourTracking() & CTB_DIFFUSE))
        return false;
    // The colour stream's length without reading the colours: this runs for every draw.
    CRenderOperation operation;
    primitive->GetRenderOperation(operation);
    const CRefPtr<CVertexBuffer> colours =
        CPrimitiveRenderable::GetVertexBufferImpl(operation.vertexData, VES_DIFFUSE, 0);
    // Both a missing colour stream and an empty one count as no vertex colours.
    return colours && colours->GetElementNum() > 0;
}

CVec4f CShaderUniformAutoLinker::GetMaterialAmbient() const
{
    return ToVec4(StateSet().GetAmbient());
}

CVec4f CShaderUniformAutoLinker::GetMaterialDiffuse() const
{
    return ToVec4(StateSet().GetDiffuse());
}

CVec4f CShaderUniformAutoLinker::GetMaterialSpecular() const
{
    return ToVec4(StateSet().GetSpecular());
}

CVec4f CShaderUniformAutoLinker::GetMaterialEmission() const
{
    return ToVec4(StateSet().GetEmissive());
}

float CShaderUniformAutoLinker::GetMaterialShininess() const
{
    return StateSet().GetShininess();
}

bool CShaderUniformAutoLinker::GetMaterialEnableBump() const
{
    return m_renderable && m_renderable->HasTangent();
}

unsigned int CShaderUniformAutoLinker::GetTextureCount() const
{
    return unsigned(StateSet().GetTextureStates().size());
}

int CShaderUniformAutoLinker::GetTextureEnvironmentMode() const
{
    const CStateSet::TextureStateList& states = StateSet().GetTextureStates();
    // Only the first texture state decides the mode; without texture states the answer is 1.
    return states.empty() ? 1 : int(states.front()->GetEnvironmentMode());
}

CMatrix4f CShaderUniformAutoLinker::GetTextureTransformMatrix() const
{
    const CStateSet::TextureStateList& states = StateSet().GetTextureStates();
    const CMatrix4f* transform = states.empty() ? nullptr : states.front()->GetUseTransform();
    // The identity covers both no texture state and a first state without a transform, so a shader
    // can multiply by it unconditionally.
    return transform ? *transform : CMatrix4f();
}

bool CShaderUniformAutoLinker::IsAlphaTestEnabled() const
{
    // There is no separate switch: the test counts as on for every comparison function except the
    // one that lets all fragments pass.
    return StateSet().GetAlphaTestFunction() != FTF_ALWAYS_PASS;
}

float CShaderUniformAutoLinker::GetAlphaTestReferenceValue() const
{
    return StateSet().GetAlphaTestValue();
}

// ---- Fog, tone mapping, clip planes -------------------------------------------------------------

int CShaderUniformAutoLinker::GetFogMode() const
{
    return m_scene ? int(m_scene->GetFogMode()) : 0;
}

CVec4f CShaderUniformAutoLinker::GetFogColor() const
{
    return m_scene ? ToVec4(m_scene->GetFogColor()) : CVec4f();
}

float CShaderUniformAutoLinker::GetFogStart() const
{
    return m_scene ? m_scene->GetFogStart() : 0.0f;
}

float CShaderUniformAutoLinker::GetFogEnd() const
{
    return m_scene ? m_scene->GetFogEnd() : 0.0f;
}

float CShaderUniformAutoLinker::GetFogDensity() const
{
    return m_scene ? m_scene->GetFogDensity() : 0.0f;
}

int CShaderUniformAutoLinker::GetToneMappingType() const
{
    return m_scene ? int(m_scene->GetToneMappingType()) : 0;
}

float CShaderUniformAutoLinker::GetToneMappingExposure() const
{
    return m_scene ? m_scene->GetToneMappingExposure() : 1.0f;
}

unsigned int CShaderUniformAutoLinker::GetClipPlaneCount() const
{
    const CStateSet& set = StateSet();
    if (!set.GetClipPlaneEnabled())
        return 0;
    const bool scenePlanes = m_scene && !m_scene->GetClipPlanes().empty();
    // Reports 6 or 0 and not the real number: two planes still answer 6. Planes of the scene or of
    // the state set are enough, but the state set must have clipping enabled.
    return scenePlanes || !set.GetClipPlanes().empty() ? 6u : 0u;
}

unsigned int CShaderUniformAutoLinker::GetClipVolumeClipPlaneCount() const
{
    const CStateSet& set = StateSet();
    if (!m_scene || !set.GetClipPlaneEnabled())
        return 0;
    const std::size_t planes =
        m_scene->GetClipPlanes().empty() ? set.GetClipPlanes().size() : m_scene->GetClipPlanes().size();
    // The scene's planes are counted ahead of the state set's, and the result is never below 6
    // here: 0 planes answer 6, 8 planes answer 8. FillClipLists uses it as its loop bound.
    return unsigned(std::max<std::size_t>(planes, 6));
}

unsigned int CShaderUniformAutoLinker::GetClipVolumeCount() const
{
    const CStateSet& set = StateSet();
    // Both switches of the state set must be on and a scene present, since the volumes belong to
    // the scene.
    if (!set.GetClipPlaneEnabled() || !set.GetClipVolumeEnabled() || !m_scene)
        return 0;
    return unsigned(m_scene->GetClipVolumes().size());
}

CVec4f CShaderUniformAutoLinker::GetClipPlane(unsigned int i) const
{
    // Both limits are compared with squared lengths, so they stand for lengths of 2^-52 and 2^-23,
    // the rounding steps of double and float at 1. A plane no longer than that counts as not set.
    constexpr double c_zeroPlane = 4.930380657631324e-32; // 2^-104
    constexpr float c_zeroScenePlane = 1.4210855e-14f; // 2^-46
    // The state set's own plane has priority and is returned without the origin shift below. Only
    // when it counts as zero is the scene's plane read.
    const CVec4<double>& own = StateSet().GetClipPlane(i);
    if (own.SquaredLength() > c_zeroPlane)
        return CVec4f(own);

    CVec4f plane = m_scene ? CVec4f(m_scene->GetClipPlane(i)) : CVec4f();
    if (plane.SquaredLength() > c_zeroScenePlane && m_renderable && Registry().IsLargeCoordsFixEnable()) {
        // The registry is asked by address: that of the scene node if there is one, otherwise that
        // of the renderable itself.
        void* node = m_renderable->GetSceneNode();
        if (Registry().IsNodeOrRendMaped(node ? node : m_renderable)) {
            // Moving the origin changes only w and leaves the normal alone. Seen from an origin at
            // x = 1000, the plane (1, 0, 0, -1005) is (1, 0, 0, -5). The sum is formed in double
            // and narrowed afterwards, so that large terms can cancel first.
            const CVec4<double> wide(plane);
            plane.w = float(wide.w + ReferenceOriginShift(wide));
        }
    }
    return plane;
}

bool CShaderUniformAutoLinker::IsClipPlaneFillFaceEnabled() const
{
    return StateSet().IsClipPlaneFillFaceEnabled();
}

bool CShaderUniformAutoLinker::IsClipVolumeEnabled() const
{
    return StateSet().GetClipVolumeEnabled();
}

bool CShaderUniformAutoLinker::IsClipAlongNormalPositiveDirectionEnabled() const
{
    return m_scene && m_scene->IsClipAlongNormalPositiveDirectionEnabled();
}

// ---- Time and screen ----------------------------------------------------------------------------

float CShaderUniformAutoLinker::GetElaspedTime() const
{
    // Microseconds are counted in 64 bits and divided in double: only the result is a float.
    return float(double(CStopwatch::Now() - g_libraryLoadTime) / 1e6);
}

CVec2f CShaderUniformAutoLinker::GetViewportSize() const
{
    return ViewportSizeOrDefault();
}

CVec2f CShaderUniformAutoLinker::GetViewportSizeRecipocal() const
{
    const CVec2f size = ViewportSizeOrDefault();
    // A viewport of 800 x 600 gives (0.00125, 0.001667); without a device both values are 1.
    return {1.0f / size.x, 1.0f / size.y};
}

} // namespace kbe
