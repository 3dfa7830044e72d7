/*
 * Draws a textured sky sphere with a sun disc and scrolling clouds through its own GLSL program.
 * The mesh and the two sky pictures arrive together through SetResourceDir or separately through
 * their own setters, in either order, and m_ready is set once both are in. Settings live in
 * members, and WriteUniform copies them to the shader; what is set before the uniforms exist is
 * picked up when GenerateRenderable has them created. An animation callback advances the cloud
 * offset, m_sun keeps the sun's direction and angles, and SyncCamera refreshes the matrices from
 * the scene camera.
 */
#include <Brannick/GSkySphere.h>

#include <Brannick/GAnimation.h>
#include <Brannick/GAnimationManager.h>
#include <Brannick/GAnimator.h>
#include <Brannick/GCamera.h>
#include <Brannick/GClock.h>
#include <Brannick/GImage.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GTimeManager.h>
#include <Brannick/GTimeSource.h>
#include <Brannick/GViewport.h>

#include "Environment/GSunModel.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GCoreSystem.h>

#include <System/RegularFile.h>
#include <System/SystemPaths.h>

#include <cmath>
#include <cstring>

namespace kbe {
namespace {

// The eleven uniforms, in the order of their table.
enum EnSphereUniform : std::size_t
{
    // Has to stay first: SetShaderProgram gives this one to the vertex shader and every later
    // entry to the fragment shader.
    SU_VIEW_PROJECTION,
    SU_VIEW_PROJECTION_INVERSE,
    SU_CLOUD_COVER,
    SU_CLOUD_SPEED,
    SU_CLOUD_COLOR,
    SU_SUN_BRIGHTNESS,
    SU_SUN_COLOR,
    SU_SUN_DIRECTION,
    SU_GROUND_COLOR,
    SU_PURE_COLOR_GROUND,
    SU_ELAPSE_TIME,
    SU_COUNT
};

// The fixed texture units.
enum EnSphereUnit : std::size_t
{
    UNIT_SKY_BLUE = 0,
    UNIT_CLOUDS = 1,
    UNIT_GROUND = 2
};

constexpr const wchar_t* c_cloudAnimation = L"CloudAnim";
constexpr const char* c_cloudTimer = "cloudAnimClockTimer";
constexpr const char* c_simulationSource = "KBE_DEFAULT_SIMULATION_TIME_SOURCE";
/// The cloud offset's step at each applied frame, whatever the frame's duration.
constexpr float c_cloudStep = 0.03f;
// At the limit the cloud layer scrolls 0.03 * 200 * 0.001 = 0.006 texture widths per applied
// frame, and the sky blue layer a fifth of that.
constexpr float c_maxCloudSpeed = 200.0f;
constexpr const wchar_t* c_meshFile = L"skysphere.dat";
constexpr const wchar_t* c_blueFile = L"Sky_Blue.png";
constexpr const wchar_t* c_cloudsFile = L"Sky_Clouds.png";
constexpr float c_nearDistance = 3.3f;
constexpr float c_farDistance = 1.8432e6f;
constexpr float c_maxCloudCover = 10.0f;
/// A whole mesh of 65536 vertices (all 16-bit indices reach) with a million triangles takes
/// under 8 MiB; a file far larger is not a sky mesh.
constexpr std::uint64_t c_maxMeshFileBytes = std::uint64_t(64) << 20;

constexpr const char* c_vertexSource = R"(#version 110
// The sky sphere around the eye: the position through the sky camera's view-projection, the
// texture coordinate passed on.
attribute vec3 attrVertex;
attribute vec2 attrUV0;
uniform mat4 ViewProjectionMatrix;
varying vec2 TexCoord;

void main()
{
    TexCoord = attrUV0;
    gl_Position = ViewProjectionMatrix * vec4(attrVertex, 1.0);
}
)";

// Here e is the height of the view ray, 0 at the horizon and 1 overhead, so (1 - e) to the power
// 5.1 keeps the pale colour close to the horizon. SunDirection points from the sun towards the
// eye, like d, so s is 1 in the middle of the disc, which ends at s = 0.9997, about 1.4° out. The
// abs and the 1e-6 keep the base of pow positive, as GLSL leaves the result undefined for a
// negative one. The last two lines compress the brightness to below 1 and apply a gamma of 2.2.
constexpr const char* c_fragmentSource = R"(#version 110
// The sky sphere's colour: the ground below the horizon, above it a sky from dark blue
// overhead to pale at the horizon under two scrolling cloud layers lit by the sun.
uniform sampler2D SamplerSkyBlue;
uniform sampler2D skyCloudsSampler;
uniform sampler2D groundTexture;
uniform mat4 ViewProjectionMatrixInverse;
uniform vec2 ViewPortSize;
uniform float CloudCover;
uniform float CloudSpeed;
uniform vec4 CloudColor;
uniform float SunBrightness;
uniform vec4 SunColor;
uniform vec3 SunDirection;
uniform vec3 groundColor;
uniform bool pureColorGroundEnabled;
uniform float elapseTime;
varying vec2 TexCoord;

float sat(float x)
{
    return clamp(x, 0.0, 1.0);
}

void main()
{
    // The sphere point under the fragment, the eye at the origin; d points back to the eye.
    vec4 device = vec4(2.0 * gl_FragCoord.x / ViewPortSize.x - 1.0, 2.0 * gl_FragCoord.y / ViewPortSize.y - 1.0,
                       2.0 * gl_FragCoord.z - 1.0, 1.0);
    vec4 point = ViewProjectionMatrixInverse * device;
    vec3 P = point.xyz / point.w;
    vec3 d = normalize(-P);
    if (d.z > 0.0) {
        gl_FragColor = pureColorGroundEnabled ? vec4(groundColor, 1.0) : texture2D(groundTexture, d.xy / d.z);
        return;
    }
    float e = sat(dot(d, vec3(0.0, 0.0, -1.0)));
    float s = dot(d, SunDirection);
    float b = texture2D(SamplerSkyBlue, TexCoord + vec2(elapseTime * CloudSpeed * 0.0002, 0.0)).r;
    float c = texture2D(skyCloudsSampler, TexCoord + vec2(elapseTime * CloudSpeed * 0.001, 0.0)).r;
    float m = mix(b, c, e);
    float k = mix(1.0, 4.0, texture2D(skyCloudsSampler, TexCoord * 0.5).r);
    float h = sat(-P.z / 409.6);
    float cloud = pow(max(abs(m * (1.0 - h) * CloudCover), 1e-6), k);
    float q = cloud * cloud;
    vec3 sky = mix(vec3(0.0228, 0.049, 0.12), vec3(0.919999957, 1.32234216, 2.0),
                   sat(pow(max(abs(1.0 - e), 1e-6), 5.1)));
    vec3 disc = sat(1.0 - abs(s - 1.0) * 3333.33325) * vec3(1.0, 0.947306514, 0.768151164) * SunBrightness;
    vec3 lit = CloudColor.rgb * cloud + max(sat(1.0 - abs(s - 1.0) * 0.7692308), 1e-6) * SunColor.rgb * (q * 0.4);
    vec3 hdr = max(mix(sky + disc, lit, sat(q)) * 1.5, 0.0);
    gl_FragColor = vec4(pow(1.0 - exp(-hdr * 1.0), vec3(1.0 / 2.2)), 1.0);
}
)";

