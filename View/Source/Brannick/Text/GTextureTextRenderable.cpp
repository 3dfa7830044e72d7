/*
 * Lays out the characters of a text that lie on one font page as textured quads in space. The
 * constructor does all the work through LayOut, which first measures advances and line widths and
 * then emits six vertices per character. Renderables for the other pages of the same text run the
 * same layout, and the pen also moves over characters they do not draw, so their quads fit
 * together. Ratios and texture rectangles come from CTextGeometryManager.
 */
#include <Brannick/GTextureTextRenderable.h>

#include <Brannick/GFontBase.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GTextGeometryManager.h>

#include <vector>

namespace kbe {

namespace {

constexpr float c_shortest = 1.1920929e-7f;

} // namespace

// The size is in character units, widest run by number of lines, and is scaled by the character
// size in LayOut. The normal is stored as given, because LayOut normalises the up axis derived
// from it.
CTextureTextRenderable::CTextureTextRenderable(const std::wstring& fontPath, const std::wstring& content,
                                               float charSize, CTexture* page, const CVec3<float>& position,
                                               const CVec2<float>& size, EnAnchorAlignment alignment,
                                               const CVec3<float>& direction, const CVec3<float>& normal)
    : CPrimitiveRenderable(false), m_content(content), m_fontPath(fontPath), m_page(page), m_charSize(charSize),
      m_position(position), m_direction(direction.Normalized(c_shortest)), m_normal(normal), m_size(size),
      m_alignment(alignment)
{
    SetPrimitiveType(OT_TRIANGLE_LIST);
    LayOut();
}

// Adds just the part of the object beyond the base class, so the base is not counted twice, and
// the strings by allocated capacity rather than length.
std::uint64_t CTextureTextRenderable::GetManageredMemBytes() const
{
    return CPrimitiveRenderable::GetManageredMemBytes() + sizeof(*this) - sizeof(CPrimitiveRenderable) +
        (m_content.capacity() + m_fontPath.capacity()) * sizeof(wchar_t);
}

// Width of a character per unit of character size. Without a cached record the font's aspect for
// undefined characters is used, and 1 if there is no font. Measuring and layout both call this, so
// their widths agree.
float CTextureTextRenderable::CharacterRatio(wchar_t character, const std::wstring& fontPath)
{
    if (const CTextGeometryManager::GeomData* record =
            CTextGeometryManager::GetInstance().GetOrCreateTextGeometry(character, fontPath))
        return record->ratio;
    const GFontBase* font = GFontEngine::GetInstance()->GetFont(fontPath.c_str());
    return font ? font->GetUndefinedCharacterAspect() : 1.0f;
}

// Works in character units and relies on the enum running in rows of three from the bottom left.
// The first line spans y from 0 to 1, hence the -1 terms. Alignment 4 with width 5 and two lines
// has column 1 and row 1 and gives (-2.5, 0), which centres the block on the position. A value out
// of range leaves the offset untouched.
void CTextureTextRenderable::GetAlignOffset(CVec2<float>& offset) const
{
    const float width = m_size.x;
    const float lines = m_size.y;
    const int alignment = m_alignment;
    if (alignment < AA_BOTTOM_LEFT || alignment > AA_TOP_RIGHT)
        return;
    const int column = alignment % 3;
    const int row = alignment / 3;
    offset.x = column == 0 ? 0.0f : column == 1 ? -width / 2.0f : -width;
    offset.y = row == 0 ? lines - 1.0f : row == 1 ? lines / 2.0f - 1.0f : -1.0f;
}

void CTextureTextRenderable::LayOut()
{
    CVec2<float> offset(0.0f, 0.0f);
    GetAlignOffset(offset);
    offset = offset * m_charSize;
    // The order of the product matters: normal (0, -1, 0) and direction (1, 0, 0) give up (0, 0,
    // 1), and swapping them would turn the text upside down.
    const CVec3<float> up = m_normal.Cross(m_direction).Normalized(c_shortest);
    const float blockWidth = m_charSize * m_size.x;
    const int column = (m_alignment >= AA_BOTTOM_LEFT && m_alignment <= AA_TOP_RIGHT) ? m_alignment % 3 : 0;

    // Each line's x offset for the horizontal alignment; only CR returns the pen.
    std::vector<float> lineOffsets;
    float lineWidth = 0.0f;
    // Shifts a finished line inside the block: for a block 10 wide and a line of 6, centring gives
    // 2 and right alignment 4.
    const auto closeLine = [&] {
        lineOffsets.push_back(column == 1       ? (blockWidth - lineWidth) / 2.0f
                                  : column == 2 ? blockWidth - lineWidth
                                                : 0.0f);
        lineWidth = 0.0f;
    };
    std::vector<float> advances(m_content.size(), 0.0f);
    for (std::size_t i = 0; i < m_content.size(); ++i) {
        const wchar_t c = m_content[i];
        if (c == 13)
            continue;
        if (c == 10) {
            closeLine();
            continue;
        }
        advances[i] = m_charSize * CharacterRatio(c, m_fontPath);
        lineWidth += advances[i];
    }
    // The last line has no LF to close it. This call also ensures at least one entry, which the
    // size() - 1 below depends on.
    closeLine();

    // Two triangles sharing the diagonal from (0, 0) to (1, 1), both counter-clockwise in the
    // direction and up axes.
    static constexpr float c_corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    std::vector<CVec3<float>> positions;
    std::vector<CVec2<float>> coordinates;
    float penX = 0.0f, penY = 0.0f;
    std::size_t line = 0;
    CTextGeometryManager& cache = CTextGeometryManager::GetInstance();
    for (std::size_t i = 0; i < m_content.size(); ++i) {
        const wchar_t c = m_content[i];
        if (c == 13) {
            penX = 0.0f;
            continue;
        }
        if (c == 10) {
            penY -= m_charSize;
            line = std::min(line + 1, lineOffsets.size() - 1);
            continue;
        }
        const float advance = advances[i];
        const CTextGeometryManager::GeomData* record = cache.GetOrCreateTextGeometry(c, m_fontPath);
        // A character on another page, or without a record, draws nothing here but still moves the
        // pen below; otherwise the pages of one text would drift apart.
        if (record && record->page == m_page && m_page) {
            for (const auto& corner : c_corners) {
                const float x = advance * corner[0] + penX + lineOffsets[line] + offset.x;
                const float y = m_charSize * corner[1] + penY + offset.y;
                positions.push_back(m_position + m_direction * x + up * y);
                coordinates.emplace_back(corner[0] == 0 ? record->minU : record->maxU,
                                         corner[1] == 0 ? record->minV : record->maxV);
            }
        }
        penX += advance;
    }
    m_quadCount = std::uint32_t(positions.size() / 6);
    if (positions.empty())
        return;
    SetVertexArray(positions, false);
    SetTextureArray(0, coordinates);
}

} // namespace kbe
