/*
 * Turns a string into a coloured mesh and shows it as a 2D figure aligned to its anchor. The text,
 * font, size and colour are kept as fields; changing the text, font or size tessellates again,
 * while a colour or alignment change edits the existing vertices. A rebuild fills the renderable,
 * takes the local box from the text and ends by shifting the vertices into the chosen alignment.
 * That same alignment gives the placement code the shift it needs when a text is flipped to stay
 * readable.
 */
#include <Brannick/GVectorText2D.h>

#include <Brannick/GNodeVisitor.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <vector>

namespace kbe {

namespace {

/// Per scheme, in widths and heights of the text box: where its minimum corner lies from the
/// anchor, and how far face upward's half turn must move a flipped text so that it covers the
/// same rectangle beside the anchor.
struct CAlignment
{
    float boxX; ///< minimum corner's x offset, in box widths
    float boxY; ///< minimum corner's y offset, in box heights
    float overturnX; ///< overturn translation, in box widths
    float overturnY; ///< overturn translation, in box heights
};

// Indexed by the scheme's value, so the rows must keep the enumerators' order. Take a box of 80 by
// 20 and entry 1: it spans x -40 to 40 and y 0 to 20. The overturn shift of (0, -20) moves y to
// -20 to 0, and the half turn brings it back to 0 to 20.
constexpr CAlignment c_alignments[] = {
    {0.0f, 0.0f, -1.0f, -1.0f}, {-0.5f, 0.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 1.0f, -1.0f},
    {0.0f, -0.5f, -1.0f, 0.0f}, {-0.5f, -0.5f, 0.0f, 0.0f}, {-1.0f, -0.5f, 1.0f, 0.0f},
    {0.0f, -1.0f, -1.0f, 1.0f}, {-0.5f, -1.0f, 0.0f, 1.0f}, {-1.0f, -1.0f, 1.0f, 1.0f},
};
/// A scheme outside the table: the minimum corner at the anchor, no overturn translation.
constexpr CAlignment c_otherAlignment = {0.0f, 0.0f, 0.0f, 0.0f};

const CAlignment& AlignmentOf(CVectorText2D::EnAlignmentScheme scheme)
{
    // A negative scheme is refused by its own test and one past the end by the index test, so
    // neither reads outside the table.
    const auto index = static_cast<std::size_t>(scheme);
    return scheme >= 0 && index < std::size(c_alignments) ? c_alignments[index] : c_otherAlignment;
}

// The zero direction, which the placement code takes as aligned to the screen.
const CVec3<float> c_screenAligned;
const CVec2<float> c_noTranslation;
const CVec2<float> c_unitScaling{1.0f, 1.0f};

} // namespace

CVectorText2D::CVectorText2D(const CVec3<float>& anchor, const CVec3<float>& rightDirection, const std::wstring& text,
                             const wchar_t* fontFilePath, float size, const CColor& colour,
                             const CVec2<float>& translation, const CVec2<float>& scaling)
    : CVectorText2D(anchor, rightDirection, text, fontFilePath, size, colour, AS_BOTTOM_CENTER, translation, 0.0f,
                    scaling)
{ }

CVectorText2D::CVectorText2D(const CVec3<float>& anchor, const CVec3<float>& rightDirection, const std::wstring& text,
                             const wchar_t* fontFilePath, float size, const CColor& colour, EnAlignmentScheme alignment,
                             const CVec2<float>& translation, float rotation, const CVec2<float>& scaling)
    : CVectorGraphics2D(anchor, rightDirection, true, translation, rotation, scaling, HTP_BOX, false, false),
      m_text(text), m_size(size), m_colour(colour), m_alignment(alignment)
{
    // The path must be in place before the build, which reads it. The text, size, colour and
    // alignment are already set by the initializers.
    StoreFontFilePath(fontFilePath);
    BuildRenderable();
}

CVectorText2D::CVectorText2D(const CVec3<float>& anchor, const CVec3<float>& rightDirection, const std::wstring& text,
                             EnFontFamily family, EnTextPrimitiveType primitiveType, float size, const CColor& colour,
                             EnAlignmentScheme alignment, const CVec2<float>& translation, float rotation,
                             const CVec2<float>& scaling)
    : CVectorGraphics2D(anchor, rightDirection, true, translation, rotation, scaling, HTP_BOX, false, false),
      m_text(text), m_size(size), m_colour(colour), m_alignment(alignment), m_fontFamily(family),
      m_textPrimitiveType(primitiveType)
{
    BuildRenderable();
}

CVectorText2D::CVectorText2D(const CVec3<float>& anchor, const std::wstring& text, const wchar_t* fontFilePath,
                             float size, const CColor& colour, const CVec2<float>& translation,
                             const CVec2<float>& scaling)
    : CVectorText2D(anchor, c_screenAligned, text, fontFilePath, size, colour, AS_BOTTOM_CENTER, translation, 0.0f,
                    scaling)
{ }

CVectorText2D::CVectorText2D()
    : CVectorGraphics2D(c_screenAligned, c_screenAligned, true, c_noTranslation, 0.0f, c_unitScaling, HTP_BOX, false,
                        false)
{ }

CVectorText2D::~CVectorText2D() = default;

void CVectorText2D::AcceptVisitor(CNodeVisitor* visitor)
{
    // Repeats the base's body on purpose: the type of this selects the Visit overload, so here the
    // visitor receives a CVectorText2D.
    if (PrepareVisit(visitor))
        visitor->Visit(this);
}

void CVectorText2D::StoreFontFilePath(const wchar_t* fontFilePath)
{
    // A null path clears the stored one, which keeps "no path given" distinct from an empty path.
    if (fontFilePath)
        m_fontFilePath = fontFilePath;
    else
        m_fontFilePath.reset();
}

void CVectorText2D::SetText(const std::wstring& text)
{
    m_text = text;
    BuildRenderable();
}

void CVectorText2D::SetText(const std::wstring& text, const wchar_t* fontFilePath, float size, const CColor& colour)
{
    // All four fields change before the single build, so no mesh is made from a mixture of old and
    // new values.
    m_text = text;
    StoreFontFilePath(fontFilePath);
    m_size = size;
    m_colour = colour;
    BuildRenderable();
}

void CVectorText2D::SetSize(float size)
{
    m_size = size;
    BuildRenderable();
}

void CVectorText2D::SetFontFilePath(const wchar_t* fontFilePath)
{
    StoreFontFilePath(fontFilePath);
    BuildRenderable();
}

void CVectorText2D::SetColor(const CColor& colour)
{
    // Kept for later builds as well. The mesh itself needs new colours alone, one per vertex, so
    // nothing is tessellated again.
    m_colour = colour;
    if (CPrimitiveRenderable* renderable = GetPrimitiveRenderable())
        renderable->SetColorArray(std::vector<CColor>(renderable->GetVertexCount(), colour));
}

void CVectorText2D::BuildRenderable()
{
    CPrimitiveRenderable* renderable = GetPrimitiveRenderable();
    if (!renderable)
        return;
    if (m_text.empty()) {
        // Nothing to show: the previous content must not stay on screen.
        renderable->SetVertexArray(nullptr, 0, false);
        DirtyBoundingBox();
        return;
    }
    GText text(GetFontFilePath(), {}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, m_size, m_text.c_str());
    std::vector<CVec3<float>> vertices;
    std::vector<unsigned int> indices;
    EnPrimitiveType primitiveType = OT_TRIANGLE_LIST;
    // The result goes into local arrays first. On failure the renderable and the local box are
    // still untouched, so the previous text stays on screen.
    if (text.TessellateText(vertices, indices, primitiveType) != GText::STATUS_OK) {
        CSingleton<CLogManager>::GetInstance().Log(L"Text tessellation failed, because of corrupt font!", LL_REPORT);
        return;
    }
    renderable->SetVertexArray(vertices, true);
    renderable->SetIndexArray(indices, true);
    renderable->SetColorArray(std::vector<CColor>(vertices.size(), m_colour));
    renderable->SetPrimitiveType(primitiveType);
    ApplyStandardShader(renderable->GetStateSet());
    // Must be set before SetAlignment, which works out its shift from this box. The new vertices
    // lie where the tessellation put them, so the alignment has to be applied afresh after each
    // build.
    m_localBox = text.BoundingBox3f();
    SetAlignment(m_alignment);
}

void CVectorText2D::SetAlignment(EnAlignmentScheme alignment)
{
    if (!m_localBox.IsValid())
        ComputeLocalBoundingBox();
    if (!m_localBox.IsValid())
        return;
    m_alignment = alignment;
    const CAlignment& place = AlignmentOf(alignment);
    const CVec3<float> size = m_localBox.GetSize();
    // The shift is measured from the present minimum corner, so repeating a scheme moves nothing.
    // With a minimum of (2, -3), a size of 80 by 20 and entry 1, it is (-40 - 2, 0 + 3) = (-42,
    // 3), which puts the corner at (-40, 0).
    const CVec3<float> shift(place.boxX * size.x - m_localBox.Min.x, place.boxY * size.y - m_localBox.Min.y, 0.0f);
    CPrimitiveRenderable* renderable = GetPrimitiveRenderable();
    if (!renderable || (shift.x == 0.0f && shift.y == 0.0f))
        return;
    std::vector<CVec3<float>> positions;
    renderable->GetVertexArray(positions);
    // The box is rebuilt from the moved vertices, so it and the mesh agree for picking and
    // culling.
    m_localBox.Reset();
    for (CVec3<float>& position : positions) {
        position += shift;
        m_localBox.Merge(position);
    }
    // The scene box of a 2D figure is its anchor point: only the local box moved.
    renderable->SetVertexArray(positions, false);
    m_boxDirty = true;
}

CVec3<float> CVectorText2D::GetOverturnInPlaceTranslation() const
{
    const CAlignment& place = AlignmentOf(m_alignment);
    // Uses the box without storing it, since this runs in the middle of a placement. With 80 by 20
    // and entry 8 the shift is (80, 20): the box from (-80, -20) to the anchor moves to the far
    // side, and the half turn returns it.
    const CVec3<float> size = CurrentLocalBox().GetSize();
    return {place.overturnX * size.x, place.overturnY * size.y, 0.0f};
}

} // namespace kbe
