#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec4.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CStateSet;
class CTexture;

/// The kind of vector geometry a text asks of its fonts.
enum EnTextPrimitiveType : std::int32_t
{
    TEXT_PRIMITIVE_TRIANGLES = 0, ///< filled glyphs
    TEXT_PRIMITIVE_LINES = 1 ///< glyph outlines as line segments
};

/// One character's glyph as a font built it. The font that made it owns it; everybody else
/// reads it through a const pointer and never frees it. Records never change once made, but for
/// those of SHX fonts, whose advance and underline pair follow the font's character space and
/// underline on each request.
struct BRANNICK_API wcharFontInfo
{
    /// Horizontal distance to the next character, in the font's glyph units.
    float advance = 0.0f;
    /// Glyph points in glyph units, origin at the pen position on the baseline, y up.
    std::vector<CVec2<float>> vertices;
    /// Three per triangle, or two per segment; empty where the vertices pair up themselves.
    std::vector<unsigned int> indices;
    /// Left empty by every font kind.
    CBox3<double> bounds;
    std::uint64_t reserved0 = 0;
    std::uint64_t reserved1 = 0;
};

/// The base of the engine's fonts. A font turns one character at a time into a glyph record
/// and, for the FreeType kind, places glyphs in atlas pages. One character is one `wchar_t`
/// (32 bits here, so a whole code point).
///
/// Fonts belong to the font engine, which alone deletes them. A font is used on the thread that
/// draws text and has no lock of its own.
class BRANNICK_API GFontBase
{
public:
    enum GFontType : std::int32_t
    {
        FONT_TYPE_UNSET = 0,
        FONT_TYPE_TRUETYPE = 1,
        FONT_TYPE_SHX = 3
    };

    /// Copies every field; the glyph records are copied too, so that each has one owner.
    GFontBase(const GFontBase& other);
    /// Assigns only the full path, the font name, the font type and the style name; the
    /// target keeps its glyph records, flags and metrics.
    GFontBase& operator=(const GFontBase& other);
    virtual ~GFontBase();

    virtual bool Load();
    virtual const wcharFontInfo* GenerateGeometries(wchar_t character);
    virtual const wcharFontInfo* GenerateGeometriesByInnerCode(wchar_t code);
    virtual float GetDefaultFontSize();
    /// (u min, v min, u max, v max) of the glyph's atlas cell and its page texture; false,
    /// outputs untouched, when the font has no atlas or cannot place the glyph. The size is
    /// not used.
    virtual bool GetGlyphTexCoords(CVec4<float>& texCoords, CRefPtr<CTexture>& page, wchar_t character, float size);
    /// The same rectangle with the page's state set, which the font keeps alive; (0, 0, 0, 0)
    /// and null when it cannot be placed.
    virtual CVec4<float> GetGlyphTexCoords(wchar_t character, CStateSet*& stateSet);
    virtual void SetBoldEnable(bool bold);
    virtual void SetUnderline(bool underline);
    virtual void SetTextPrimitiveType(EnTextPrimitiveType type);
    virtual void UseAutoCADSize(bool use);
    virtual void SetCharacterSpace(float space);
    virtual float GetCADSizeRatio();
    virtual void SetLocale(std::string& locale);
    virtual bool HasCharacter(wchar_t character);
    virtual int getGlyphCode(const std::wstring& text);

    /// True exactly when the path names a regular file that can be opened for reading (a
    /// folder, a FIFO or a device does not count); false for null and empty paths.
    static bool DoesFontFileExists(const wchar_t* path);

    std::wstring FontName() const { return m_fontName; }
    std::wstring FullPath() const { return m_fullPath; }
    std::wstring StyleName() const { return m_styleName; }
    GFontType FontType() const { return m_fontType; }
    float GetLineTopOffsetRatio() const { return m_lineTopOffsetRatio; }
    float GetUndefinedCharacterAspect() const { return m_undefinedCharacterAspect; }
    bool IsEncrypted() const { return m_encrypted; }
    void SetFontName(const wchar_t* name) { m_fontName = name; }
    void SetFullPath(const wchar_t* path) { m_fullPath = path; }
    void SetStyleName(const wchar_t* name) { m_styleName = name; }

protected:
    /// Glyph records by character; a null entry remembers that the font has no glyph for it.
    using GlyphCache = std::map<wchar_t, std::unique_ptr<wcharFontInfo>>;

    explicit GFontBase(const wchar_t* fullPath);

    bool IsError() const { return m_error; }
    void SetFontType(GFontType type) { m_fontType = type; }
    static GlyphCache CopyGlyphCache(const GlyphCache& cache);

    GlyphCache m_charMap;
    bool m_loaded = false;
    bool m_error = false;
    float m_defaultFontSize = 50.0f;
    float m_lineTopOffsetRatio = 1.0f;
    float m_undefinedCharacterAspect = 1.0f;
    bool m_encrypted = false;
    GFontType m_fontType = FONT_TYPE_UNSET;
    std::wstring m_fullPath;
    std::wstring m_fontName;
    std::wstring m_styleName;
};

} // namespace kbe
