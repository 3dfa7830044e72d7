// The uniform auto-linker's per-draw step: every automatically linked uniform of the current
// program gets its value for the current context, then each stage applies its uniforms.

#include <Brannick/GShaderUniformAutoLinker.h>

#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>

#include <initializer_list>

namespace kbe {

namespace {

CVec3f DiffuseRGB(const CLight& light)
{
    // Four floats are needed because alpha is written too; it is dropped on return, as the light
    // arrays are made of three-component entries.
    float rgba[4];
    light.GetDiffuse().MakeFloatArray(rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

} // namespace

// The context, meaning program, camera, scene and renderable, has to be set before this call.
// Without a program nothing happens.
void CShaderUniformAutoLinker::UpdateAndSetUniforms()
{
    if (!m_program)
        return;
    // The vertex stage comes first. If only the fragment stage is missing or incomplete, the
    // vertex stage's uniforms have already been applied by the time the method returns.
    for (CShader* stage : {m_program->GetVertexShader(), m_program->GetFragmentShader()}) {
        // An incomplete vertex stage ends the update before the fragment stage.
        if (!stage || !stage->IsCompleted())
            return;
        for (const auto& [name, uniform] : stage->GetUniforms())
            if (uniform)
                UpdateUniform(*uniform);
        // Runs once per stage, after all of its uniforms have been given their values, so an
        // exception from UpdateUniform leaves this stage unapplied.
        stage->ApplyAutoLinkUniforms();
    }
}

// A uniform can name its own camera, scene or lights. The method puts these into the context, lets
// WriteValue run the ordinary getters on them, and puts the caller's context back. The getters
// therefore need no knowledge of such overrides.
void CShaderUniformAutoLinker::UpdateUniform(CShaderUniform& uniform)
{
    // The three pointers are saved before anything is switched, as the restore step below puts
    // back exactly these.
    CCamera* const camera = m_camera;
    CScene* const scene = m_scene;
    const LightMap* const lights = m_lights;

    // Without a light camera a uniform of the shadow light reads the current camera.
    CCamera* const sourceCamera =
        uniform.GetAutoLinkLightAsSourceCamera() ? m_lightCamera : uniform.GetAutoLinkSourceCamera();
    // A missing source, or one equal to the current camera, counts as no switch. A uniform tied to
    // the shadow light does not fall back to its own source camera but to the current one.
    const bool cameraSwitched = sourceCamera && sourceCamera != m_camera;
    if (cameraSwitched)
        m_camera = sourceCamera;
    CScene* const sourceScene = uniform.GetAutoLinkSourceScene();
    const bool sceneSwitched = sourceScene && sourceScene != m_scene;
    // A source scene outranks source lights: once a uniform names a scene, its separate light list
    // is ignored, even when that scene is already the current one.
    const bool lightsSwitched = !sourceScene && uniform.GetAutoLinkSourceLights();
    if (sceneSwitched) {
        // The light list must follow the scene, or the light getters would go on reading the
        // caller's lights.
        m_scene = sourceScene;
        m_lights = &sourceScene->GetLights();
    } else if (lightsSwitched) {
        m_lights = uniform.GetAutoLinkSourceLights();
    }
    if (uniform.GetAutoLinkSourceRenderable())
        DropObjectCaches();
    // Every uniform starts from freshly derived camera matrices.
    DropCameraCaches();

    // The context is the caller's again afterwards, also when a value cannot be computed.
    const auto restore = [&] {
        // Matrices cached during the write belong to the borrowed camera, so they are dropped
        // along with it; the next getter would otherwise return them for the caller's camera.
        if (cameraSwitched) {
            m_camera = camera;
            DropCameraCaches();
        }
        if (sceneSwitched)
            m_scene = scene;
        // Either kind of switch replaced the light list, so both lead back to the saved pointer.
        if (sceneSwitched || lightsSwitched)
            m_lights = lights;
    };
    try {
        WriteValue(uniform);
    } catch (...) {
        // Any exception is passed on unchanged after the restore. One known source is the half
        // vector of a light that is not directional.
        restore();
        throw;
    }
    restore();
}

// Grows the caller's list in place; the lists passed in are scratch members that are cleared
// before each fill. With an array size of 8 and values for 3 lights, 5 default entries are added.
// A list longer than the array is handed on whole.
template <class T>
void CShaderUniformAutoLinker::WriteArray(CShaderUniform& uniform, std::vector<T>& values)
{
    // A uniform keeps its array size when a shorter value comes; the entries beyond the new
    // value would otherwise still hold lights and planes that are gone.
    if (values.size() < uniform.GetArraySize())
        values.resize(std::size_t(uniform.GetArraySize()), T());
    uniform.SetData(values);
}

// Packs the lights of one type into a flat list of three-component entries: three per point light,
// five per spot light, three per directional light. The shader's structure has to match this order
// and length. Two point lights give 6 entries.
void CShaderUniformAutoLinker::FillLightTypeArray(CLight::EnLightType type)
{
    // Cleared before the test for lights, so a context without them yields an empty list, which
    // WriteArray then pads.
    m_vec3s.clear();
    if (!m_lights)
        return;
    for (const auto& [name, light] : *m_lights) {
        if (light->GetType() != type)
            continue;
        const CVec4f v = light->GetAs4DVector();
        const CVec3f xyz(v.x, v.y, v.z);
        switch (light->GetType()) {
        case CLight::LT_POINT:
            // One point light is its view-space position, its diffuse colour, and then range,
            // decay and intensity.
            m_vec3s.push_back(ToViewSpacePoint(xyz));
            m_vec3s.push_back(DiffuseRGB(*light));
            m_vec3s.emplace_back(light->GetRange(), light->GetDecay(), light->GetIntensity());
            break;
        case CLight::LT_SPOT: {
            // Half of the full cone angle, turned from degrees into radians: an outer angle of 60
            // gives 30 degrees, or about 0.5236.
            const float halfOuter = light->GetSpotOuterAngle() * 0.5f * 0.017453292f;
            m_vec3s.push_back(ToViewSpacePoint(xyz));
            // A spot light has both a position and a direction. The four-component vector supplies
            // the first, so the second comes from the light's own direction and is turned without
            // translation.
            m_vec3s.push_back(GetTransposedInversedViewMatrix().Transform(light->GetDirection()));
            m_vec3s.push_back(DiffuseRGB(*light));
            m_vec3s.emplace_back(light->GetRange(), light->GetDecay(), light->GetIntensity());
            // The inner half angle shrinks with the penumbra: 0.25 turns 0.5236 into about 0.3927,
            // while 0 makes both angles equal and the edge hard. Intensity fills the last
            // component here as well.
            m_vec3s.emplace_back(halfOuter, (1.0f - light->GetPenumbra()) * halfOuter, light->GetIntensity());
            break;
        }
        case CLight::LT_DIRECTIONAL:
            // For a directional light the vector's first three components are the direction, so it
            // takes the matrix for directions and not ToViewSpacePoint.
            m_vec3s.push_back(GetTransposedInversedViewMatrix().Transform(xyz));
            m_vec3s.push_back(DiffuseRGB(*light));
            // The two zeros only fill up the entry; range and decay are not passed for this type.
            m_vec3s.emplace_back(light->GetIntensity(), 0.0f, 0.0f);
            break;
        }
    }
}

// Builds two lists that belong together: all planes in one row, and for each clip volume the start
// and length of its part. Volumes with 6, 0 and 4 planes give ten planes and the ranges (0, 6) and
// (6, 4).
void CShaderUniformAutoLinker::FillClipLists()
{
    m_vec4s.clear();
    m_vec2s.clear();
    if (!m_scene)
        return;
    const ClipVolumeMap& volumes = m_scene->GetClipVolumes();
    // Without volumes the single planes are listed through GetClipPlane, which picks between the
    // state set and the scene and applies the origin shift. The range list then stays empty.
    if (volumes.empty()) {
        const unsigned int count = GetClipVolumeClipPlaneCount();
        for (unsigned int i = 0; i < count; ++i)
            m_vec4s.push_back(GetClipPlane(i));
        return;
    }
    for (const auto& [index, planes] : volumes) {
        // An empty volume gets no range, so the ranges written can be fewer than the scene's
        // volumes.
        if (planes.empty())
            continue;
        // Must come before the planes are appended, because the list's present size is the start
        // of this volume's part. Both numbers are stored as floats to fit a two-component vector.
        m_vec2s.emplace_back(float(m_vec4s.size()), float(planes.size()));
        for (const CVec4<double>& plane : planes)
            m_vec4s.emplace_back(plane);
    }
}

// Maps the uniform's source type to one getter and stores the result. It reads the context as
// UpdateUniform has arranged it, so calling it directly would skip the overrides and the cache
// drops. A type without a case leaves the uniform's value untouched.
void CShaderUniformAutoLinker::WriteValue(CShaderUniform& u)
{
    using S = CShaderUniform;
    using L = CShaderUniformAutoLinker;
    // Used only by the cases for a single light or a single clip plane; the array cases go through
    // all entries.
    const unsigned int index = u.GetAutoLinkSourceIndex();
    const unsigned int lightCount = GetLightCount();
    // Counts by the same type test as FillLightTypeArray, so the count tells a shader how many
    // filled structures precede the padding.
    const auto countOfType = [this](CLight::EnLightType type) {
        int count = 0;
        if (m_lights)
            for (const auto& [name, light] : *m_lights)
                count += light->GetType() == type ? 1 : 0;
        return count;
    };
    // Takes a getter as a member pointer and calls it for each light in index order. The arrays
    // for positions, colours and products therefore line up: entry 2 is the same light in all of
    // them.
    const auto overLights3 = [&](CVec3f (L::*value)(unsigned int) const) {
        m_vec3s.clear();
        for (unsigned int i = 0; i < lightCount; ++i)
            m_vec3s.push_back((this->*value)(i));
        WriteArray(u, m_vec3s);
    };
    const auto overLights4 = [&](CVec4f (L::*value)(unsigned int) const) {
        m_vec4s.clear();
        for (unsigned int i = 0; i < lightCount; ++i)
            m_vec4s.push_back((this->*value)(i));
        WriteArray(u, m_vec4s);
    };
    const auto lightTypeArray = [&](CLight::EnLightType type) {
        FillLightTypeArray(type);
        WriteArray(u, m_vec3s);
    };

    switch (u.GetAutoLinkSourceType()) {
    case S::ALST_NO_AUTO_LINK:
        break;
    case S::ALST_VIEW_MATRIX:
        u.SetData(GetViewMatrix());
        break;
    case S::ALST_PROJECT_MATRIX:
        u.SetData(GetProjectionMatrix());
        break;
    case S::ALST_VIEW_PROJECT_MATRIX:
        u.SetData(GetViewProjectionMatrix());
        break;
    case S::ALST_MODEL_MATRIX:
        u.SetData(GetModelMatrix());
        break;
    case S::ALST_MODEL_VIEW_MATRIX:
        u.SetData(GetModelViewMatrix());
        break;
    case S::ALST_MODEL_VIEW_PROJECT_MATRIX:
        u.SetData(GetModelViewProjectionMatrix());
        break;
    case S::ALST_MODEL_VIEW_PROJECT_INVERSED_MATRIX:
        u.SetData(GetModelViewProjectionInversedMatrix());
        break;
    // Gives the same matrix as the transposed inverse of the model-view matrix further down.
    case S::ALST_NORMAL_MATRIX:
        u.SetData(GetNormalMatrix());
        break;
    case S::ALST_TRANSPOSED_INVERSED_MODEL_MATRIX:
        u.SetData(GetTransposedInversedModelMatrix());
        break;
    case S::ALST_TRANSPOSED_INVERSED_VIEW_MATRIX:
        u.SetData(GetTransposedInversedViewMatrix());
        break;
    case S::ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX:
        u.SetData(GetTransposedInversedModelViewMatrix());
        break;
    case S::ALST_CAMERA_POSITION:
        u.SetData(GetCameraPosition());
        break;
    case S::ALST_CAMERA_POSITION_OBJECT_SPACE:
        u.SetData(GetCameraPositionObjectSpace());
        break;
    case S::ALST_CAMERA_DRIECTION:
        u.SetData(GetCameraDirection());
        break;
    case S::ALST_CAMERA_DRIECTION_OBJECT_SPACE:
        u.SetData(GetCameraDirectionObjectSpace());
        break;
    case S::ALST_CAMERA_FIELD_OF_VIEW:
        u.SetData(GetCameraFieldOfView());
        break;
    case S::ALST_CAMERA_FAR_CULLING:
        u.SetData(GetFarDistOfView());
        break;
    case S::ALST_CAMERA_NEAR_CULLING:
        u.SetData(GetNearDistOfView());
        break;
    case S::ALST_CAMERA_ORTHOWINDOWHEIGHT:
        u.SetData(GetOrthoWindowHeight());
        break;
    case S::ALST_CAMERA_ISORTHO:
        u.SetData(IsOrtho());
        break;
    case S::ALST_SCENE_AMBIENT:
        u.SetData(GetSceneAmbient());
        break;
    case S::ALST_SCENE_PRODUCT_COLOR:
        u.SetData(GetSceneProductColor());
        break;
    case S::ALST_ENABLE_LIGHT:
        u.SetData(GetLightEnabled());
        break;
    // Counts the lights of all types, which is the number of filled entries in the per-light
    // arrays.
    case S::ALST_LIGHT_COUNT:
        u.SetData(int(lightCount));
        break;
    case S::ALST_POINT_LIGHT_COUNT:
        u.SetData(countOfType(CLight::LT_POINT));
        break;
    case S::ALST_SPOT_LIGHT_COUNT:
        u.SetData(countOfType(CLight::LT_SPOT));
        break;
    case S::ALST_DIRECTIONAL_LIGHT_COUNT:
        u.SetData(countOfType(CLight::LT_DIRECTIONAL));
        break;
    case S::ALST_LIGHT_AMBIENT:
        u.SetData(GetLightAmbient(index));
        break;
    case S::ALST_LIGHT_DIFFUSE:
        u.SetData(GetLightDiffuse(index));
        break;
    case S::ALST_LIGHT_SPECULAR:
        u.SetData(GetLightSpecular(index));
        break;
    // Position and direction share a getter, because the vector's first three components hold
    // whichever of the two the light's type has.
    case S::ALST_LIGHT_POSITION:
    case S::ALST_LIGHT_DIRECTION:
        u.SetData(GetLightPosition(index));
        break;
    case S::ALST_LIGHT_POSITION_OBJECT_SPACE:
        u.SetData(GetLightPositionObjectSpace(index));
        break;
    case S::ALST_LIGHT_POSITION_VIEW_SPACE:
        u.SetData(GetLightPositionViewSpace(index));
        break;
    case S::ALST_LIGHT_POSITION_VIEW_SPACE_ARRAY:
        overLights3(&L::GetLightPositionViewSpace);
        break;
    case S::ALST_LIGHT_DIRECTION_OBJECT_SPACE:
        u.SetData(GetLightDirectionObjectSpace(index));
        break;
    case S::ALST_LIGHT_DIRECTION_VIEW_SPACE:
        u.SetData(GetLightDirectionViewSpace(index));
        break;
    case S::ALST_LIGHT_DIRECTION_VIEW_SPACE_ARRAY:
        overLights3(&L::GetLightDirectionViewSpace);
        break;
    case S::ALST_LIGHT_DIRECTION_ARRAY:
        overLights3(&L::GetLightPosition);
        break;
    case S::ALST_LIGHT_ASVECTOR4:
        u.SetData(GetLightAsVector4(index));
        break;
    case S::ALST_LIGHT_ASVECTOR4_OBJECT_SPACE:
        u.SetData(GetLightAsVector4ObjectSpace(index));
        break;
    case S::ALST_LIGHT_ASVECTOR4_VIEW_SPACE:
        u.SetData(GetLightAsVector4ViewSpace(index));
        break;
    case S::ALST_LIGHT_ASVECTOR4_VIEW_SPACE_ARRAY:
        overLights4(&L::GetLightAsVector4ViewSpace);
        break;
    case S::ALST_LIGHT_ATTENUATIONS:
        u.SetData(GetLightAttenuations(index));
        break;
    case S::ALST_LIGHT_RANGE:
        u.SetData(GetLightRange(index));
        break;
    case S::ALST_LIGHT_SPOT_EXPONENT:
        u.SetData(GetLightSpotExponent(index));
        break;
    case S::ALST_LIGHT_SPOT_INNER_ANGLE:
        u.SetData(GetLightSpotInnerAngle(index));
        break;
    case S::ALST_LIGHT_SPOT_OUTER_ANGLE:
        u.SetData(GetLightSpotOuterAngle(index));
        break;
    // For a light in the scene that is not directional, this case and the next one throw instead
    // of writing a value.
    case S::ALST_LIGHT_HALF_VECTOR:
        u.SetData(GetLightHalfVector(index));
        break;
    case S::ALST_LIGHT_HALF_VECTOR_VIEW_SPACE:
        u.SetData(GetLightHalfVectorViewSpace(index));
        break;
    case S::ALST_LIGHT_PRODUCT_AMBIENT:
        u.SetData(GetLightProductAmbient(index));
        break;
    case S::ALST_LIGHT_PRODUCT_DIFFUSE:
        u.SetData(GetLightProductDiffuse(index));
        break;
    case S::ALST_LIGHT_PRODUCT_SPECULAR:
        u.SetData(GetLightProductSpecular(index));
        break;
    case S::ALST_LIGHT_PRODUCT_AMBIENT_ARRAY:
        overLights4(&L::GetLightProductAmbient);
        break;
    case S::ALST_LIGHT_PRODUCT_DIFFUSE_ARRAY:
        overLights4(&L::GetLightProductDiffuse);
        break;
    case S::ALST_LIGHT_PRODUCT_SPECULAR_ARRAY:
        overLights4(&L::GetLightProductSpecular);
        break;
    case S::ALST_LIGHT_DIFFUSE_ARRAY:
        overLights4(&L::GetLightDiffuse);
        break;
    case S::ALST_LIGHT_INTENSITY_ARRAY:
        // Follows the same index order as the colour and position arrays, so entry i is the
        // intensity of light i.
        m_floats.clear();
        for (unsigned int i = 0; i < lightCount; ++i)
            m_floats.push_back(GetLightIntensity(i));
        WriteArray(u, m_floats);
        break;
    case S::ALST_POINT_LIGHT_ARRAY:
        lightTypeArray(CLight::LT_POINT);
        break;
    case S::ALST_SPOT_LIGHT_ARRAY:
        lightTypeArray(CLight::LT_SPOT);
        break;
    case S::ALST_DIRECTIONAL_LIGHT_ARRAY:
        lightTypeArray(CLight::LT_DIRECTIONAL);
        break;
    case S::ALST_FOG_MODE:
        u.SetData(GetFogMode());
        break;
    case S::ALST_FOG_COLOR:
        u.SetData(GetFogColor());
        break;
    case S::ALST_FOG_START:
        u.SetData(GetFogStart());
        break;
    case S::ALST_FOG_END:
        u.SetData(GetFogEnd());
        break;
    case S::ALST_FOG_DENSITY:
        u.SetData(GetFogDensity());
        break;
    case S::ALST_CLIP_PLANE_COUNT:
        u.SetData(int(GetClipPlaneCount()));
        break;
    case S::ALST_CLIP_PLANE:
        u.SetData(GetClipPlane(index));
        break;
    // The planes and the ranges are separate uniforms. Each rebuilds both lists, so neither
    // depends on the other being present or updated first, and the ranges fit the plane array.
    case S::ALST_CLIP_PLANE_ARRAY:
        FillClipLists();
        WriteArray(u, m_vec4s);
        break;
    case S::ALST_CLIP_PLANE_VOLUME_ARRAY:
        FillClipLists();
        WriteArray(u, m_vec2s);
        break;
    case S::ALST_ENABLE_CLIPALONGNORMALPOSITIVEDIRECTION:
        u.SetData(IsClipAlongNormalPositiveDirectionEnabled());
        break;
    case S::ALST_MATERIAL_AMBIENT:
        u.SetData(GetMaterialAmbient());
        break;
    case S::ALST_MATERIAL_DIFFUSE:
        u.SetData(GetMaterialDiffuse());
        break;
    case S::ALST_MATERIAL_SPECULAR:
        u.SetData(GetMaterialSpecular());
        break;
    case S::ALST_MATERIAL_SHININESS:
        u.SetData(GetMaterialShininess());
        break;
    case S::ALST_MATERIAL_EMISSION:
        u.SetData(GetMaterialEmission());
        break;
    case S::ALST_SCENE_TONEMAPPINGTYPE:
        u.SetData(GetToneMappingType());
        break;
    case S::ALST_SCENE_TONEMAPPINGEXPOSURE:
        u.SetData(GetToneMappingExposure());
        break;
    case S::ALST_ELAPSED_TIME:
        u.SetData(GetElaspedTime());
        break;
    case S::ALST_ENABLE_IBL:
        u.SetData(IsImageBasedLightingEnabled());
        break;
    // The test for a renderable comes first, so a missing one writes false.
    case S::ALST_ENABLE_INSTANCED_GEOMETRY:
        u.SetData(m_renderable && m_renderable->IsInstancedRenderable());
        break;
    case S::ALST_VIEWPORT_SIZE:
        u.SetData(GetViewportSize());
        break;
    case S::ALST_VIEWPORT_SIZE_RECIPOCAL:
        u.SetData(GetViewportSizeRecipocal());
        break;
    case S::ALST_TEXTURE_COUNT:
        u.SetData(int(GetTextureCount()));
        break;
    case S::ALST_ENABLE_CLIPPLANEFILLFACE:
        u.SetData(IsClipPlaneFillFaceEnabled());
        break;
    case S::ALST_ENABLE_CLIPVOLUME:
        u.SetData(IsClipVolumeEnabled());
        break;
    case S::ALST_ENBLE_ALPHATEST:
        u.SetData(IsAlphaTestEnabled());
        break;
    case S::ALST_ALPHA_REFERENCEVALUE:
        u.SetData(GetAlphaTestReferenceValue());
        break;
    case S::ALST_TEXTURE_TRANSFORM_MATRIX:
        u.SetData(GetTextureTransformMatrix());
        break;
    case S::ALST_TEXTURE_ENVIRONMENT_MODE:
        u.SetData(GetTextureEnvironmentMode());
        break;
    case S::ALST_ENBLE_COLORARRAY_MODE:
        u.SetData(IsColorArrayEnabled());
        break;
    }
}

} // namespace kbe
