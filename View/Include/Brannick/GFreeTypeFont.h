#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFontBase.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace kbe {

class GVectoriser;

/// A TrueType or OpenType font (the first face of a collection) read through FreeType. The
/// whole file is read into memory and opened once at a character height of 2400 in 26.6
/// units at 96 dpi: 50 pixels and 3200 glyph units per em. Glyphs are built from their
/// unhinted outlines on first request, as triangles or as closed line loops, optionally
/// emboldened, and cached per primitive type and bold flag.
///
/// Made by the font engine, which deletes it; a font whose error flag is set after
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
    void SetBoldEnable(bool bold) override { m_bold = bold; }
    void SetTextPrimitiveType(EnTextPrimitiveType type) override { m_primitiveType = type; }
    void UseAutoCADSize(bool use) override { m_cadSizing = use; }
    /// 3200 divided by the capital height.
    float GetCADSizeRatio() override;
    bool HasCharacter(wchar_t character) override;

    /// Whether loading or preparing the font failed; such a font gives no glyphs.
    using GFontBase::IsError;

private:
    /// Loads the character's outline into the glyph slot; null when the font has none.
    std::unique_ptr<GVectoriser> LoadGlyphOutline(wchar_t character, double& advance);
    GlyphCache& CacheForSettings();
    void ComputeCellMetrics();
    void ComputeUndefinedCharacterAspect();

    FT_FaceRec_* m_face = nullptr;
    std::vector<unsigned char> m_fileBuffer;
    std::int32_t m_cellHeight = 0;
    std::int32_t m_maxAscent = 0;
    GlyphCache m_triangleBoldCache;
    GlyphCache m_lineBoldCache;
    GlyphCache m_triangleCache;
    bool m_bold = false;
    bool m_cadSizing = false;
    EnTextPrimitiveType m_primitiveType = TEXT_PRIMITIVE_TRIANGLES;
};

} // namespace kbe
