#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFontBase.h>
#include <Brannick/GRenderOperation.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CTexture;

/// Which point of a text's box goes on its position; the box is the text's extent in its own
/// plane, x along the writing direction, y up. Any other value puts the text's local origin
/// there.
enum EnAnchorAlignment : std::int32_t
{
    AA_BOTTOM_LEFT = 0,
    AA_BOTTOM_CENTER = 1,
    AA_BOTTOM_RIGHT = 2,
    AA_MIDDLE_LEFT = 3,
    AA_CENTER = 4,
    AA_MIDDLE_RIGHT = 5,
    AA_TOP_LEFT = 6,
    AA_TOP_CENTER = 7,
    AA_TOP_RIGHT = 8
};

/// What the input-box layout does with a line wider than the box.
enum EnHorizontalLayout : std::int32_t
{
    HL_AS_IS = 0, ///< nothing: the line stays as wide as it is
    HL_WRAP = 1, ///< broken before the first glyph that would cross the right edge
    HL_SQUEEZE = 2 ///< its glyph spacing reduced until it fits
};

/// Where the input-box layout puts a line in the box.
enum EnContentHorizontalAlignment : std::int32_t
{
    CHA_LEFT = 0,
    CHA_CENTER = 1,
    CHA_RIGHT = 2,
    CHA_SPREAD = 3 ///< the space left over shared equally between the glyph gaps
};

/// One block of text: its content, its place in the scene (position, writing direction,
/// plane normal, character size), its style, its layout settings and the fonts it is drawn
/// with. It collects a glyph record per character, the first of its fonts that has the
/// character supplying it, and lays the glyphs out as triangles, line segments or atlas
/// quads in world space.
///
/// A plain value: copies list the same fonts and point at the same glyph records. Fonts and
/// records belong to the font engine and its fonts; a text notices when the engine deleted
/// its fonts (ClearFonts) and takes them again by the paths it was given. Used by one thread
/// at a time, the one that builds text: building sets the fonts' flags, so two texts must not
/// build at once.
class BRANNICK_API GText
{
public:
    enum Status : std::int32_t
    {
        STATUS_OK = 0,
        STATUS_EMPTY_CONTENT = 5,
        STATUS_NO_FONT = 9
    };

    GText();
    /// The defaults with this placement, the font of the path (the default font for a null
    /// or empty one) with code page "chs", and the content.
    GText(const wchar_t* fontPath, const CVec3<float>& position, const CVec3<float>& direction,
          const CVec3<float>& normal, float charSize, const wchar_t* content);

