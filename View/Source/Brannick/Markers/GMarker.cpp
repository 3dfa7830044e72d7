/*
 * Keeps one registry that maps marker ids to a texture and to the marker's pixel size and texture
 * rectangle. Built-in markers are cells of one atlas, read from the resource folder or else from
 * the image embedded in the module; other markers are registered through AddMarker.
 * BuildPreDefinedMarkers has to run before a built-in id is looked up, and again after
 * ReleaseRegistry.
 */
#include <Brannick/GMarker.h>

#include "Core/GModuleResources.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GImage.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <array>

namespace kbe {

namespace {

constexpr int c_buildinAtlasResource = 105;
// One sixteenth, the width and height of a cell in texture coordinates.
constexpr float c_cell = 0.0625f;

/// Cell (column, row) of the 16 × 16 grid of the atlas, counted from the bottom-left.
struct BuildinCell
{
    int column, row;
};
// The position in this array is the marker id. Id 5 is cell (2, 13), whose texture offset is
// (0.125, 0.8125).
constexpr std::array<BuildinCell, CMarker::c_buildinMarkerCount> c_buildinCells{
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 13}, {2, 13}, {3, 13}, {4, 13}, {5, 13}}};

void LogFailure(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_FAILED_OPERATION);
}

} // namespace

CMarker::CMarker(int id, const CVec2<int>& size, const CVec2<float>& textureOffset, const CVec2<float>& textureSize)
    : m_id(id), m_size(size), m_textureOffset(textureOffset), m_textureSize(textureSize)
{ }

// A function-local static is created on first use, so it does not depend on the initialisation
// order of other globals.
CMarker::Registry& CMarker::GetRegistry()
{
    static Registry registry;
    return registry;
}

// Registering an id again replaces both its texture and its marker, built-in ids included.
void CMarker::AddMarker(CTexture* texture, const CMarker& marker)
{
    Registry& registry = GetRegistry();
    registry.S_IndexToTexturePtrMap[marker.m_id] = texture;
    registry.S_IndexToMarkerMap[marker.m_id] = marker;
}

// Loads each file name once and reuses the texture for further markers. If loading fails, it
// returns false and leaves the registry unchanged.
bool CMarker::AddMarker(const std::wstring& fileName, const CMarker& marker)
{
    Registry& registry = GetRegistry();
    CTexture* texture = nullptr;
    const auto known = registry.S_FileNameToTexturePtrMap.find(fileName);
    if (known != registry.S_FileNameToTexturePtrMap.end()) {
        texture = known->second.get();
    } else {
        CTextureManager* manager = CTextureManager::GetInstance();
        texture = manager ? manager->GetOrCreateByFile(fileName, TU_MIPMAP) : nullptr;
        if (!texture)
            return false;
        registry.S_FileNameToTexturePtrMap[fileName] = texture;
    }
    AddMarker(texture, marker);
    return true;
}

bool CMarker::HasMarker(int id)
{
    return GetRegistry().S_IndexToMarkerMap.count(id) != 0;
}

// Forgets custom markers as well, and these must be added again by their owner. The pending flag
// is set so that the next build call restores the built-in ones.
void CMarker::ReleaseRegistry()
{
    Registry& registry = GetRegistry();
    registry.S_IndexToMarkerMap.clear();
    registry.S_IndexToTexturePtrMap.clear();
    registry.S_FileNameToTexturePtrMap.clear();
    registry.buildPending = true;
}

// An unknown id yields a shared default marker, never a dangling reference. A found marker lies
// inside the registry, so do not keep the reference across ReleaseRegistry.
const CMarker& CMarker::GetMarkerByIndex(int id)
{
    static const CMarker empty;
    const Registry& registry = GetRegistry();
    const auto it = registry.S_IndexToMarkerMap.find(id);
    return it == registry.S_IndexToMarkerMap.end() ? empty : it->second;
}

CTexture* CMarker::GetTextureByIndex(int id)
{
    const Registry& registry = GetRegistry();
    const auto it = registry.S_IndexToTexturePtrMap.find(id);
    return it == registry.S_IndexToTexturePtrMap.end() ? nullptr : it->second.get();
}

// Clearing first makes the new texture the only one, on unit 0. The state set must not be null.
void CMarker::ApplyTexture(CStateSet* stateSet, CTexture* texture)
{
    stateSet->RemoveAllTextureStates();
    if (CTextureState* state = stateSet->CreateTextureState(texture, 0))
        state->SetEnvironmentMode(CTextureState::EM_MODULATE);
}

CTexture* CMarker::LoadBuildinAtlas(const std::wstring& path)
{
    CTextureManager* manager = CTextureManager::GetInstance();
    if (!manager)
        return nullptr;
    // Without a resource folder the name alone would be looked up in the working folder.
    if (!CBrannickHelper::ms_strResourcesPath.empty())
        if (CTexture* texture = manager->GetOrCreateByFile(path, TU_MIPMAP))
            return texture;
    const ModuleResource resource = FindModuleResource(c_buildinAtlasResource, L"PNG");
    const CRefPtr<CImage> image =
        resource.data ? CImage::CreateImageByMemory(resource.data, std::uint32_t(resource.size)) : nullptr;
    if (!image)
        return nullptr;
    // Registers the embedded image under the same path as the file, so both sources share one name
    // in the manager.
    CTexture* texture = manager->GetOrCreate(path, TEX_TYPE_2D, PF_UNKNOWN, TU_MIPMAP);
    if (!texture)
        return nullptr;
    if (!texture->InitByImage(image.get())) {
        // Without the removal, a later lookup of this path could find the texture that was never
        // filled.
        manager->Remove(texture);
        return nullptr;
    }
    return texture;
}

void CMarker::BuildPreDefinedMarkers()
{
    Registry& registry = GetRegistry();
    if (!registry.buildPending)
        return;
    const std::wstring path = CBrannickHelper::ms_strResourcesPath + L"BuildinMarkers.png";
    CTexture* texture = LoadBuildinAtlas(path);
    if (!texture) {
        LogFailure(L"The built-in marker atlas cannot be loaded; markers are drawn without it.");
        return;
    }
    // Cleared only after a successful load, so a failure is logged and tried again at the next
    // call.
    registry.buildPending = false;
    registry.S_FileNameToTexturePtrMap.emplace(path, texture);
    for (int id = 0; id < c_buildinMarkerCount; ++id) {
        const BuildinCell cell = c_buildinCells[std::size_t(id)];
        AddMarker(texture,
                  CMarker(id, {16, 16}, {float(cell.column) * c_cell, float(cell.row) * c_cell}, {c_cell, c_cell}));
    }
}

} // namespace kbe
