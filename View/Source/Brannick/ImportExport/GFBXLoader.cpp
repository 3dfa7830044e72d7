#include <Brannick/GFBXLoader.h>

#include "ImportExport/GAssimpFile.h"
#include "ImportExport/GAssimpTypes.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GModelFiles.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/GStdStringTrans.h>

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

using namespace kbe;

namespace {

/// Positions, normals and colours, one texture-coordinate set.
constexpr int c_vertexAttributes = 7;

/// The colour of the material key, or the default of the FBX material templates when the file
/// gives none. The import library has multiplied colours by their factors already.
std::array<float, 3> ColourOr(const aiMaterial& material, const char* key, unsigned int type, unsigned int index,
                              std::array<float, 3> fallback)
{
    aiColor4D colour;
    if (aiGetMaterialColor(&material, key, type, index, &colour) != AI_SUCCESS)
        return fallback;
    return {colour.r, colour.g, colour.b};
}

float FloatOr(const aiMaterial& material, const char* key, unsigned int type, unsigned int index, float fallback)
{
    float value = fallback;
    return aiGetMaterialFloat(&material, key, type, index, &value) == AI_SUCCESS ? value : fallback;
}

/// A channel of 0 to 1 as a byte, truncated; values outside the range are clamped rather than
/// wrapped.
std::uint8_t ChannelByte(float value)
{
    return std::uint8_t(std::clamp(value * 255.0f, 0.0f, 255.0f));
}

CColor ToColour(const std::array<float, 3>& colour, std::uint8_t alpha = 255)
{
    return CColor(ChannelByte(colour[0]), ChannelByte(colour[1]), ChannelByte(colour[2]), alpha);
}

/// The text after the last '/', or when there is none after the last '\'.
std::wstring BaseName(const std::wstring& name)
{
    std::size_t cut = name.rfind(L'/');
    if (cut == std::wstring::npos)
        cut = name.rfind(L'\\');
    return cut == std::wstring::npos ? name : name.substr(cut + 1);
}

} // namespace

CFBXLoader::CFBXLoader(bool flag) : m_flag(flag)
{ }

CSceneNode* CFBXLoader::Load(std::wstring path)
{
    std::wstring reason;
    const std::unique_ptr<aiScene> scene = assimp::ReadSceneFile(path, false, &reason);
    if (!scene) {
        std::printf("Call to FbxImporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", GStdStringTrans::WstringToString(reason).c_str());
        return nullptr;
    }
    m_modelFolder = CModelPath::GetFolder(path);
    m_offsetState = 1;
    return ReadContent(*scene);
}

CSceneNode* CFBXLoader::ReadContent(const aiScene& scene)
{
    if (!scene.mRootNode)
        return nullptr;
    CGroupNode* root = new CGroupNode;
    for (unsigned int i = 0; i < scene.mRootNode->mNumChildren; ++i)
        ReadContent(scene, *scene.mRootNode->mChildren[i], *root);
    // The root's own meshes (files without a node tree).
    if (scene.mRootNode->mNumMeshes > 0) {
        const CRefPtr<CVisualNode> visual = new CVisualNode;
        ReadMesh(scene, *scene.mRootNode, *visual);
        root->AddChild(visual.get());
    }
    return root;
}

bool CFBXLoader::ReadContent(const aiScene& scene, const aiNode& node, CGroupNode& parent)
{
    // Meshes are taken at any depth: the nodes between them and the root (nulls, groups,
    // pivots) become groups that carry their transforms.
    CRefPtr<CSceneNode> made;
    CRefPtr<CVisualNode> visual;
    if (node.mNumMeshes > 0) {
        visual = new CVisualNode;
        ReadMesh(scene, node, *visual);
    }
    if (node.mNumChildren > 0) {
        const CRefPtr<CGroupNode> group = new CGroupNode;
        if (visual)
            group->AddChild(visual.get());
        for (unsigned int i = 0; i < node.mNumChildren; ++i)
            ReadContent(scene, *node.mChildren[i], *group);
        if (group->NumChildren() == 0)
            return false;
        made = group.get();
    } else if (visual) {
        made = visual.get();
    } else {
        return false;
    }
    made->SetTransform(assimp::ToEngineMatrix(node.mTransformation));
    parent.AddChild(made.get());
    return true;
}

void CFBXLoader::ReadMesh(const aiScene& scene, const aiNode& node, CVisualNode& visual)
{
    // The importer has split the mesh per material and triangulated it already.
    for (unsigned int i = 0; i < node.mNumMeshes; ++i) {
        if (node.mMeshes[i] < scene.mNumMeshes)
            ReadSubMesh(scene, *scene.mMeshes[node.mMeshes[i]], visual);
    }
}