    CVec3<float> Position() const { return m_position; }
    CVec3<float> Direction() const { return m_direction; }
    CVec3<float> Normal() const { return m_normal; }
    void SetPosition(const CVec3<float>& position) { m_position = position; }
    void SetDirection(const CVec3<float>& direction) { m_direction = direction; }
    void SetNormal(const CVec3<float>& normal) { m_normal = normal; }
    float CharSize() const { return m_charSize; }
    void SetCharSize(float size) { m_charSize = size; }
    std::wstring Content() const { return m_content; }
    /// Marks the glyph list stale; nothing else does.
    void SetContent(const std::wstring& content);
    EnAnchorAlignment GetAnchorAlignment() const { return m_anchorAlignment; }
    void SetAnchorAlignment(EnAnchorAlignment alignment) { m_anchorAlignment = alignment; }
    EnTextPrimitiveType GetTextPrimitiveType() const { return m_primitiveType; }
    void SetTextPrimitiveType(EnTextPrimitiveType type) { m_primitiveType = type; }
    void SetBoldEnable(bool bold) { m_bold = bold; }
    /// Degrees.
    void SetCharSlopeAngle(int degrees) { m_slopeAngle = degrees; }
    void SetContentHorizontalAlginment(EnContentHorizontalAlignment alignment) { m_contentAlignment = alignment; }
    void SetHorizontalLayout(EnHorizontalLayout layout) { m_horizontalLayout = layout; }
    /// Only a width above 0 is taken.
    void SetInputBoxWidth(float width);
    /// At or below 0 the character size serves as line height.
    void SetLineHight(float height) { m_lineHeight = height; }
    /// Kept and copied; no layout reads it.
    void SetTrianglePrecision(float precision) { m_trianglePrecision = precision; }
    /// Glyphs of characters above 127 turned a quarter turn.
    void SetVerticalLayoutEnable(bool vertical) { m_verticalLayout = vertical; }
    /// Stretches the text along its writing direction.
    void SetWidthFactor(float factor) { m_widthFactor = factor; }
    void UseAutoCADSize(bool use) { m_cadSizing = use; }
    /// A character no font has is drawn as '?' where a font has that.
    void EnableQuestionMark() { m_questionMark = true; }
    void DisableQuestionMark() { m_questionMark = false; }
    /// Applied after the text is placed; ignored while any element is not finite.
    void SetTransform(const CMatrix4<float>& transform) { m_transform = transform; }
    /// The widest line of the last glyph-list build, from the advances alone.
    float GetMaxWidth() const { return m_maxLineWidth; }
    /// The lines of the last glyph-list build.
    std::uint32_t LineCount() const { return m_lineCount; }
    /// The world-space box of what the last geometry operation produced.
    CBox3<float> BoundingBox3f() const { return m_boundingBox; }
    CBox3<double> BoundingBox3d() const { return CBox3<double>(m_boundingBox); }

    /// Adds the font of the path (the default font for a null or empty one) with its code
    /// page; a font already listed keeps its first code page.
    void AddFont(const wchar_t* fontPath, const std::string& codePage);
    /// Deletes every font of the engine; texts take theirs again at their next build.
    static void ClearFonts();
    static void ClearFontsExceptDefault();