CPostProcessHelper::CProgramRecipe SkySphereRecipe()
{
    CPostProcessHelper::CProgramRecipe recipe;
    recipe.program = L"skyshpere";
    recipe.vertexShader = L"kbe_skyshpere_vs";
    recipe.vertexSource.text = c_vertexSource;
    recipe.fragmentShader = L"kbe_skyshpere_fs";
    recipe.fragmentSource.text = c_fragmentSource;
    // ViewPortSize has no entry in the uniform table: it is auto-linked here, so no WriteUniform
    // call supplies it.
    recipe.configure = [](CShader&, CShader& fragment) {
        fragment.AddAutoLinkUniform("ViewPortSize", CShaderUniform::ALST_VIEWPORT_SIZE, 0);
    };
    recipe.language = SL_GLSL;
    return recipe;
}

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

// Logs the reason, empties the mesh so that no half-read data reaches the caller, and returns
// false for the reader to pass on.
bool RefuseMesh(const std::wstring& path, const wchar_t* reason, CSkySphereMeshData& mesh)
{
    Log(L"CSkySphere - skysphere.dat #" + path + L"# cannot be used: " + reason, LL_FAILED_OPERATION);
    mesh = {};
    return false;
}

// T must be 2 or 4 bytes wide. The value is put together byte by byte, so the host's byte order
// does not matter: 00 00 80 3F becomes 0x3F800000, which memcpy reinterprets as the float 1.0.
template <class T>
T ReadLittleEndian(const unsigned char* bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint32_t(bytes[i]) << (8 * i);
    if constexpr (sizeof(T) == 2) {
        return T(value);
    } else {
        T typed;
        std::memcpy(&typed, &value, sizeof typed);
        return typed;
    }
}

