/*
 * Makes a state set for each material of the scene from its colours, shininess, two-sided flag and
 * first diffuse texture. The texture's name is matched against the scene's embedded textures first
 * and then, unless it starts with '*', looked for as a file from the model's folder; each of the
 * two that succeeds adds a texture state. Embedded textures are made on first use and kept by
 * index in m_embeddedTextures, so materials naming the same one share it. File names are joined to
 * m_modelFolder, which therefore has to be set before the materials are built.
 */
#include <Brannick/GAssimpLoader.h>

#include "ImportExport/GAssimpTypes.h"
#include "Resources/GImageDecoding.h"

#include <Brannick/GFaceMode.h>
#include <Brannick/GImage.h>
#include <Brannick/GModelFiles.h>
#include <Brannick/GModelProgress.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CColor.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/texture.h>

#include <algorithm>

namespace kbe {

namespace {

/// Texels of Assimp's uncompressed textures: blue, green, red, alpha in memory.
constexpr std::uint64_t c_texelBytes = 4;

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

// File textures and embedded ones both come through here, so they get the same linear filters.
void AddTextureState(CStateSet& stateSet, CTexture* texture)
{
    CTextureState* state = stateSet.CreateTextureState(texture, 0);
    state->SetFilter(CTextureState::FP_MIN, CTextureState::FM_LINEAR);
    state->SetFilter(CTextureState::FP_MAG, CTextureState::FM_LINEAR);
}

/// The number after the '*' of an embedded texture's name, when it is one below the count.
std::optional<std::uint32_t> EmbeddedIndex(std::string_view digits, std::uint32_t count)
{
    // Ten digits are enough for any 32-bit number and cannot overflow the 64-bit sum below. A
    // sign, a space or an empty text is refused as well.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t index = 0;
    for (const char c : digits)
        index = index * 10 + std::uint64_t(c - '0');
    // With 13 textures "12" gives 12, with 12 textures it gives nothing. The comparison comes
    // before the narrowing, so no large number can wrap round to a valid index.
    return index < count ? std::optional<std::uint32_t>(std::uint32_t(index)) : std::nullopt;
}

} // namespace

void CAssimpLoader::BuildMaterials(const aiScene& scene)
{
    m_stateSets.reserve(scene.mNumMaterials);
    for (unsigned int i = 0; i < scene.mNumMaterials; ++i) {
        // Appended in the scene's order, so that a mesh's material index can find its state set by
        // position.
        m_stateSets.emplace_back(BuildMaterial(scene, *scene.mMaterials[i]));
        m_progress->Step();
    }
}

CStateSet* CAssimpLoader::BuildMaterial(const aiScene& scene, const aiMaterial& material)
{
    CRefPtr<CStateSet> stateSet = new CStateSet;
    float opacity = 1;
    // Assimp reads this as the room in the output and writes back how many values it stored, which
    // is why it is set to 1 again before each further call.
    unsigned int one = 1;
    const bool hasOpacity = aiGetMaterialFloatArray(&material, AI_MATKEY_OPACITY, &opacity, &one) == AI_SUCCESS;
    // A colour the material lacks leaves the state set's own value alone. The material's opacity,
    // when given, replaces the alpha of each colour: opacity 0.5 turns a diffuse alpha of 1 into
    // 0.5.
    const auto colour = [&](const char* key, void (CStateSet::*set)(const CColor&)) {
        aiColor4D value;
        if (aiGetMaterialColor(&material, key, 0, 0, &value) != AI_SUCCESS)
            return;
        const float channels[4] = {value.r, value.g, value.b, hasOpacity ? opacity : value.a};
        (stateSet.get()->*set)(CColor::MakeFromFloatArray(channels));
    };
    colour("$clr.diffuse", &CStateSet::SetDiffuse);
    // The specular colour is taken as it is: the one Assimp build that stored it fifty times
    // too bright (4.1, revision 0xB6887977) is not the one linked.
    colour("$clr.specular", &CStateSet::SetSpecular);
    colour("$clr.ambient", &CStateSet::SetAmbient);
    colour("$clr.emissive", &CStateSet::SetEmissive);
    float shininess = 0;
    one = 1;
    if (aiGetMaterialFloatArray(&material, AI_MATKEY_SHININESS, &shininess, &one) == AI_SUCCESS)
        stateSet->SetShininess(shininess * 100);
    int twoSided = 0;
    one = 1;
    if (aiGetMaterialIntegerArray(&material, AI_MATKEY_TWOSIDED, &twoSided, &one) == AI_SUCCESS) {
        stateSet->SetLightModelTwoSided(twoSided != 0);
        stateSet->SetFaceMode(FM_FRONT_AND_BACK);
    }

    aiString texture;
    CTextureManager* textures = CTextureManager::GetInstance();
    // Without a texture manager or a diffuse texture the state set is complete with its colours
    // alone.
    if (!textures || aiGetMaterialString(&material, AI_MATKEY_TEXTURE_DIFFUSE(0), &texture) != AI_SUCCESS)
        return stateSet.release();
    const std::string name(assimp::View(texture));
    // Looked up before the file, because the result decides whether a missing file is logged.
    const std::optional<std::uint32_t> embedded = FindEmbeddedTexture(scene, name);
    // A name that selects an embedded texture may still name a file beside the model; its
    // absence is no news then.
    if (!name.empty() && name[0] != '*') {
        const std::wstring path = CModelPath::Join(m_modelFolder, CModelPath::DecodeName(name));
        const std::wstring found = embedded ? CModelFiles::Disk().Find(path) : CModelFiles::Disk().FindLogged(path);
        if (CTexture* fileTexture = found.empty() ? nullptr : textures->GetOrCreateByFile(found, TU_MIPMAP))
            AddTextureState(*stateSet, fileTexture);
    }
    if (embedded) {
        if (CTexture* embeddedTexture = GetEmbeddedTexture(scene, *embedded))
            AddTextureState(*stateSet, embeddedTexture);
    }
    return stateSet.release();
}

// Gives the index of the embedded texture a name selects, either by number ("*2") or by its stored
// file name; nothing when neither fits.
std::optional<std::uint32_t> CAssimpLoader::FindEmbeddedTexture(const aiScene& scene, const std::string& name) const
{
    if (name.empty())
        return std::nullopt;
    if (name[0] == '*') {
        const std::optional<std::uint32_t> index = EmbeddedIndex(std::string_view(name).substr(1), scene.mNumTextures);
        if (!index)
            Log(L"The model has no embedded texture #" + CModelPath::DecodeName(name) + L"#", LL_REPORT);
        // A '*' name ends here even when its number is out of range; it is never compared with the
        // file names.
        return index;
    }
    // The whole name, not its last part as Assimp's own lookup compares it.
    for (std::uint32_t i = 0; i < scene.mNumTextures; ++i) {
        // Compared by length and bytes, case included; the first of several equal names wins.
        if (assimp::View(scene.mTextures[i]->mFilename) == name)
            return i;
    }
    return std::nullopt;
}

// The cache holds a reference to what is returned here, so the plain pointer stays valid as long
// as its entry does. The index must be below mNumTextures, as FindEmbeddedTexture ensures.
CTexture* CAssimpLoader::GetEmbeddedTexture(const aiScene& scene, std::uint32_t index)
{
    const auto known = m_embeddedTextures.find(index);
    // An entry may hold null: a texture that failed once is neither decoded nor logged again.
    if (known != m_embeddedTextures.end())
        return known->second.get();
    const aiTexture& texture = *scene.mTextures[index];
    CRefPtr<CImage> image;
    if (texture.mHeight == 0) {
        // A file's bytes, mWidth of them, in the format its header shows.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(texture.pcData);
        if (decoding::FormatOfBytes(bytes, texture.mWidth) == FIF_UNKNOWN)
            Log(L"unknow type of image", LL_INVALID_ARGUMENT);
        else
            image = CImage::CreateImageByMemory(bytes, texture.mWidth);
    } else {
        const CImage::DecodeLimits limits = CImage::GetDecodeLimits();
        // Widened before multiplying: 65536 x 65536 would come out as 0 in 32 bits and pass the
        // limits.
        const std::uint64_t pixels = std::uint64_t(texture.mWidth) * texture.mHeight;
        // The sizes come from the model, so they are held against the decoder's limits before an
        // image is made of them.
        if (pixels > limits.maxPixels || pixels * c_texelBytes > limits.maxBytes) {
            Log(L"The embedded texture #" + assimp::ToWide(texture.mFilename) + L"# of " +
                    std::to_wstring(texture.mWidth) + L" x " + std::to_wstring(texture.mHeight) +
                    L" texels is too large",
                LL_REPORT);
        } else {
            // Rows as Assimp keeps them, the first one at the bottom, as the engine's images
            // keep theirs.
            image = new CImage;
            image->SetData(texture.pcData, texture.mWidth, texture.mHeight, 1, PF_B8G8R8A8, 0);
        }
    }
    CTextureManager* textures = CTextureManager::GetInstance();
    // Stays null when the image was refused or there is no manager, and is stored below all the
    // same.
    CRefPtr<CTexture> made = image && textures ? textures->GetOrCreateByImage(image.get(), TU_MIPMAP) : nullptr;
    m_embeddedTextures.emplace(index, made);
    return made.get();
}

} // namespace kbe