    /// Appends the text's glyphs (one primitive kind for all: line segments when its glyphs
    /// mix filled TrueType glyphs with outlines or shape-font strokes); new indices count from
    /// the first new vertex. Nothing is appended on a status other than 0.
    Status TessellateText(std::vector<CVec3<float>>& vertices, std::vector<unsigned int>& indices,
                          EnPrimitiveType& primitiveType);
    /// One vertex and index array per primitive kind, in the order the kinds first occur; the
    /// three vectors are emptied first.
    Status TessellateText(std::vector<std::vector<CVec3<float>>>& vertexArrays,
                          std::vector<std::vector<unsigned int>>& indexArrays,
                          std::vector<EnPrimitiveType>& primitiveTypes);
    /// The input-box layout: wrapping or squeezing lines wider than the box, and the lines put
    /// in the box by the content alignment. Status 9 without font, else 0.
    Status TypesetTextInRectangle(std::vector<CVec3<float>>& vertices, std::vector<unsigned int>& indices,
                                  EnPrimitiveType& primitiveType);
    /// Atlas quads, six vertices each, one position and texture-coordinate array per atlas
    /// page (appended to the outputs, which the caller passes empty); false only without font.
    bool TessellateTexText(std::vector<std::vector<CVec3<float>>>& positions,
                           std::vector<std::vector<CVec2<float>>>& texCoords,
                           std::vector<CRefPtr<CTexture>>& pageTextures);

protected:
    /// The glyph list, font indices, line count and widest line, when the content changed.
    Status GenerateTextCeometriesInfo();
    /// The line layout into the arrays, in the text's plane; the local box becomes the
    /// bounding box.
    Status GeneratePrimitivesFromGeometries(std::vector<CVec3<float>>& vertices, std::vector<unsigned int>& indices,
                                            EnPrimitiveType& primitiveType);
    /// The offset that puts the anchor point of the box on the local origin.
    CVec3<float> GetAlignOffset(CBox3<float>& box);
    /// The same for a box [0, width] × [−height, 0].
    CVec3<float> ComputeAnchorOffset(float height, float width);
    CMatrix4<float> GetLocalToWorldTransform();
    void AlignAnchorAndToWorld(std::vector<CVec3<float>>& vertices, const CVec3<float>& offset,
                               std::uint64_t firstVertex);
    void AlignAnchorAndToWorld(std::vector<std::vector<CVec3<float>>>& vertexArrays, const CVec3<float>& offset,
                               std::uint64_t firstArray);
    static bool IsNewlineChar(wchar_t character) { return character == 10 || character == 13; }
    /// The character's glyph from the "*.shx" files of the font engine's system and default
    /// font folders, in name order; null when none has it. The text is not used.
    const wcharFontInfo* SearchWCharInFontFiles(wchar_t character, const std::wstring& text);

private:
    /// Takes the fonts again by their paths when the engine deleted fonts since they were taken.
    void RefreshFonts();
    const wcharFontInfo* LookUp(wchar_t character, std::int32_t& fontIndex);
    /// True when the glyph list holds both filled TrueType glyphs and line glyphs.
    bool MixesPrimitiveKinds() const;
    /// The record glyph i is drawn with where one array holds every glyph: its outline when the
    /// kinds mix (outlines) and it is filled; primitiveType receives its kind.
    const wcharFontInfo* SingleArrayRecord(std::size_t glyph, wchar_t character, bool outlines,
                                           EnPrimitiveType& primitiveType);
    /// Scene units the pen moves for glyph i (a missing glyph moves it by the character size).
    float GlyphAdvance(std::size_t glyph);
    /// Appends one glyph at the pen and takes it into the local box; answers its advance.
    float PlaceGlyph(const wcharFontInfo& record, GFontBase& font, wchar_t character, float penX, float penY,
                     std::vector<CVec3<float>>& vertices, std::vector<unsigned int>& indices, CBox3<float>& box);
    /// Walks content and glyph list line by line as the line layout does, handing every
    /// present glyph to place(glyph index, content character, pen x, pen y), which answers
    /// the advance.
    template <class TPlace>
    void WalkLines(TPlace&& place);
    /// Offsets and maps the vertices, taking them into the bounding box.
    void MapToWorld(const CMatrix4<float>& m, const CVec3<float>& offset, CVec3<float>* begin, CVec3<float>* end);
    float LineHeight() const { return m_lineHeight > 0.0f ? m_lineHeight : m_charSize; }
    GFontBase* EnsureFont();

    CVec3<float> m_position{0.0f, 0.0f, 0.0f};
    CVec3<float> m_direction{1.0f, 0.0f, 0.0f};
    CVec3<float> m_normal{0.0f, 0.0f, 1.0f};
    float m_charSize = 20.0f;
    std::wstring m_content;
    std::vector<GFontBase*> m_fonts;
    std::vector<std::int32_t> m_fontIndices;
    std::vector<std::string> m_codePages;
    CBox3<float> m_boundingBox;
    EnTextPrimitiveType m_primitiveType = TEXT_PRIMITIVE_TRIANGLES;
    EnAnchorAlignment m_anchorAlignment = AA_BOTTOM_LEFT;
    std::uint32_t m_lineCount = 1;
    float m_maxLineWidth = 0.0f;
    float m_lineHeight = -1.0f;
    float m_inputBoxWidth = 0.0f;
    EnContentHorizontalAlignment m_contentAlignment = CHA_LEFT;
    float m_trianglePrecision = 400.0f;
    std::vector<const wcharFontInfo*> m_glyphs;
    bool m_bold = false;
    bool m_contentChanged = true;
    bool m_verticalLayout = false;
    bool m_cadSizing = false;
    bool m_questionMark = false;
    EnHorizontalLayout m_horizontalLayout = HL_AS_IS;
    std::int32_t m_slopeAngle = 0;
    float m_widthFactor = 1.0f;
    CMatrix4<float> m_transform;
    /// The path each font was asked by (empty: the default font), and the font engine's
    /// generation when they were taken.
    std::vector<std::wstring> m_fontPaths;
    std::uint64_t m_fontGeneration = 0;
};

} // namespace kbe
