#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFontBase.h>

#include <System/CodePage.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

/// One stroke of a built shape: a straight line (bulge 0) or an arc whose bulge is the
/// tangent of a quarter of its included angle, positive counter-clockwise. Shape units.
struct BRANNICK_API GShxSegment
{
    float startX = 0.0f;
    float startY = 0.0f;
    float endX = 0.0f;
    float endY = 0.0f;
    float bulge = 0.0f;
};

/// One shape of an SHX file, owned by its font.
struct BRANNICK_API GShxShape
{
    std::vector<GShxSegment> segments;
    float advance = 0.0f;
    std::uint32_t code = 0;
    /// The definition's name, widened byte by byte.
    std::wstring name;
    std::uint32_t definitionLength = 0;
    std::uint32_t definitionOffset = 0;
    bool built = false;
    /// Set when the definition cannot be interpreted (the reason was logged once): the shape
    /// gives no glyph, and is not tried again.
    bool broken = false;
    /// Whether the shape's glyph record ends with the underline pair.
    bool underline = false;
    float characterSpace = 1.0f;
    CVec2<float> underlineStart = CVec2<float>(0.0f, 0.0f);
};

/// An SHX shape font, big font (East Asian double-byte codes) or unicode font, read plain or
/// from the scrambled resource container. Characters are small programs of pen moves, lines
/// and arcs; a shape is interpreted on first request into segments, and handed out as line
/// segments in glyph records: vertex 2k and 2k + 1 form one segment, there are no indices.
/// A record is made once per code; later requests bring its advance and its closing underline
/// pair up to the character space and underline set then (its other vertices stay).
///
/// The interpreter is bounded by the file: every operand must lie inside its definition,
/// every definition inside the file, subshapes nest at most c_maxSubshapeDepth deep and a
/// build runs at most c_maxShapeCommands commands and makes at most c_maxShapeSegments
/// segments. A shape that breaks a bound gives no glyph, with one log line at LL_REPORT saying
/// why. Every shape starts from the same state (pen at the origin and down, scale 1, an
/// empty position stack), so glyphs do not depend on the order they are built in.
///
/// Made and deleted by the font engine. One font must not build glyphs on two threads at once.
class BRANNICK_API GShxFont : public GFontBase
{
public:
    static constexpr int c_maxSubshapeDepth = 16;
    static constexpr std::uint32_t c_maxShapeCommands = 1u << 16;
    static constexpr std::size_t c_maxShapeSegments = std::size_t(1) << 14;
    /// The points one glyph's arcs may be cut into, all segments together.
    static constexpr std::size_t c_maxGlyphVertices = std::size_t(1) << 17;
    /// The points CollectGlyphs hands out, all glyphs together.
    static constexpr std::size_t c_maxCollectedVertices = std::size_t(1) << 24;
    /// Far above any real shape font (the largest big fonts are a few megabytes); a larger
    /// file is refused before it is read, as the TrueType kind refuses one.
    static constexpr std::uint64_t c_maxFileBytes = std::uint64_t(64) << 20;

    /// Loads the file; a file that is not an SHX font leaves the error flag set. So do a file
    /// larger than c_maxFileBytes and a font without a single shape, each with a log line at
    /// level 1 saying why.
    explicit GShxFont(const wchar_t* fullPath);
    ~GShxFont() override;
    GShxFont(const GShxFont&) = delete;
    GShxFont& operator=(const GShxFont&) = delete;

    bool Load() override;
    const wcharFontInfo* GenerateGeometries(wchar_t character) override;
    const wcharFontInfo* GenerateGeometriesByInnerCode(wchar_t code) override;
    bool HasCharacter(wchar_t character) override;
    void SetUnderline(bool underline) override { m_underline = underline; }
    void SetCharacterSpace(float space) override { m_characterSpace = space; }
    /// "CHS"/"chs" 936, "CHT"/"cht" 950, otherwise the number the text starts with (936 for 0).
    void SetLocale(std::string& locale) override;
    int getGlyphCode(const std::wstring& text) override;