/// The picture as 24-bit RGB, as the sky textures are declared: a picture of another layout
/// (grey, with alpha) would otherwise be read at the wrong size.
CRefPtr<CImage> ToRgb24(CImage* image)
{
    if (image->GetPixelFormat() == PF_B8G8R8)
        return image;
    CRefPtr<CImage> converted = new CImage();
    const std::uint32_t width = image->Width(), height = image->Height();
    std::vector<std::uint8_t> pixels(std::size_t(CPixelUtil::GetMemorySize(width, height, 1, PF_B8G8R8)));
    CPixelUtil::BulkPixelConversion(
        CPixelBox(width, height, image->Data(), CImage::GetLayoutFormat(image->GetPixelFormat())),
        CPixelBox(width, height, pixels.data(), CImage::GetLayoutFormat(PF_B8G8R8)));
    converted->SetData(pixels.data(), width, height, 1, PF_B8G8R8, 0);
    return converted;
}

/// A sky picture as a static 24-bit texture; null (logged by the reader) when it cannot be
/// read or decoded.
CRefPtr<CTexture> SkyTexture(const std::wstring& file)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    const CRefPtr<CImage> image = CImage::CreateImageByFile(file);
    if (!textures || !image || !image->IsValid() || CPixelUtil::IsCompressed(image->GetPixelFormat()))
        return nullptr;
    CRefPtr<CTexture> texture = textures->GetOrCreateByImage(ToRgb24(image.get()).get(), TU_STATIC);
    if (texture) {
        texture->SetFormat(PF_B8G8R8);
        texture->SetTextureType(TEX_TYPE_2D);
    }
    return texture;
}

} // namespace

/// Advances its sphere's clouds each time the manager applies "CloudAnim", in place of the
/// animation's tracks. The animation holds it; the sphere forgets it when it goes.
class CSkySphere::CCloudAnimationCallback : public CFrameCallback
{
public:
    explicit CCloudAnimationCallback(CSkySphere* sphere) : m_sphere(sphere) { }

    void operator()(CAnimation*, const CAnimTime&) override
    {
        if (!m_sphere)
            return;
        if (std::abs(m_sphere->m_cloudSpeed) > 1e-6f)
            m_sphere->SetCloudOffset(m_sphere->GetCloudOffset() + c_cloudStep);
        // The scene is found through the sun's viewport, and a null link on the way just ends the
        // call, so a detached sphere still moves its offset but marks nothing.
        const CViewport* viewport = m_sphere->m_sun->GetViewport();
        const CRenderScenePass* pass = viewport ? viewport->Owner() : nullptr;
        if (CScene* scene = pass ? pass->GetScene() : nullptr)
            scene->SetDirty();
    }

