// The 3DS writer's materials: what each state set becomes, and the texture files its maps name.

#include <Brannick/G3DSWriter.h>

#include "ImportExport/GDecomposeMatrix.h"
#include "ImportExport/GOutputFile.h"

#include <Brannick/GImageHelper.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GCoreSystem.h>

#include <System/RegularFile.h>
#include <System/SystemPaths.h>
#include <System/Utf8.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kbe {

namespace {

// Brings a shininess on a scale of 128 to the fraction the material stores: 32 becomes 0.25 and
// 128 becomes 1.
constexpr float c_shininessScale = 1.0f / 128.0f;
// Counts the extension and its dot too, so a longer extension leaves less of the base name.
constexpr std::size_t c_maxShortName = 10;
const std::string c_diffuseRole = "diffuse_texture";
const std::string c_normalRole = "normal_texture";

/// Whether the texture repeats along its first coordinate.
bool IsTiled(const CTextureState& state)
{
    // The second coordinate is not asked: the record keeps one tiling answer, which sets or clears
    // the no-tile flag of a whole map.
    const CTextureState::EnWrapMode wrap = state.GetWrap(CTextureState::WP_FIRST);
    return wrap == CTextureState::WM_REPEAT || wrap == CTextureState::WM_MIRRORED_REPEAT;
}

std::array<float, 3> Channels(const CColor& colour)
{
    // Alpha is dropped here; MakeMaterialRecord turns the diffuse colour's alpha into the
    // transparency instead.
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
}

/// The name after the last '/' or '\'.
std::wstring FileNameOf(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"/\\");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring InFolder(const std::wstring& folder, const std::wstring& name)
{
    // An empty folder must not gain a slash, or a relative name such as "a.png" would become
    // "/a.png" in the root folder.
    if (folder.empty() || folder.back() == L'/' || folder.back() == L'\\')
        return folder + name;
    return folder + L"/" + name;
}

/// Saves the texture as a new file of the path: its first source image, or else what it holds.
/// False when the texture cannot be encoded or the file cannot be written; a file of the path
/// that appeared meanwhile stays.
bool SaveTexture(CTexture& texture, const std::wstring& path)
{
    COutputFile output(System::ToNativePath(path));
    if (!output.IsOpen())
        return false;
    // The encoders are given the path the output reports, not `path`. Place runs only after they
    // succeed, so a half-written image is never put in place.
    const std::wstring written = System::Utf8ToWide(output.GetPath().string());
    const std::vector<CRefPtr<CImage>>& images = texture.GetImageSource();
    const bool saved = texture.GetIsDataFromImage() && !images.empty()
        ? CImageHelper::SaveImageToFile(images.front().get(), written)
        : texture.SaveToFile(written.c_str());
    return saved && output.Place(COutputFile::OP_NEW_ONLY);
}

/// The texture map's offset, scale and rotation from the texture transform. The rotation is
/// told by the first row; its sign by the second.
void SetTransform(const CMatrix4<float>& transform, tds::TextureMap& map)
{
    const DecomposedMatrix parts = DecomposeMatrix(transform);
    map.offset = {-parts.translation.x, parts.translation.y};
    map.scale = {parts.scale.x, parts.scale.y};
    // The clamp matters because rounding can push the cosine slightly past 1, where acos gives
    // NaN. The result lies in 0 to 180 degrees, so a cosine of 0.5 means 60 or -60 until the
    // sine's sign decides.
    const float degrees = std::acos(std::clamp(parts.rotation(0, 0), -1.0f, 1.0f)) * 180.0f / std::numbers::pi_v<float>;
    map.rotation = parts.rotation(1, 0) < 0 ? -degrees : degrees;
}

} // namespace

// Gives the number by which a material is known in the file, making its record on the first
// request. Later requests with the same pointer find that record, so changes made to the state set
// in between are not picked up. A null state set has no material and gives -1.
std::int32_t CLib3dsFiller::GetMaterialIndex(CStateSet* stateSet)
{
    if (!stateSet)
        return -1;
    const auto found = m_materials.find(stateSet);
    if (found != m_materials.end())
        return std::int32_t(found->second.index);
    // Numbers must run from 0 without gaps: WriteMaterials sizes its array by the count of records
    // and uses these numbers as positions in it.
    const std::uint32_t index = m_materialCount++;
    m_materials.emplace(stateSet, MakeMaterialRecord(stateSet, index));
    return std::int32_t(index);
}