void CFBXLoader::ReadSubMesh(const aiScene& scene, const aiMesh& mesh, CVisualNode& visual)
{
    if (mesh.mNumVertices == 0 || mesh.mNumFaces == 0 || !(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
        return;
    std::vector<CVec3<float>> positions;
    std::vector<CVec3<float>> normals;
    std::vector<CVec2<float>> coordinates;
    std::vector<CColor> colours;
    const std::size_t corners = std::size_t(mesh.mNumFaces) * 3;
    positions.reserve(corners);
    normals.reserve(corners);
    coordinates.reserve(corners);
    colours.reserve(corners);
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // Points and lines sorted into the same mesh, and corners outside the vertices, drop
        // the whole face, so that the triangles after it keep their corners.
        if (face.mNumIndices != 3 ||
            std::any_of(face.mIndices, face.mIndices + 3, [&](unsigned int i) { return i >= mesh.mNumVertices; }))
            continue;
        for (unsigned int k = 0; k < 3; ++k) {
            const unsigned int i = face.mIndices[k];
            positions.push_back(assimp::ToEngineVector(mesh.mVertices[i]));
            normals.push_back(mesh.mNormals ? assimp::ToEngineVector(mesh.mNormals[i]) : CVec3<float>());
            coordinates.push_back(mesh.mTextureCoords[0]
                                      ? CVec2<float>(mesh.mTextureCoords[0][i].x, mesh.mTextureCoords[0][i].y)
                                      : CVec2<float>());
            // Black and opaque where the mesh has no vertex colours, as the FBX default colour.
            const aiColor4D colour = mesh.mColors[0] ? mesh.mColors[0][i] : aiColor4D(0, 0, 0, 1);
            colours.emplace_back(ChannelByte(colour.r), ChannelByte(colour.g), ChannelByte(colour.b),
                                 ChannelByte(colour.a));
        }
    }
    if (positions.empty())
        return;
    std::vector<unsigned> indices(positions.size());
    for (unsigned i = 0; i < indices.size(); ++i)
        indices[i] = i;
    const CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable(false);
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    renderable->ModifyVertexDeclaration(c_vertexAttributes, 1);
    renderable->SetVertexArray(positions, true);
    renderable->SetNormalArray(normals);
    renderable->SetTextureArray(0, coordinates);
    renderable->SetColorArray(colours);
    renderable->SetIndexArray(indices, true);
    visual.AddRenderable(renderable.get());
    ReadMaterial(*renderable->GetOrCreateStateSet(),
                 mesh.mMaterialIndex < scene.mNumMaterials ? scene.mMaterials[mesh.mMaterialIndex] : nullptr);
}

std::uint32_t CFBXLoader::NextPolygonOffset()
{
    // A small linear congruential sequence of the loader's own: the host's random numbers
    // stay untouched.
    m_offsetState = m_offsetState * 1103515245u + 12345u;
    return (m_offsetState >> 16) % 300;
}

void CFBXLoader::ReadMaterial(CStateSet& stateSet, const aiMaterial* material)
{
    stateSet.SetFaceMode(FM_FRONT_AND_BACK);
    const float offset = float(NextPolygonOffset());
    stateSet.SetPolygonOffset(offset * 0.01f, offset * 0.1f);
    if (material) {
        ReadFixedEffect(stateSet, *material);
        ReadDiffuseTexture(stateSet, *material);
    }
}

void CFBXLoader::ReadFixedEffect(CStateSet& stateSet, const aiMaterial& material) const
{
    int shading = 0;
    const bool phong = aiGetMaterialInteger(&material, AI_MATKEY_SHADING_MODEL, &shading) == AI_SUCCESS &&
        (shading == aiShadingMode_Phong || shading == aiShadingMode_Blinn);
    // Opaque at factor 0, Lambert materials as Phong ones.
    const float alpha = 1.0f - FloatOr(material, AI_MATKEY_TRANSPARENCYFACTOR, 0.0f);
    const std::uint8_t alphaByte = ChannelByte(alpha);
    if (alpha < 1.0f)
        stateSet.SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    stateSet.SetAmbient(ToColour(ColourOr(material, AI_MATKEY_COLOR_AMBIENT, {0.2f, 0.2f, 0.2f})));
    stateSet.SetDiffuse(ToColour(ColourOr(material, AI_MATKEY_COLOR_DIFFUSE, {0.8f, 0.8f, 0.8f}), alphaByte));
    stateSet.SetEmissive(ToColour(ColourOr(material, AI_MATKEY_COLOR_EMISSIVE, {0.0f, 0.0f, 0.0f})));
    if (phong) {
        // The specular colour comes unfactored, its factor as the shininess strength.
        std::array<float, 3> specular = ColourOr(material, AI_MATKEY_COLOR_SPECULAR, {0.2f, 0.2f, 0.2f});
        const float factor = FloatOr(material, AI_MATKEY_SHININESS_STRENGTH, 1.0f);
        for (float& channel : specular)
            channel *= factor;
        stateSet.SetSpecular(ToColour(specular, alphaByte));
        stateSet.SetShininess(FloatOr(material, AI_MATKEY_SHININESS, 20.0f));
    }
}

void CFBXLoader::ReadDiffuseTexture(CStateSet& stateSet, const aiMaterial& material) const
{
    aiString stored;
    if (aiGetMaterialString(&material, AI_MATKEY_TEXTURE_DIFFUSE(0), &stored) != AI_SUCCESS || stored.length == 0)
        return;
    const std::wstring name = BaseName(assimp::ToWide(stored));
    // Textures embedded in the file ("*0") are not read.
    if (name.empty() || name[0] == L'*')
        return;
    // Beside the model first, then in the engine's resource folder.
    const std::wstring besideModel = CModelFiles::Disk().Find(m_modelFolder + name);
    stateSet.CreateTextureState(besideModel.empty() ? CBrannickHelper::ms_strResourcesPath + name : besideModel, 0);
}