    // Needed because the animation may hold this callback longer than the sphere lives; once the
    // pointer is null, later calls return at once.
    void Forget() { m_sphere = nullptr; }

private:
    CSkySphere* m_sphere;
};

CSkySphere::CSkySphere(CViewport* viewport, bool renderedSceneBySunLight, CAnimationManager*)
    : m_sun(std::make_unique<CSunModel>(viewport, renderedSceneBySunLight))
{
    static_assert(SU_COUNT == c_uniformCount);
}

CSkySphere::~CSkySphere()
{
    if (m_cloudCallback)
        m_cloudCallback->Forget();
    // The manager is asked for through the animator; if that no longer has one, nothing is left to
    // destroy here. The animator goes before the animation of the same name.
    if (CAnimationManager* manager = m_cloudAnimator ? m_cloudAnimator->GetManager() : nullptr) {
        manager->DestroyAnimator(c_cloudAnimation);
        manager->DestroyAnimation(c_cloudAnimation);
    }
}

// Does nothing while an earlier attachment still has its manager, and nothing without the
// simulation time source, so a later call can try again. Animation, timer and animator are looked
// up by name and created only if missing.
void CSkySphere::AttachAnimationManager(CAnimationManager* manager)
{
    if (!manager || (m_cloudAnimator && m_cloudAnimator->GetManager()))
        return;
    const CRefPtr<CBaseTimeSource> source = CTimeSourceManager::GetInstance()->Find(c_simulationSource);
    if (!source)
        return;
    CAnimation* animation = manager->GetAnimation(c_cloudAnimation);
    if (!animation)
        animation = manager->CreateAnimation(c_cloudAnimation, 2.0f);
    m_cloudCallback = new CCloudAnimationCallback(this);
    animation->SetFrameCallback(m_cloudCallback.get());
    CRefPtr<CClockTimer> timer = CClockTimerManager::GetInstance()->Find(c_cloudTimer);
    if (!timer) {
        timer = new CClockTimer(new CClock(source), c_cloudTimer);
        CClockTimerManager::GetInstance()->Add(timer);
    }
    timer->Reset();
    CAnimator* animator = manager->GetAnimator(c_cloudAnimation);
    if (!animator)
        animator = manager->CreateAnimator(c_cloudAnimation, timer);
    animator->SetLoop(true);
    // Disabled until SetCloudSpeed gets a speed of at least 0.001 in size. A speed passed in
    // without a managed animator is not stored, so it has to be set again after attaching.
    animator->SetEnabled(false);
    m_cloudAnimator = animator;
}

