#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Quillon/CVec2.h>

#include <map>
#include <string>

namespace kbe {

class CStateSet;
class CTexture;

/// A marker: a rectangle of a texture atlas drawn at a fixed pixel size at points of the
/// scene (CMarkerObject, CMarkerSet). The static members are the process-wide marker registry:
/// marker descriptions by id, the texture of each id, and atlas textures by file name. Ids 0
/// to 8 are built in (MT_SQUARE_16_16 is 0); their atlas is "BuildinMarkers.png" of the
/// resource folder when present, else the copy the library carries.
///
/// The registry holds its textures until the render-system registry is destroyed, which
/// empties it first (see ReleaseRegistry). Frame thread; no lock.
class BRANNICK_API CMarker
{
public:
    // The built-in markers.
    static constexpr int MT_SQUARE_16_16 = 0;
    static constexpr int MT_DISC_16_16 = 1;
    static constexpr int MT_TRIANGLE_16_16 = 2;
    static constexpr int MT_STAR_16_16 = 3;
    static constexpr int MT_LETTER_A_16_16 = 4;
    static constexpr int MT_LETTER_B_16_16 = 5;
    static constexpr int MT_LETTER_C_16_16 = 6;
    static constexpr int MT_LETTER_D_16_16 = 7;
    static constexpr int MT_LETTER_E_16_16 = 8;
    static constexpr int c_buildinMarkerCount = 9;

    /// Id 0, zero size and texture rectangle.
    CMarker() = default;
    /// The offset is the rectangle's lower-left corner (v = 0 is the image's bottom edge).
    CMarker(int id, const CVec2<int>& size, const CVec2<float>& textureOffset, const CVec2<float>& textureSize);
    CMarker(const CMarker&) = default;
    CMarker& operator=(const CMarker&) = default;
    virtual ~CMarker() = default;

    int GetId() const { return m_id; }
    /// Width and height on screen, in pixels.
    const CVec2<int>& GetSize() const { return m_size; }
    const CVec2<float>& GetTextureOffset() const { return m_textureOffset; }
    const CVec2<float>& GetTextureSize() const { return m_textureSize; }

    /// Registers the marker under its id with the texture (null stored as null), replacing
    /// any marker and texture of that id.
    static void AddMarker(CTexture* texture, const CMarker& marker);
    /// With the texture registered under exactly this file name, else the texture manager's
    /// mipmapped texture of the file (then registered under the name). False, and nothing
    /// registered, when no texture can be had.
    static bool AddMarker(const std::wstring& fileName, const CMarker& marker);
    static bool HasMarker(int id);
    /// Empties the registry and lets the built-in markers be built again. Called when the
    /// render-system registry is destroyed, so that no texture outlives its backend.
    static void ReleaseRegistry();

private:
    friend class CMarkerObject;
    friend class CMarkerSet;
    friend class CMarkerSetRenderable;

    struct Registry
    {
        std::map<int, CMarker> S_IndexToMarkerMap;
        std::map<int, CRefPtr<CTexture>> S_IndexToTexturePtrMap;
        std::map<const std::wstring, CRefPtr<CTexture>> S_FileNameToTexturePtrMap;
        /// Whether the built-in markers still have to be built.
        bool buildPending = true;
    };
    static Registry& GetRegistry();

    /// The registered marker; an empty one (zero size and rectangle) for an id that is not
    /// registered, which stays unregistered.
    static const CMarker& GetMarkerByIndex(int id);
    /// The texture registered for the id, or null.
    static CTexture* GetTextureByIndex(int id);
    /// Registers the built-in markers once they can be: a try that fails (no texture
    /// manager, an atlas that cannot be decoded) is logged and tried again by the next
    /// caller.
    static void BuildPreDefinedMarkers();
    /// The set's texture states become the one of unit 0 with the texture (none for null),
    /// which modulates the draw colour: white pictures take the marker's colour.
    static void ApplyTexture(CStateSet* stateSet, CTexture* texture);
    /// The atlas texture: the resource folder's file, else the library's own copy.
    static CTexture* LoadBuildinAtlas(const std::wstring& path);

    int m_id = 0;
    CVec2<int> m_size;
    CVec2<float> m_textureOffset;
    CVec2<float> m_textureSize;
};

} // namespace kbe