CLib3dsFiller::MaterialRecord CLib3dsFiller::MakeMaterialRecord(CStateSet* stateSet, std::uint32_t index)
{
    MaterialRecord record;
    record.index = index;
    record.diffuse = stateSet->GetDiffuse();
    record.ambient = stateSet->GetAmbient();
    record.specular = stateSet->GetSpecular();
    record.shininess = stateSet->GetShininess() * c_shininessScale;
    // The file stores the opposite of alpha: 255 gives 0, fully opaque, and 51 gives 0.8.
    record.transparency = 1.0f - record.diffuse.a / 255.0f;
    record.twoSided = stateSet->GetFaceMode() == FM_FRONT_AND_BACK;
    // The name is built from the index alone, which keeps it short and distinct for every record.
    record.name = "m" + std::to_string(index);
    const CStateSet::TextureStateList& states = stateSet->GetTextureStates();
    if (states.empty())
        return record;
    // Without a callback nothing tells the roles of the textures apart, so the first one is taken
    // as diffuse and the others are not exported.
    if (!m_materialCallback) {
        CTextureState* first = states.front().get();
        record.textures[c_diffuseRole] = first;
        record.noTiling = !IsTiled(*first);
    } else {
        for (const auto& [role, textureName] : (*m_materialCallback)(stateSet)) {
            const std::wstring& wanted = textureName;
            // The callback names textures, not states, so the state is looked up by its texture's
            // name. The first match wins, and a name that no state carries is skipped without an
            // error.
            const auto named = std::find_if(states.begin(), states.end(), [&](const CRefPtr<CTextureState>& state) {
                return state->GetTexture() && state->GetTexture()->GetName() == wanted;
            });
            if (named == states.end())
                continue;
            record.textures[role] = named->get();
            // The diffuse texture alone decides the tiling, and WriteMaterials applies the answer
            // to the bump map as well.
            if (role == c_diffuseRole)
                record.noTiling = !IsTiled(**named);
        }
    }
    record.alphaSource = stateSet->IsTransparent() || stateSet->GetAlphaTestFunction() != FTF_ALWAYS_PASS;
    return record;
}

bool CLib3dsFiller::WriteMaterials(const std::wstring& textureFolder)
{
    // The map's own order need not be that of the indices. Sorting the records by index puts each
    // material at the position GetMaterialIndex has already handed out.
    std::vector<const MaterialRecord*> records(m_materials.size());
    for (const auto& [stateSet, record] : m_materials)
        records[record.index] = &record;
    m_file.materials.reserve(records.size());
    for (const MaterialRecord* record : records) {
        tds::Material& material = m_file.materials.emplace_back();
        material.name = record->name;
        material.ambient = Channels(record->ambient);
        material.diffuse = Channels(record->diffuse);
        material.specular = Channels(record->specular);
        material.shininess = record->shininess;
        material.shininessStrength = 1.0f;
        material.transparency = record->transparency;
        material.twoSided = record->twoSided;

        // The file names, with an extension told from the file's first bytes where the name
        // has none; one that cannot be told leaves the material's unsaved textures unnamed.
        std::map<const CTextureState*, std::wstring> fileNames;
        // All names are settled before any texture is saved, so one untellable kind keeps every
        // new texture of this material from being written, not just those after it.
        bool unknown = false;
        for (const auto& [role, state] : record->textures) {
            const CTexture* texture = state->GetTexture();
            if (!texture)
                continue;
            std::wstring fileName = FileNameOf(texture->GetName());
            const std::size_t dot = fileName.rfind(L'.');
            if (dot == std::wstring::npos || dot + 1 == fileName.size()) {
                // The texture's name has to open as a file for this to work; one that exists only
                // in memory under a name without extension counts as untellable.
                const std::wstring extension = GetImageExtension(texture->GetName());
                if (extension.empty()) {
                    CSingleton<CLogManager>::GetInstance().Log(L"The kind of the texture #" + texture->GetName() +
                                                                   L"# cannot be told: it is not saved",
                                                               LL_REPORT);
                    unknown = true;
                    break;
                }
                fileName += extension;
            }
            fileNames[state] = fileName;
        }

        for (const auto& [role, state] : record->textures) {
            CTexture* texture = state->GetTexture();
            if (!texture)
                continue;
            std::string savedName;
            // A texture shared by several materials is written once and named alike in all of
            // them. This lookup comes before the test of `unknown`, so a texture saved for an
            // earlier material keeps its name here.
            if (const auto saved = m_savedTextures.find(texture); saved != m_savedTextures.end()) {
                savedName = saved->second;
            } else if (!unknown) {
                const std::wstring shortName = ShortenFileName(fileNames[state], textureFolder);
                const std::wstring path = InFolder(textureFolder, shortName);
                if (!SaveTexture(*texture, path)) {
                    // The first failed save ends the whole export step; materials and textures
                    // handled before it stay as they are.
                    Fail(L"The texture #" + texture->GetName() + L"# cannot be saved as #" + path + L"#");
                    return false;
                }
                savedName = System::WideToUtf8(shortName);
                m_savedTextures[texture] = savedName;
            }
            // Textures of other roles have been saved by now, but no map of the material refers to
            // them.
            tds::TextureMap* map = role == c_normalRole ? &material.bump
                : role == c_diffuseRole                 ? &material.texture1
                                                        : nullptr;
            if (!map)
                continue;
            map->name = savedName;
            map->flags = record->noTiling ? std::uint32_t(tds::TMF_NO_TILE) : 0u;
            if (record->alphaSource) {
                material.opacity.name = savedName;
                material.opacity.flags |= tds::TMF_ALPHA_SOURCE;
                map = &material.opacity;
            }
            if (const CMatrix4<float>* transform = state->GetUseTransform())
                SetTransform(*transform, *map);
        }
    }
    return true;
}