// The file holds two 32-bit counts, then n positions of 12 bytes, n texture coordinates of 8 bytes
// and m 16-bit indices. For n = 4 and m = 6 the three parts start at 8, 56 and 88 and the file
// needs 100 bytes; extra bytes at the end are ignored. On any refusal the mesh comes back empty.
bool CSkySphere::ReadSphereMeshData(const std::wstring& path, CSkySphereMeshData& mesh)
{
    mesh = {};
    const std::optional<std::string> file = System::ReadRegularFile(System::ToNativePath(path), c_maxMeshFileBytes);
    if (!file)
        return RefuseMesh(path, L"it cannot be read.", mesh);
    const auto* bytes = reinterpret_cast<const unsigned char*>(file->data());
    if (file->size() < 8)
        return RefuseMesh(path, L"it is shorter than its counts.", mesh);
    const std::int32_t vertexCount = ReadLittleEndian<std::int32_t>(bytes);
    const std::int32_t indexCount = ReadLittleEndian<std::int32_t>(bytes + 4);
    if (vertexCount <= 0 || indexCount <= 0)
        return RefuseMesh(path, L"its counts are not positive.", mesh);
    if (indexCount % 3 != 0)
        return RefuseMesh(path, L"its index count is no multiple of 3.", mesh);
    // Widened to 64 bits before multiplying, as 20 * n can exceed 32 bits. The size is checked
    // before the resizes, so counts that the file cannot back allocate nothing.
    const std::uint64_t n = std::uint64_t(vertexCount), m = std::uint64_t(indexCount);
    if (file->size() < 8 + 20 * n + 2 * m)
        return RefuseMesh(path, L"it is shorter than its counts promise.", mesh);
    mesh.positions.resize(n);
    mesh.coordinates.resize(n);
    mesh.indices.resize(m);
    const unsigned char* position = bytes + 8;
    const unsigned char* coordinate = position + 12 * n;
    const unsigned char* index = coordinate + 8 * n;
    for (std::size_t i = 0; i < n; ++i) {
        for (int axis = 0; axis < 3; ++axis)
            mesh.positions[i][axis] = ReadLittleEndian<float>(position + 12 * i + 4 * std::size_t(axis));
        mesh.coordinates[i] = {ReadLittleEndian<float>(coordinate + 8 * i),
                               ReadLittleEndian<float>(coordinate + 8 * i + 4)};
    }
    for (std::size_t i = 0; i < m; ++i) {
        mesh.indices[i] = ReadLittleEndian<std::uint16_t>(index + 2 * i);
        // An index past the last vertex would make the draw read beyond the vertex array.
        if (mesh.indices[i] >= n)
            return RefuseMesh(path, L"an index lies at or beyond the vertex count.", mesh);
    }
    return true;
}

// Once the sphere is ready, further calls return true without looking at dir. If just one half was
// loaded before, both are loaded again from here.
bool CSkySphere::SetResourceDir(const std::wstring& dir)
{
    if (m_ready)
        return true;
    const std::wstring blue = dir + L"/" + c_blueFile, clouds = dir + L"/" + c_cloudsFile,
                       meshFile = dir + L"/" + c_meshFile;
    for (const std::wstring* file : {&blue, &clouds, &meshFile})
        if (!CSystemHelper::FileExists(*file)) {
            Log(L"CSkySphere - " + file->substr(dir.size() + 1) + L" not found!", LL_REPORT);
            return false;
        }
    // Everything is read before anything changes, so that a failure leaves the sphere as it was.
    CSkySphereMeshData mesh;
    if (!ReadSphereMeshData(meshFile, mesh) || !SetSphereTexture(blue, clouds))
        return false;
    GenerateRenderable(mesh);
    m_meshRead = m_texturesLoaded = m_ready = true;
    return true;
}

// Loads one half of the sphere; SetSphereTextureDir loads the other. Calling this first sets
// m_meshRead but leaves m_ready false, and the texture call then makes it true. After a success a
// new path is ignored and true is returned.
bool CSkySphere::SetSphereMeshDataFile(const std::wstring& path)
{
    if (m_ready || m_meshRead)
        return true;
    if (!CSystemHelper::FileExists(path)) {
        Log(std::wstring(L"CSkySphere - ") + c_meshFile + L" not found!", LL_REPORT);
        return false;
    }
    CSkySphereMeshData mesh;
    if (!ReadSphereMeshData(path, mesh))
        return false;
    GenerateRenderable(mesh);
    m_meshRead = true;
    m_ready = m_texturesLoaded;
    return true;
}

bool CSkySphere::SetSphereTextureDir(const std::wstring& dir)
{
    if (m_ready || m_texturesLoaded)
        return true;
    const std::wstring blue = dir + L"/" + c_blueFile, clouds = dir + L"/" + c_cloudsFile;
    for (const std::wstring* file : {&blue, &clouds})
        if (!CSystemHelper::FileExists(*file)) {
            Log(L"CSkySphere - " + file->substr(dir.size() + 1) + L" not found!", LL_REPORT);
            return false;
        }
    // With no mesh yet, the textures wait in m_textures until GenerateRenderable applies them.
    if (!SetSphereTexture(blue, clouds))
        return false;
    m_texturesLoaded = true;
    m_ready = m_meshRead;
    return true;
}

