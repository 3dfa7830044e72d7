#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFontBase.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GVectorGraphics2D.h>

#include <Orvell/CColor.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kbe {

/// A line of text drawn as screen-size 2D vector geometry at a point of the scene: the
/// tessellated glyphs of a GText, one local unit a pixel, facing the viewer and, when it
/// follows a world direction, never upside down (face upward is always on). An alignment
/// scheme chooses which point of the text's box sits at the anchor. Ray hits are decided by
/// the local box and reported at the anchor. Frame thread; it builds text, so it is built
/// on the thread that builds text.
class BRANNICK_API CVectorText2D : public CVectorGraphics2D
{
public:
    /// Which point of the text box lies at the anchor. Any other value acts as AS_BOTTOM_LEFT
    /// without an overturn translation.
    enum EnAlignmentScheme : std::int32_t
    {
        AS_BOTTOM_LEFT = 0,
        AS_BOTTOM_CENTER = 1,
        AS_BOTTOM_RIGHT = 2,
        AS_MIDDLE_LEFT = 3,
        AS_CENTER = 4,
        AS_MIDDLE_RIGHT = 5,
        AS_TOP_LEFT = 6,
        AS_TOP_CENTER = 7,
        AS_TOP_RIGHT = 8
    };

    /// Rotation 0, bottom-centre alignment.
    CVectorText2D(const CVec3<float>& anchor, const CVec3<float>& rightDirection, const std::wstring& text,
                  const wchar_t* fontFilePath, float size, const CColor& colour, const CVec2<float>& translation,
                  const CVec2<float>& scaling);
    CVectorText2D(const CVec3<float>& anchor, const CVec3<float>& rightDirection, const std::wstring& text,
                  const wchar_t* fontFilePath, float size, const CColor& colour, EnAlignmentScheme alignment,
                  const CVec2<float>& translation, float rotation, const CVec2<float>& scaling);
    /// The default font; family and primitive type are kept and copied only.
    CVectorText2D(const CVec3<float>& anchor, const CVec3<float>& rightDirection, const std::wstring& text,
                  EnFontFamily family, EnTextPrimitiveType primitiveType, float size, const CColor& colour,
                  EnAlignmentScheme alignment, const CVec2<float>& translation, float rotation,
                  const CVec2<float>& scaling);
    /// Screen-aligned, rotation 0, bottom-centre alignment.
    CVectorText2D(const CVec3<float>& anchor, const std::wstring& text, const wchar_t* fontFilePath, float size,
                  const CColor& colour, const CVec2<float>& translation, const CVec2<float>& scaling);
    /// No content and no geometry until a setter builds it.
    CVectorText2D();
    CVectorText2D(const CVectorText2D& other) = default;
    CVectorText2D& operator=(const CVectorText2D& other) = default;

    /// The local cull of a 2D figure, then Visit(CVectorText2D*) once.
    void AcceptVisitor(CNodeVisitor* visitor) override;

    // Every setter but SetColor and SetAlignment lays the text out again.
    void SetText(const std::wstring& text);
    void SetText(const std::wstring& text, const wchar_t* fontFilePath, float size, const CColor& colour);
    void SetSize(float size);
    /// Copied; null or empty names the default font.
    void SetFontFilePath(const wchar_t* fontFilePath);
    /// Recolours every vertex without laying the text out again.
    void SetColor(const CColor& colour);
    /// Moves the geometry so that the scheme's point of the box is at the anchor. A text
    /// without geometry keeps its scheme.
    void SetAlignment(EnAlignmentScheme alignment);

    const std::wstring& GetText() const { return m_text; }
    /// Null when the default font is used.
    const wchar_t* GetFontFilePath() const { return m_fontFilePath ? m_fontFilePath->c_str() : nullptr; }
    float GetSize() const { return m_size; }
    const CColor& GetColor() const { return m_colour; }
    EnAlignmentScheme GetAlignment() const { return m_alignment; }
    EnFontFamily GetFontFamily() const { return m_fontFamily; }
    EnTextPrimitiveType GetTextPrimitiveType() const { return m_textPrimitiveType; }

    /// What keeps a flipped text over the same rectangle beside the anchor.
    CVec3<float> GetOverturnInPlaceTranslation() const override;

protected:
    ~CVectorText2D() override;

    /// Lays the text out from scratch and applies the alignment. Empty content empties the
    /// figure; a text no font can draw keeps its previous geometry.
    void BuildRenderable();

private:
    void StoreFontFilePath(const wchar_t* fontFilePath);

    std::wstring m_text;
    std::optional<std::wstring> m_fontFilePath;
    float m_size = 10.0f;
    CColor m_colour = CColor::Black;
    EnAlignmentScheme m_alignment = AS_BOTTOM_CENTER;
    EnFontFamily m_fontFamily = FONT_FAMILY_SIMHEI;
    EnTextPrimitiveType m_textPrimitiveType = TEXT_PRIMITIVE_TRIANGLES;
};

} // namespace kbe