    using GFontBase::IsError;

    /// 0 shape font, 1 big font, 2 unicode font.
    std::int32_t Kind() const { return m_kind; }
    int CodePage() const { return m_codePage; }
    const std::string& Locale() const { return m_locale; }
    std::int32_t Above() const { return m_above; }
    std::int32_t Below() const { return m_below; }
    std::int32_t Modes() const { return m_modes; }
    /// The whole file as loaded, plain.
    const std::vector<char>& FileImage() const { return m_fileImage; }
    /// The character's code in the font's own encoding: for a big font its bytes in the code
    /// page (lead byte × 256 + trail byte, or the single byte below 128), else the character.
    std::uint32_t ToInnerCode(wchar_t character);

    /// Builds every shape afresh in ascending code order and appends the code and the segment
    /// end points of each that gives geometry. False, with what was collected so far, when the
    /// glyphs together pass c_maxCollectedVertices points.
    bool CollectGlyphs(std::vector<int>& codes, std::vector<std::vector<CVec2<float>>>& glyphs);

private:
    bool ReadShapesFile();
    bool ReadBigFontFile();
    bool ReadUnicodeFontFile();
    /// Adds a shape when its definition lies inside the file and its code is new.
    void AddShape(std::uint32_t code, std::uint32_t length, std::uint64_t offset);
    /// Above, below and modes from the bytes after a font information definition's name.
    void ReadFontInformation(std::uint64_t offset, std::uint32_t length, bool take);

    /// The shape, built with the current character space; null when the font has none or it
    /// cannot be built.
    GShxShape* GetShape(std::uint32_t code);
    void ResetInterpreter();
    /// Appends the shape's segments from the current interpreter state; false (reason logged)
    /// when the definition breaks a bound.
    bool BuildShape(GShxShape& shape, std::vector<GShxSegment>& segments);
    bool InterpretShape(const std::uint8_t* bytes, std::size_t count, std::vector<GShxSegment>& segments);
    /// Moves the pen by scale × (dx, dy), recording the stroke when the pen is down.
    bool MovePen(float dx, float dy, float bulge, std::vector<GShxSegment>& segments);
    /// Records the stroke when the pen is down; false (reason kept) when it leaves the float
    /// range or the shape has too many segments.
    bool Record(const CVec2<float>& from, const CVec2<float>& to, float bulge, std::vector<GShxSegment>& segments);
    /// The segments as vertex pairs, arcs cut into straight pieces; false when they pass
    /// c_maxGlyphVertices points.
    bool SegmentsToVertices(const std::vector<GShxSegment>& segments, std::vector<CVec2<float>>& vertices) const;
    /// Logs why the file is not taken as a font; answers false.
    bool RefuseFile(const std::wstring& reason) const;
    /// Keeps the reason a build fails for; answers false.
    bool Refuse(const std::wstring& reason);
    /// Logs why the shape cannot be built and marks it broken.
    void ReportBroken(GShxShape& shape);

    std::deque<CVec2<float>> m_positionStack;
    CVec2<float> m_pen = CVec2<float>(0.0f, 0.0f);
    float m_scale = 1.0f;
    bool m_penDown = true;
    bool m_skipNext = false;
    int m_subshapeDepth = 0;
    std::uint32_t m_commands = 0;
    std::wstring m_failure;
    std::map<std::uint32_t, std::unique_ptr<GShxShape>> m_shapes;
    std::int32_t m_kind = 0;
    std::vector<char> m_fileImage;
    std::int32_t m_modes = 0;
    std::int32_t m_above = 1;
    std::int32_t m_below = 0;
    std::string m_locale;
    int m_codePage = 936;
    std::unique_ptr<System::CCodePageEncoder> m_encoder;
    bool m_underline = false;
    float m_characterSpace = 1.0f;
};

} // namespace kbe