void CSkySphere::GenerateRenderable(const CSkySphereMeshData& mesh)
{
    // One renderable: a second read rebuilds it in place with its state set, textures and
    // uniforms.
    CSkyRenderable* renderable = GetRenderable(0);
    if (!renderable) {
        renderable = new CSkyRenderable();
        AddToRenderableArray(renderable);
    }
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    renderable->SetVertexArray(mesh.positions, true);
    renderable->SetIndexArray(mesh.indices, true);
    renderable->SetTextureArray(0, mesh.coordinates);
    if (!renderable->GetStateSet()) {
        CRefPtr<CStateSet> states = new CStateSet();
        InitStateSet(states.get());
        SetShaderProgram(states.get());
        renderable->SetStateSet(states.get());
    }
    ApplyTextures();
}

// Both pictures are loaded before either is stored, so a failure keeps the earlier pair.
bool CSkySphere::SetSphereTexture(const std::wstring& blueFile, const std::wstring& cloudsFile)
{
    CRefPtr<CTexture> blue = SkyTexture(blueFile);
    CRefPtr<CTexture> clouds = blue ? SkyTexture(cloudsFile) : nullptr;
    if (!clouds)
        return false;
    m_textures[UNIT_SKY_BLUE] = blue;
    m_textures[UNIT_CLOUDS] = clouds;
    ApplyTextures();
    return true;
}

// Works before or after the mesh is read. It does not switch the ground over from its plain
// colour: SetGroundTextureEnable does that.
bool CSkySphere::SetGroundTextureFullPath(const std::wstring& path)
{
    if (!CSystemHelper::FileExists(path)) {
        Log(L"Ground Texture not found!", LL_REPORT);
        return false;
    }
    CTextureManager* textures = CTextureManager::GetInstance();
    CTexture* texture = textures ? textures->GetOrCreateByFile(path, TU_MIPMAP) : nullptr;
    if (!texture) {
        Log(L"Create texture failed: " + path, LL_FAILED_OPERATION);
        return false;
    }
    m_textures[UNIT_GROUND] = texture;
    ApplyTextures();
    return true;
}

// Can be repeated at will: it returns early without a state set and skips units that have no
// texture. If the ground texture is the first to reach a built sphere, states 0 to 2 are created
// and only unit 2 is filled.
void CSkySphere::ApplyTextures()
{
    CSkyRenderable* renderable = GetRenderable(0);
    CStateSet* states = renderable ? renderable->GetStateSet() : nullptr;
    if (!states)
        return;
    for (std::size_t unit = 0; unit < c_textureUnits; ++unit) {
        if (!m_textures[unit])
            continue;
        // A unit below stays empty until its texture comes, so that every texture keeps its
        // unit whatever arrives first.
        while (states->GetTextureStates().size() <= unit)
            states->CreateTextureState();
        CTextureState* state = states->GetTextureState(unit);
        state->SetTexture(m_textures[unit].get());
        // The ground texture, made with TU_MIPMAP, keeps the filter its state came with.
        if (unit != UNIT_GROUND)
            state->SetFilter(CTextureState::FM_LINEAR, CTextureState::FM_LINEAR);
    }
}

