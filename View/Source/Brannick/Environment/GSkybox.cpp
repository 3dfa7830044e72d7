/*
 * Draws a sky around the viewer from six pictures, either as one cube with a cube map or as six
 * textured faces. LoadImages chooses the path: the cube map needs the render capabilities and a
 * complete program, otherwise the six faces are built. Either path replaces the renderables of the
 * one before. The cube's program is shared, so the link from its matrix uniform to this sky box's
 * camera is set on loading and taken back before the program is dropped or replaced. SyncCamera
 * makes the sky's camera follow the viewer's orientation, though never its position.
 */
#include <Brannick/GSkybox.h>

#include <Brannick/GCamera.h>
#include <Brannick/GImage.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>

#include "Environment/GNamedProgramRegistrar.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <array>

namespace kbe {
namespace {

constexpr std::size_t c_faceCount = 6;
// The cube reaches from -1 to 1 about the eye, so its faces lie at distance 1 and its corners at
// about 1.73, well inside this range.
constexpr float c_nearDistance = 0.1f;
constexpr float c_farDistance = 20.0f;
constexpr const char* c_mvpUniform = "mvpMatrix";

/// The corners of each face's triangle strip, in the order of the pictures (z up): y-, y+,
/// x-, x+, z+, z-. Seen from inside, the first two corners are the picture's left edge, top
/// then bottom.
constexpr std::array<std::array<CVec3<float>, 4>, c_faceCount> c_faces = {{
    {{{1, -1, 1}, {1, -1, -1}, {-1, -1, 1}, {-1, -1, -1}}},
    {{{-1, 1, 1}, {-1, 1, -1}, {1, 1, 1}, {1, 1, -1}}},
    {{{-1, -1, 1}, {-1, -1, -1}, {-1, 1, 1}, {-1, 1, -1}}},
    {{{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}}},
    {{{-1, -1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, 1}}},
    {{{-1, 1, -1}, {-1, -1, -1}, {1, 1, -1}, {1, -1, -1}}},
}};
/// Inset by 0.0015 so that no face samples its edge's other side.
constexpr std::array<CVec2<float>, 4> c_faceCoordinates = {
    {{0.0015f, 0.9985f}, {0.0015f, 0.0015f}, {0.9985f, 0.9985f}, {0.9985f, 0.0015f}}};

// Numbered for c_cubeStrip: its first four indices 0, 1, 2, 3 make the two triangles of the top
// face, z = 1. Reordering the corners means rewriting the strip.
constexpr std::array<CVec3<float>, 8> c_cubeCorners = {
    {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}};
/// One strip over the six faces.
constexpr std::array<unsigned, 14> c_cubeStrip = {0, 1, 2, 3, 7, 1, 5, 4, 7, 6, 2, 4, 0, 1};

/// Which picture each face of the cube map takes, in the order the cube map's faces come
/// (+x, -x, +y, -y, +z, -z of the map's own y-up axes): the program "Skybox" looks the map up
/// with the world direction turned a quarter round x, which brings each picture to the face
/// and orientation the six-face path gives it.
constexpr std::array<std::size_t, c_faceCount> c_cubeFacePictures = {3, 2, 5, 4, 1, 0};

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

/// A cube map's faces are squares of one size. A backend refuses others only when it loads
/// them, which would leave the sky box answering true and drawing nothing.
bool AreCubeFaces(const std::vector<CRefPtr<CImage>>& pictures)
{
    const std::uint32_t side = pictures.front()->Width();
    for (const CRefPtr<CImage>& picture : pictures)
        if (picture->Width() != side || picture->Height() != side)
            return false;
    return true;
}

// Both program kinds are required because the cube map is only drawn through a shader program.
// With no resource context yet the answer is false, which sends LoadImages to the six faces.
bool CanDrawCubeMaps()
{
    const CResourceContext* context = CResourceContext::GetInstance();
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    return capabilities && capabilities->HasCapability(CAP_CUBE_MAPPING) &&
        capabilities->HasCapability(CAP_VERTEX_PROGRAMS) && capabilities->HasCapability(CAP_FRAGMENT_PROGRAMS);
}

} // namespace

CSkybox::CSkybox() = default;

// The program may outlive this sky box, and its uniform would go on naming a camera that is no
// longer there.
CSkybox::~CSkybox()
{
    LinkProgramCamera(false);
}

// Reads exactly six names, in the picture order of c_faces. The result is both the sky box's name
// and the key under which the cube map texture is requested.
std::wstring CSkybox::AssembleImageNames(const std::wstring* names)
{
    std::wstring joined = names[0];
    for (std::size_t i = 1; i < c_faceCount; ++i)
        joined += L"?" + names[i];
    return joined;
}

std::vector<std::wstring> CSkybox::SplitImageNames(const std::wstring& joined)
{
    std::vector<std::wstring> names;
    std::size_t start = 0;
    for (std::size_t cut = joined.find(L'?'); cut != std::wstring::npos; cut = joined.find(L'?', start)) {
        names.push_back(joined.substr(start, cut - start));
        start = cut + 1;
    }
    names.push_back(joined.substr(start));
    if (names.size() != c_faceCount)
        Log(L"internal error: splitted name array of sky box is not 6!", LL_FAILED_OPERATION);
    return names;
}

// Takes effect at the next LoadImages; a cube already loaded keeps the program it was built with.
// Null brings back the program named "Skybox".
void CSkybox::SetShaderProgram(CShaderProgram* program)
{
    m_shaderProgram = program;
}

bool CSkybox::LoadImages(const std::wstring* names)
{
    // Checked before anything is changed, so a refused name leaves the present sky as it was.
    for (std::size_t i = 0; i < c_faceCount; ++i)
        if (names[i].find(L'?') != std::wstring::npos) {
            Log(L"CSkybox::LoadImages - the image name #" + names[i] + L"# holds \"?\", which joins the six names.",
                LL_INVALID_ARGUMENT);
            return false;
        }
    CShaderProgram* program = CanDrawCubeMaps() ? CubeProgram() : nullptr;
    // Must be set before LoadCubeMap, which asks the texture manager for the map by this name.
    m_name = AssembleImageNames(names);
    if (program)
        return LoadCubeMap(names, program);
    LoadSixFaces(names);
    return true;
}

// A program set by the caller that is not complete is not replaced by the named one: the answer is
// null and LoadImages falls back to six faces. The vertex shader is required because
// LinkProgramCamera looks for the matrix uniform there.
CShaderProgram* CSkybox::CubeProgram()
{
    CShaderProgram* program = m_shaderProgram ? m_shaderProgram.get() : CNamedProgramRegistrar::GetOrCreate(L"Skybox");
    if (program && program->IsCompleted() && program->GetVertexShader())
        return program;
    Log(L"create Skybox shader failed.", LL_FAILED_OPERATION);
    return nullptr;
}

bool CSkybox::LoadCubeMap(const std::wstring* names, CShaderProgram* program)
{
    std::vector<CRefPtr<CImage>> pictures(c_faceCount);
    for (std::size_t i = 0; i < c_faceCount; ++i) {
        pictures[i] = CImage::CreateImageByFile(names[i]);
        if (!pictures[i]) {
            Log(L"Load image failed in CSkybox::LoadImages: " + names[i], LL_FAILED_OPERATION);
            // A failed cube load empties the sky box, including the sky shown before, rather than
            // leaving the new name with old pictures.
            Clear();
            return false;
        }
    }
    std::vector<CRefPtr<CImage>> faces;
    // Puts the pictures into the cube map's order: its +x face takes picture 3 (x+), and its +y
    // face takes picture 5 (z-).
    for (std::size_t picture : c_cubeFacePictures)
        faces.push_back(pictures[picture]);
    CTextureManager* textures = CTextureManager::GetInstance();
    CTexture* map = textures ? textures->GetOrCreate(m_name, TEX_TYPE_CUBE_MAP, PF_UNKNOWN, TU_MIPMAP) : nullptr;
    if (!AreCubeFaces(faces) || !map || !map->InitByImageList(faces)) {
        Log(L"Init Cube Map Texture with image list failed.", LL_FAILED_OPERATION);
        Clear();
        return false;
    }
    // Has to come before m_cubeProgram changes, since the unlinking finds the uniform through that
    // member; afterwards the old program could no longer be reached.
    LinkProgramCamera(false);
    m_type = SBT_CUBE_MAP;
    m_environmentMap = map;
    m_cubeProgram = program;

    CRefPtr<CStateSet> states = new CStateSet();
    InitStateSet(states.get());
    states->CreateTextureState(map, 0);
    states->SetShaderProgram(program);
    // Works only now that m_cubeProgram holds the new program.
    LinkProgramCamera(true);
    states->Touch();
    CRefPtr<CSkyRenderable> cube = new CSkyRenderable();
    cube->SetPrimitiveType(OT_TRIANGLE_STRIP);
    cube->SetVertexArray(c_cubeCorners.data(), unsigned(c_cubeCorners.size()), true);
    cube->SetIndexArray(c_cubeStrip.data(), unsigned(c_cubeStrip.size()), true);
    cube->SetStateSet(states.get());
    ClearRenderableArray();
    AddToRenderableArray(cube.get());
    return true;
}

void CSkybox::LoadSixFaces(const std::wstring* names)
{
    // The same order as in LoadCubeMap: unlink while the program is still known, then forget it.
    LinkProgramCamera(false);
    m_cubeProgram = nullptr;
    m_type = SBT_SIX_FACES;
    ClearRenderableArray();
    CTextureManager* textures = CTextureManager::GetInstance();
    const std::array<CColor, 4> white = {CColor::White, CColor::White, CColor::White, CColor::White};
    for (std::size_t i = 0; i < c_faceCount; ++i) {
        CRefPtr<CSkyRenderable> face = new CSkyRenderable();
        face->SetPrimitiveType(OT_TRIANGLE_STRIP);
        CRefPtr<CStateSet> states = new CStateSet();
        InitStateSet(states.get());
        // The member is set anew for each face, so after the loop it holds the texture of the last
        // picture, z-.
        m_environmentMap = textures ? textures->GetOrCreateByFile(names[i], TU_MIPMAP) : nullptr;
        states->CreateTextureState(m_environmentMap.get(), 0);
        states->Touch();
        face->SetStateSet(states.get());
        face->SetTextureArray(0, c_faceCoordinates.data(), unsigned(c_faceCoordinates.size()));
        face->SetColorArray(white.data(), unsigned(white.size()));
        face->SetVertexArray(c_faces[i].data(), unsigned(c_faces[i].size()), true);
        AddToRenderableArray(face.get());
    }
}

void CSkybox::Clear()
{
    // First, because it needs the program that the next line forgets.
    LinkProgramCamera(false);
    m_cubeProgram = nullptr;
    m_type = SBT_SIX_FACES;
    m_name.clear();
    m_environmentMap = nullptr;
    ClearRenderableArray();
}

// Does nothing without a cube program, a vertex shader or the uniform. Unlinking touches the
// uniform only while it still names this sky box's camera.
void CSkybox::LinkProgramCamera(bool link) const
{
    CShader* vertex = m_cubeProgram ? m_cubeProgram->GetVertexShader() : nullptr;
    const auto found = vertex ? vertex->GetUniforms().find(c_mvpUniform) : CShader::UniformMap::const_iterator();
    // The null test comes first, so the empty iterator made for a missing shader is never
    // compared.
    if (!vertex || found == vertex->GetUniforms().end())
        return;
    CShaderUniform* mvp = found->second.get();
    // The program is shared by name: another sky box may have linked it since.
    if (link)
        mvp->SetAutoLinkSourceCamera(GetCamera());
    else if (mvp->GetAutoLinkSourceCamera() == GetCamera())
        mvp->SetAutoLinkSourceCamera(nullptr);
}

void CSkybox::SyncCamera(CCamera* camera)
{
    // The whole camera is copied first, and the settings below then override the copy. With the
    // eye at the origin, the cube's centre, moving the viewer never brings a face nearer.
    CCamera* sky = GetCamera();
    *sky = *camera;
    sky->SetPosition(CVec3<float>(0.0f, 0.0f, 0.0f));
    if (sky->IsOrtho()) {
        const float aspect = sky->AspectRatio();
        // Keeps the window height at 1 or less, within the cube's height of 2: an aspect of 2
        // gives 0.5, and so does an aspect of 0.5.
        sky->SetOrthoWindowHeight(aspect > 1.0f ? 1.0f / aspect : aspect);
    }
    sky->SetNearFarDist(c_nearDistance, c_farDistance, true);
    ApplySubFrustum();
}

} // namespace kbe