std::wstring CLib3dsFiller::GetImageExtension(const std::wstring& path)
{
    System::CRegularFile file;
    unsigned char magic[4] = {};
    if (!file.Open(System::ToNativePath(path)))
        return std::wstring();
    const std::optional<std::size_t> read = file.Read(magic, sizeof magic);
    // A failed read counts as zero bytes. The count is tested before the bytes, so a file shorter
    // than a signature matches none, and any other format gives an empty extension.
    const std::size_t count = read.value_or(0);
    if (count >= 2 && magic[0] == 0xFF && magic[1] == 0xD8)
        return L".JPG";
    if (count >= 2 && magic[0] == 'B' && magic[1] == 'M')
        return L".BMP";
    if (count >= 4 && magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G')
        return L".PNG";
    return std::wstring();
}

std::wstring CLib3dsFiller::ShortenFileName(const std::wstring& fileName, const std::wstring& textureFolder)
{
    const std::size_t dot = fileName.rfind(L'.');
    if (dot == std::wstring::npos)
        return fileName;
    const std::wstring extension = fileName.substr(dot);
    // An extension of ten characters or more leaves the base empty rather than of a negative
    // length.
    const std::size_t room = std::min(fileName.size(), c_maxShortName);
    // For "brickwall.png" the room is 10 and ".png" takes 4, so "brickw" is kept. "a.png" is
    // shorter than the limit: its room is 5 and the base stays "a".
    const std::size_t kept = room > extension.size() ? room - extension.size() : 0;
    return MakeUniqueName(fileName.substr(0, kept), extension, textureFolder) + extension;
}

std::wstring CLib3dsFiller::MakeUniqueName(std::wstring base, const std::wstring& extension,
                                           const std::wstring& textureFolder)
{
    // The set belongs to the shared import/export state rather than to this writer, and it holds
    // bases without extensions: after "wood.png", "wood.jpg" needs another base too.
    std::set<std::wstring>& names = CImportExportState::GetInstance().textureNames;
    for (std::uint64_t counter = 0;
         names.count(base) || CSystemHelper::FileExists(InFolder(textureFolder, base + extension)); ++counter) {
        // The digits replace the end of the base, so its length stays within the limit: "wood"
        // becomes "woo0", then "woo1", and after "woo9" comes "wo10". The counter never loses
        // digits, so each round overwrites those of the last.
        const std::wstring digits = std::to_wstring(counter);
        // A base shorter than the counter's digits becomes the digits.
        base = base.substr(0, base.size() - std::min(base.size(), digits.size())) + digits;
    }
    // The base is reserved before the texture is saved, and stays taken even if that save fails.
    names.insert(base);
    return base;
}

} // namespace kbe