// Creates each uniform from the present value of its setting, which is how settings made before
// the mesh reach the shader. The names must match those in the GLSL sources exactly.
void CSkySphere::SetShaderProgram(CStateSet* stateSet)
{
    CShaderProgram* program = CPostProcessHelper::BuildProgram(SkySphereRecipe());
    m_uniforms[SU_VIEW_PROJECTION] = new CShaderUniform("ViewProjectionMatrix", m_viewProjection);
    m_uniforms[SU_VIEW_PROJECTION_INVERSE] = new CShaderUniform("ViewProjectionMatrixInverse", m_viewProjectionInverse);
    m_uniforms[SU_CLOUD_COVER] = new CShaderUniform("CloudCover", m_cloudCover);
    m_uniforms[SU_CLOUD_SPEED] = new CShaderUniform("CloudSpeed", m_cloudSpeed);
    m_uniforms[SU_CLOUD_COLOR] = new CShaderUniform("CloudColor", m_cloudColor);
    m_uniforms[SU_SUN_BRIGHTNESS] = new CShaderUniform("SunBrightness", m_sunBrightness);
    m_uniforms[SU_SUN_COLOR] = new CShaderUniform("SunColor", m_sunColor);
    m_uniforms[SU_SUN_DIRECTION] = new CShaderUniform("SunDirection", m_sun->Direction());
    m_uniforms[SU_GROUND_COLOR] = new CShaderUniform("groundColor", m_groundColor);
    m_uniforms[SU_PURE_COLOR_GROUND] = new CShaderUniform("pureColorGroundEnabled", m_pureColorGround);
    m_uniforms[SU_ELAPSE_TIME] = new CShaderUniform("elapseTime", m_cloudOffset);
    stateSet->AddUniform(CShader::ST_VERTEX, m_uniforms[SU_VIEW_PROJECTION].get());
    for (std::size_t i = SU_VIEW_PROJECTION_INVERSE; i < SU_COUNT; ++i)
        stateSet->AddUniform(CShader::ST_FRAGMENT, m_uniforms[i].get());
    // An incomplete program is left out; SyncCamera then skips the matrices, while the uniforms
    // still take the setters' values.
    if (program && program->IsCompleted())
        stateSet->SetShaderProgram(program);
}

// Before the uniforms exist this does nothing, so callers store the value in its member first. T
// has to match the type the uniform was created with.
template <class T>
void CSkySphere::WriteUniform(std::size_t index, const T& value)
{
    if (m_uniforms[index])
        m_uniforms[index]->SetData(value);
}

void CSkySphere::SyncCamera(CCamera* camera)
{
    CCamera* sky = GetCamera();
    *sky = *camera;
    // With the eye at the origin the viewer cannot move towards the sphere, and the fragment
    // shader can take the unprojected point itself as the view ray. Position and depth range are
    // set after the copy, which would overwrite them, and before the matrices are read.
    sky->SetPosition(CVec3<float>(0.0f, 0.0f, 0.0f));
    sky->SetNearFarDist(c_nearDistance, c_farDistance, true);
    ApplySubFrustum();
    const CSkyRenderable* renderable = GetRenderable(0);
    if (!renderable || !renderable->GetStateSet() || !renderable->GetStateSet()->GetShaderProgram())
        return;
    m_viewProjection = sky->GetViewProjectionMatrix();
    m_viewProjectionInverse = sky->GetViewProjectionInverseMatrix();
    WriteUniform(SU_VIEW_PROJECTION, m_viewProjection);
    WriteUniform(SU_VIEW_PROJECTION_INVERSE, m_viewProjectionInverse);
}

// The stored flag is the opposite of the argument, so unequal values mean nothing changes: enable
// true with m_pureColorGround false is already the wanted state.
void CSkySphere::SetGroundTextureEnable(bool enable)
{
    if (m_pureColorGround != enable)
        return;
    m_pureColorGround = !enable;
    WriteUniform(SU_PURE_COLOR_GROUND, m_pureColorGround);
}

void CSkySphere::SetGroundColor(const CVec3<float>& colour)
{
    m_groundColor = colour;
    WriteUniform(SU_GROUND_COLOR, m_groundColor);
}

// Values out of range and NaN are ignored rather than clamped: 12 leaves the old cover in place.
void CSkySphere::SetCloudCover(float cover)
{
    if (!(cover >= 0.0f && cover <= c_maxCloudCover))
        return;
    m_cloudCover = cover;
    WriteUniform(SU_CLOUD_COVER, m_cloudCover);
}

