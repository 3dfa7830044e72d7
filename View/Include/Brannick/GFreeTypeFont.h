#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFontBase.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace kbe {

class FreeTypeLibrary;
class GVectoriser;

/// A TrueType or OpenType font (the first face of a collection) read through FreeType. The
/// whole file is read into memory and opened once at a character height of 2400 in 26.6
/// units at 96 dpi: 50 pixels and 3200 glyph units per em. Glyphs are built from their
/// unhinted outlines on first request, as triangles or as closed line loops, optionally
/// emboldened, and cached per primitive type and bold flag.
///
/// Glyphs for texture text are rendered once, anti-aliased, into cells of 256 × 256
/// luminance-alpha atlas pages named "FontText<n>" + path, each with a state set that draws
/// its texture blended and unlit.
///
/// Made by the font engine, which deletes it (before the render-system registry goes, so
/// that the pages are released while their backend is there); a font whose error flag is set after
/// construction is discarded at once. Used on the thread that draws text.
class BRANNICK_API GFreeTypeFont : public GFontBase
{
public:
    /// Loads and prepares the font; an unreadable or foreign file shows the error message
    /// box once and leaves the error flag set.
    explicit GFreeTypeFont(const wchar_t* fullPath);
    ~GFreeTypeFont() override;
    GFreeTypeFont(const GFreeTypeFont&) = delete;
    GFreeTypeFont& operator=(const GFreeTypeFont&) = delete;

    bool Load() override;
    const wcharFontInfo* GenerateGeometries(wchar_t character) override;
    /// The font has no encoding of its own.
    const wcharFontInfo* GenerateGeometriesByInnerCode(wchar_t code) override { return GenerateGeometries(code); }
    /// 3200, or with CAD sizing the capital height.
    float GetDefaultFontSize() override;
    /// The glyph's cell in its atlas page, rendering and placing it on first request.
    bool GetGlyphTexCoords(CVec4<float>& texCoords, CRefPtr<CTexture>& page, wchar_t character, float size) override;
    CVec4<float> GetGlyphTexCoords(wchar_t character, CStateSet*& stateSet) override;
    void SetBoldEnable(bool bold) override { m_bold = bold; }
    void SetTextPrimitiveType(EnTextPrimitiveType type) override { m_primitiveType = type; }
    void UseAutoCADSize(bool use) override { m_cadSizing = use; }
    /// 3200 divided by the capital height.
    float GetCADSizeRatio() override;
    bool HasCharacter(wchar_t character) override;

    /// Whether loading or preparing the font failed; such a font gives no glyphs.
    using GFontBase::IsError;

    /// Done with a face through the FreeType library object it came from, which it keeps
    /// until then.
    struct CFaceDeleter
    {
        std::shared_ptr<FreeTypeLibrary> library;
        void operator()(FT_FaceRec_* face) const;
    };
    using CFace = std::unique_ptr<FT_FaceRec_, CFaceDeleter>;

private:
    /// Loads the character's outline into the glyph slot; null when the font has none.
    std::unique_ptr<GVectoriser> LoadGlyphOutline(wchar_t character, double& advance);
    GlyphCache& CacheForSettings();
    void ComputeCellMetrics();
    /// The page holding the glyph and its rectangle, placing it first when no page has it;
    /// false when it cannot be placed.
    bool FindOrPlaceGlyph(wchar_t character, std::size_t& page, CVec4<float>& texCoords);
    bool RenderGlyphToAtlas(wchar_t character);
    /// False when no texture can be had for the page.
    bool EnsureAtlasPage();
    void ComputeUndefinedCharacterAspect();

    CFace m_face;
    std::vector<unsigned char> m_fileBuffer;
    std::uint32_t m_pageHeight = 256;
    std::uint32_t m_pageWidth = 256;
    std::uint32_t m_cursorX = 0;
    std::uint32_t m_rowTopY = 0;
    std::uint32_t m_currentPage = 0;
    std::int32_t m_cellHeight = 0;
    std::int32_t m_maxAscent = 0;
    GlyphCache m_triangleBoldCache;
    GlyphCache m_lineBoldCache;
    GlyphCache m_triangleCache;
    // One entry per atlas page in each: its texture, its ready state set and its glyphs.
    std::vector<CRefPtr<CTexture>> m_pageTextures;
    std::vector<CRefPtr<CStateSet>> m_pageStateSets;
    std::vector<std::map<wchar_t, CVec4<float>>> m_pageGlyphs;
    bool m_bold = false;
    bool m_cadSizing = false;
    EnTextPrimitiveType m_primitiveType = TEXT_PRIMITIVE_TRIANGLES;
};

} // namespace kbe