// Negative speeds scroll the other way. With a managed animator, a size below 0.001 counts as a
// stop: 0.0005 stores 0 and disables the animator. Values out of range and NaN change nothing.
void CSkySphere::SetCloudSpeed(float speed)
{
    if (!(speed >= -c_maxCloudSpeed && speed <= c_maxCloudSpeed))
        return;
    // Only an animator still in its manager moves the clouds; without one the speed stays.
    if (m_cloudAnimator && m_cloudAnimator->GetManager()) {
        const bool moving = std::abs(speed) >= 0.001f;
        m_cloudSpeed = moving ? speed : 0.0f;
        if (m_cloudAnimator->GetEnabled() != moving)
            m_cloudAnimator->SetEnabled(moving);
    }
    WriteUniform(SU_CLOUD_SPEED, m_cloudSpeed);
}

void CSkySphere::SetCloudOffset(float offset)
{
    m_cloudOffset = offset;
    WriteUniform(SU_ELAPSE_TIME, m_cloudOffset);
}

// Restores cover and speed only; offset, sun and ground keep their values. The speed goes through
// SetCloudSpeed so that the animator stops too.
void CSkySphere::ResetSetting()
{
    m_cloudCover = 1.2f;
    WriteUniform(SU_CLOUD_COVER, m_cloudCover);
    SetCloudSpeed(0.0f);
}

const CVec3<float>& CSkySphere::GetSunDirection() const
{
    return m_sun->Direction();
}

float CSkySphere::GetSunVerticalAngle() const
{
    return m_sun->VerticalAngle();
}

float CSkySphere::GetSunHorizontalAngle() const
{
    return m_sun->HorizontalAngle();
}

void CSkySphere::SetSunDirection(const CVec3<float>& direction)
{
    // A vector shorter than about 1.2e-7 has no usable direction to normalize.
    if (direction.SquaredLength() <= 1.4210855e-14f)
        return;
    const CVec3<float> unit = direction.Normalized();
    const CVec3<float>& stored = m_sun->Direction();
    // Compares with the stored direction, which ignored calls leave as it was, so a slow drift
    // adds up until one component differs by more than 0.001 and goes through.
    if (std::abs(unit.x - stored.x) <= 0.001f && std::abs(unit.y - stored.y) <= 0.001f &&
        std::abs(unit.z - stored.z) <= 0.001f)
        return;
    m_sun->SetDirection(unit);
    WriteUniform(SU_SUN_DIRECTION, m_sun->Direction());
    OnLightSourceChanged();
}

void CSkySphere::SetSunVerticalAngle(float angle)
{
    if (m_sun->SetVerticalAngle(angle))
        CalculateSunDirection();
}

void CSkySphere::SetSunHorizontalAngle(float angle)
{
    if (m_sun->SetHorizontalAngle(angle))
        CalculateSunDirection();
}

// The direction has to be worked out first, since both the uniform and the light colour are taken
// from it.
void CSkySphere::CalculateSunDirection()
{
    m_sun->DirectionFromAngles();
    WriteUniform(SU_SUN_DIRECTION, m_sun->Direction());
    OnLightSourceChanged();
}

CColor CSkySphere::UpdateLightColorWithDirection() const
{
    return CSunModel::LightColorOf(m_sun->Direction());
}

void CSkySphere::OnLightSourceChanged()
{
    m_sun->SteerLight(UpdateLightColorWithDirection());
}

// Passes the name on without calling OnLightSourceChanged; that runs when the sun next moves or
// SetIsRenderedSceneBySunLight(true) is called.
void CSkySphere::SetSunLightSourceByName(const std::wstring& name)
{
    m_sun->SetLightName(name);
}

void CSkySphere::SetIsRenderedSceneBySunLight(bool on)
{
    m_sun->SetDrivesLight(on);
    if (on)
        OnLightSourceChanged();
}

bool CSkySphere::IsRenderedSceneBySunLight(bool) const
{
    return m_sun->DrivesLight();
}

// Afterwards the cloud callback finds no viewport and so marks no scene dirty.
void CSkySphere::DetachFromViewport()
{
    m_sun->SetViewport(nullptr);
}

} // namespace kbe
