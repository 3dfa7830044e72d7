/*
 * Lays out a wide string as glyph geometry or textured quads and places it in the world.
 * Characters are first looked up in the font list, and the records are cached until the content or
 * the engine's fonts change. The layout then walks content and cache side by side, moves a pen,
 * and copies each glyph scaled, slanted and offset while measuring a local box. That box gives the
 * anchor offset, so it must be complete before the last step, which moves the new vertices into
 * the world and rebuilds the box there. Textured text skips the cache and asks the fonts for atlas
 * rectangles directly.
 */
#include <Brannick/GFontEngine.h>
#include <Brannick/GText.h>
#include <Brannick/GTexture.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kbe {

namespace {

constexpr float c_quarterTurn = 1.5707964f;
constexpr double c_degreesToRadians = 0.017453292519943295;
// The size the atlas is asked for; no font kind reads it.
constexpr float c_atlasGlyphSize = 50.0f;
// Below this a texture rectangle counts as having no height.
constexpr float c_minTexHeight = 1e-6f;

// Works on a copy, so the stored direction and normal keep the length they were given.
CVec3<float> Unit(CVec3<float> v)
{
    v.Normalize();
    return v;
}

// One NaN or infinite element would spread to every vertex it is multiplied with, so
// GetLocalToWorldTransform checks the user's matrix and its own result with this.
bool IsFinite(const CMatrix4<float>& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

// Triangles need both a TrueType font and the triangle setting; any other pairing is drawn as line
// pairs.
EnPrimitiveType GlyphKind(const GFontBase& font, EnTextPrimitiveType type)
{
    return font.FontType() == GFontBase::FONT_TYPE_TRUETYPE && type == TEXT_PRIMITIVE_TRIANGLES ? OT_TRIANGLE_LIST
                                                                                                : OT_LINE_LIST;
}

} // namespace

GText::GText() = default;

// The content must point to a terminated string. A font path that yields no font leaves the list
// empty, and EnsureFont then tries the null path on first use.
GText::GText(const wchar_t* fontPath, const CVec3<float>& position, const CVec3<float>& direction,
             const CVec3<float>& normal, float charSize, const wchar_t* content)
    : m_position(position), m_direction(direction), m_normal(normal), m_charSize(charSize)
{
    AddFont(fontPath, "chs");
    m_content = content;
    m_contentChanged = true;
}

void GText::SetContent(const std::wstring& content)
{
    if (&content != &m_content)
        m_content = content;
    // Set even for the text's own string or an equal one, so a call also serves to force a new
    // glyph lookup.
    m_contentChanged = true;
}

// Zero, negative and NaN widths fail the comparison and leave the earlier width in force.
void GText::SetInputBoxWidth(float width)
{
    if (width > 0.0f)
        m_inputBoxWidth = width;
}

void GText::AddFont(const wchar_t* fontPath, const std::string& codePage)
{
    // Stale pointers have to be replaced first, or the duplicate test below would compare the new
    // font with fonts that no longer exist.
    RefreshFonts();
    GFontBase* font = GFontEngine::GetInstance()->GetFont(fontPath);
    if (!font || std::find(m_fonts.begin(), m_fonts.end(), font) != m_fonts.end())
        return;
    // The three lists run in parallel: entry i of each describes the same font, so they must grow
    // and shrink together.
    m_fonts.push_back(font);
    m_codePages.push_back(codePage);
    // A null path is stored as an empty string, which RefreshFonts turns back into null when it
    // requests the font again.
    m_fontPaths.emplace_back(fontPath ? fontPath : L"");
}

// Acts on the shared engine, not just on this text. The lists here are left as they are until
// RefreshFonts sees another generation number.
void GText::ClearFonts()
{
    GFontEngine::GetInstance()->DeleteAllFonts();
}

void GText::ClearFontsExceptDefault()
{
    GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
}

// Compares the engine's generation with the one last seen and, if they differ, requests each font
// again by its stored path. Methods that use the font list call this before touching a font
// pointer.
void GText::RefreshFonts()
{
    const std::uint64_t generation = GFontEngine::GetInstance()->Generation();
    if (generation == m_fontGeneration)
        return;
    // Stored before the loop below, because AddFont calls back into this method and has to find
    // the generation up to date for the recursion to end.
    m_fontGeneration = generation;
    if (m_fonts.empty())
        return;
    // Every font pointer and glyph record of the list is gone with the fonts.
    std::vector<std::wstring> paths;
    std::vector<std::string> codePages;
    // The lists are moved out because AddFont fills the members anew. A font that can't be loaded
    // again drops out together with its path and code page, which keeps the lists parallel.
    paths.swap(m_fontPaths);
    codePages.swap(m_codePages);
    m_fonts.clear();
    m_glyphs.clear();
    m_fontIndices.clear();
    m_contentChanged = true;
    for (std::size_t i = 0; i < paths.size(); ++i)
        AddFont(paths[i].empty() ? nullptr : paths[i].c_str(), codePages[i]);
}

GFontBase* GText::EnsureFont()
{
    RefreshFonts();
    if (m_fonts.empty())
        AddFont(nullptr, "chs");
    return m_fonts.empty() ? nullptr : m_fonts.front();
}

// Tries the fonts in list order and takes the first that has the character, so earlier fonts take
// precedence. On failure the index is -1, which must not be used to reach into the font list.
const wcharFontInfo* GText::LookUp(wchar_t character, std::int32_t& fontIndex)
{
    for (std::size_t i = 0; i < m_fonts.size(); ++i) {
        // Set before each request because a font keeps its last settings: SingleArrayRecord, for
        // one, leaves it switched to lines.
        m_fonts[i]->SetBoldEnable(m_bold);
        m_fonts[i]->SetTextPrimitiveType(m_primitiveType);
        if (const wcharFontInfo* record = m_fonts[i]->GenerateGeometries(character)) {
            fontIndex = std::int32_t(i);
            return record;
        }
    }
    fontIndex = -1;
    return nullptr;
}

// Fills the glyph cache, line count and widest line for the current content. Empty content and a
// missing font return early with the changed flag still set, so the next call tries again.
GText::Status GText::GenerateTextCeometriesInfo()
{
    // Must precede the flag test, since a refresh empties the glyph cache and raises the flag
    // itself.
    RefreshFonts();
    if (!m_contentChanged)
        return STATUS_OK;
    if (m_content.empty())
        return STATUS_EMPTY_CONTENT;
    m_lineCount = 1;
    m_maxLineWidth = 0.0f;
    float running = 0.0f;
    if (!EnsureFont())
        return STATUS_NO_FONT;
    if (m_codePages.size() == m_fonts.size())
        for (std::size_t i = 0; i < m_fonts.size(); ++i)
            m_fonts[i]->SetLocale(m_codePages[i]);
    m_glyphs.clear();
    m_fontIndices.clear();
    for (const wchar_t c : m_content) {
        // Line breaks get no entry in the glyph list, so a glyph's index falls behind its
        // character's index by the number of breaks before it.
        if (IsNewlineChar(c)) {
            ++m_lineCount;
            m_maxLineWidth = std::max(m_maxLineWidth, running);
            running = 0.0f;
            continue;
        }
        std::int32_t fontIndex = -1;
        const wcharFontInfo* record = LookUp(c, fontIndex);
        if (!record && m_questionMark)
            record = LookUp(L'?', fontIndex);
        // A character without a record is stored as null with index -1, which keeps one entry for
        // each character that is not a line break. The layout loops rely on that count.
        m_glyphs.push_back(record);
        m_fontIndices.push_back(fontIndex);
        // Advances are in font units. With a character size of 2, an advance of 30 and a font size
        // of 50 the glyph adds 2 * 30 / 50 = 1.2. A missing glyph takes a full character size.
        running +=
            record ? m_charSize * record->advance / m_fonts[std::size_t(fontIndex)]->GetDefaultFontSize() : m_charSize;
    }
    m_maxLineWidth = std::max(m_maxLineWidth, running);
    m_contentChanged = false;
    return STATUS_OK;
}

// Searches the system folder before the default one and stops at the first file with the
// character. The text's own font list plays no part and is not changed.
const wcharFontInfo* GText::SearchWCharInFontFiles(wchar_t character, const std::wstring& /*text*/)
{
    GFontEngine* engine = GFontEngine::GetInstance();
    for (const std::wstring& folder : {engine->SystemFontFolder(), engine->DefaultFontFolder()})
        for (const std::wstring& path : GFontEngine::FontFiles(folder, false))
            if (const wcharFontInfo* record = engine->SearchWCharInFontFiles(character, path))
                return record;
    return nullptr;
}

// Measures a glyph for wrapping and alignment before it is placed. It sets the sizing mode before
// reading the font size, as PlaceGlyph does, so both give the same advance for the same record.
float GText::GlyphAdvance(std::size_t glyph)
{
    const wcharFontInfo* record = m_glyphs[glyph];
    if (!record)
        return m_charSize;
    GFontBase* font = m_fonts[std::size_t(m_fontIndices[glyph])];
    font->UseAutoCADSize(m_cadSizing);
    return m_charSize / font->GetDefaultFontSize() * record->advance;
}

// Appends one glyph to the arrays, widens the box and returns the advance for the caller's pen.
// Points are slanted and turned in font units first, then scaled and moved to the pen, so the pen
// position is not affected by either.
float GText::PlaceGlyph(const wcharFontInfo& record, GFontBase& font, wchar_t character, float penX, float penY,
                        std::vector<CVec3<float>>& vertices, std::vector<unsigned int>& indices, CBox3<float>& box)
{
    font.UseAutoCADSize(m_cadSizing);
    const float fontSize = font.GetDefaultFontSize();
    const float scale = m_charSize / fontSize;
    // A glyph without vertices, such as a space, is measured as a cell of its advance by the font
    // size, so it still counts in the box used for alignment.
    CVec2<float> low(0.0f, 0.0f), high(record.advance, fontSize);
    if (!record.vertices.empty()) {
        low = high = record.vertices.front();
        for (const CVec2<float>& v : record.vertices) {
            low = {std::min(low.x, v.x), std::min(low.y, v.y)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y)};
        }
    }
    // In vertical layout, characters up to 127 stay upright. The others turn about the middle of
    // their own bounds, so they stay in their place on the line.
    const bool turned = m_verticalLayout && character > 127;
    const CMatrix4<float> turn = turned
        ? CMatrix4<float>::MakeRotationAboutAxis(
              c_quarterTurn, CVec3<float>((low.x + high.x) / 2, (low.y + high.y) / 2, 0), CVec3<float>(0, 0, 1))
        : CMatrix4<float>();
    // The slant shifts x in proportion to height: at 30 degrees the sine is 0.5, so a point 10
    // units up moves 5 units sideways, while points at height 0 stay put.
    const float slope = float(std::sin(double(m_slopeAngle) * c_degreesToRadians));
    const auto place = [&](const CVec2<float>& v) {
        CVec3<float> p(v.x, v.y, 0.0f);
        if (m_slopeAngle != 0)
            p.x += p.y * slope;
        if (turned)
            p = turn.TransformPoint(p);
        return CVec3<float>(scale * p.x + penX, scale * p.y + penY, scale * p.z);
    };

    // A record's indices count from its own first vertex. With 12 vertices already in the array,
    // its index 3 becomes 15, so the count must be taken before the loop below appends.
    const auto base = unsigned(vertices.size());
    for (const CVec2<float>& v : record.vertices) {
        const CVec3<float> p = place(v);
        vertices.push_back(p);
        // The slant can push points past the two corners merged below. It acts along x, or along y
        // once the glyph is turned, so that axis is measured vertex by vertex. The zeros also keep
        // the other axis's origin in the box.
        box.Merge(turned ? CVec3<float>(0, p.y, 0) : CVec3<float>(p.x, 0, 0));
    }
    for (const unsigned int index : record.indices)
        indices.push_back(index + base);
    // Shape-font strokes come as vertex pairs without indices: index them, so that an index
    // array shared with indexed glyphs draws them too.
    if (record.indices.empty())
        for (unsigned int i = 0; i + 1 < record.vertices.size(); i += 2) {
            // Five vertices would give the pairs 0-1 and 2-3; an unpaired last one gets no index.
            indices.push_back(base + i);
            indices.push_back(base + i + 1);
        }
    for (const CVec2<float>& corner : {low, high}) {
        const CVec3<float> p = place(corner);
        box.Merge(CVec3<float>(p.x, p.y, 0));
    }
    return scale * record.advance;
}

// Walks the content with one pen, calling place for each glyph that has a record and moving on by
// the advance it returns. Missing glyphs are skipped by a character size without a call, so place
// may use the record and font index unchecked.
template <class TPlace>
void GText::WalkLines(TPlace&& place)
{
    float penX = 0.0f, penY = 0.0f;
    std::uint32_t line = 0;
    std::size_t glyph = 0;
    for (std::size_t i = 0; i < m_content.size() && glyph < m_glyphs.size(); ++i) {
        const wchar_t c = m_content[i];
        if (IsNewlineChar(c)) {
            penX = 0.0f;
            ++line;
            // Computed from the line number instead of by repeated subtraction, so rounding
            // doesn't build up over many lines.
            penY = -(float(line) * LineHeight());
            continue;
        }
        penX += m_glyphs[glyph] ? place(glyph, c, penX, penY) : m_charSize;
        ++glyph;
    }
}

// Tells whether the found glyphs need both triangles and lines, which one index array can't hold.
// Missing glyphs have no font and don't count.
bool GText::MixesPrimitiveKinds() const
{
    bool triangles = false, lines = false;
    for (std::size_t i = 0; i < m_glyphs.size(); ++i)
        if (m_glyphs[i])
            (GlyphKind(*m_fonts[std::size_t(m_fontIndices[i])], m_primitiveType) == OT_TRIANGLE_LIST ? triangles
                                                                                                     : lines) = true;
    return triangles && lines;
}

// Picks the record to draw when all glyphs share one array. If the text mixes kinds, a triangle
// glyph is requested again as an outline, so that everything can be drawn as lines. The glyph must
// have been found, as its font index is used directly.
const wcharFontInfo* GText::SingleArrayRecord(std::size_t glyph, wchar_t character, bool outlines,
                                              EnPrimitiveType& primitiveType)
{
    GFontBase& font = *m_fonts[std::size_t(m_fontIndices[glyph])];
    primitiveType = GlyphKind(font, m_primitiveType);
    if (!outlines || primitiveType != OT_TRIANGLE_LIST)
        return m_glyphs[glyph];
    primitiveType = OT_LINE_LIST;
    font.SetBoldEnable(m_bold);
    font.SetTextPrimitiveType(TEXT_PRIMITIVE_LINES);
    const wcharFontInfo* outline = font.GenerateGeometries(character);
    if (!outline)
        outline = font.GenerateGeometries(L'?'); // it stood in for the character
    return outline ? outline : m_glyphs[glyph];
}

// Appends to the arrays and leaves the unaligned local box in m_boundingBox. If no glyph is drawn,
// primitiveType keeps the caller's value.
GText::Status GText::GeneratePrimitivesFromGeometries(std::vector<CVec3<float>>& vertices,
                                                      std::vector<unsigned int>& indices,
                                                      EnPrimitiveType& primitiveType)
{
    if (m_fonts.empty())
        return STATUS_NO_FONT;
    const bool outlines = MixesPrimitiveKinds();
    CBox3<float> box;
    WalkLines([&](std::size_t glyph, wchar_t c, float penX, float penY) {
        const wcharFontInfo* record = SingleArrayRecord(glyph, c, outlines, primitiveType);
        return PlaceGlyph(*record, *m_fonts[std::size_t(m_fontIndices[glyph])], c, penX, penY, vertices, indices, box);
    });
    m_boundingBox = box;
    return STATUS_OK;
}

GText::Status GText::TessellateText(std::vector<CVec3<float>>& vertices, std::vector<unsigned int>& indices,
                                    EnPrimitiveType& primitiveType)
{
    const Status status = GenerateTextCeometriesInfo();
    if (status == STATUS_EMPTY_CONTENT)
        m_boundingBox = CBox3<float>();
    if (status != STATUS_OK)
        return status;
    // The arrays may already hold other text. Remembering where this one starts keeps the earlier
    // vertices from being moved a second time.
    const std::uint64_t first = vertices.size();
    if (const Status layout = GeneratePrimitivesFromGeometries(vertices, indices, primitiveType))
        return layout;
    AlignAnchorAndToWorld(vertices, GetAlignOffset(m_boundingBox), first);
    return STATUS_OK;
}

// Keeps triangles and lines in separate arrays, so filled glyphs stay filled in mixed text. Unlike
// the single-array form it empties the outputs first, even when it then fails.
GText::Status GText::TessellateText(std::vector<std::vector<CVec3<float>>>& vertexArrays,
                                    std::vector<std::vector<unsigned int>>& indexArrays,
                                    std::vector<EnPrimitiveType>& primitiveTypes)
{
    vertexArrays.clear();
    indexArrays.clear();
    primitiveTypes.clear();
    const Status status = GenerateTextCeometriesInfo();
    if (status == STATUS_EMPTY_CONTENT)
        m_boundingBox = CBox3<float>();
    if (status != STATUS_OK)
        return status;
    CBox3<float> box;
    WalkLines([&](std::size_t glyph, wchar_t c, float penX, float penY) {
        GFontBase& font = *m_fonts[std::size_t(m_fontIndices[glyph])];
        const EnPrimitiveType kind = GlyphKind(font, m_primitiveType);
        auto group =
            std::size_t(std::find(primitiveTypes.begin(), primitiveTypes.end(), kind) - primitiveTypes.begin());
        // A group is opened when its kind first appears, so the three outputs stay parallel. The
        // indices in a group refer to that group's own vertices.
        if (group == primitiveTypes.size()) {
            primitiveTypes.push_back(kind);
            vertexArrays.emplace_back();
            indexArrays.emplace_back();
        }
        return PlaceGlyph(*m_glyphs[glyph], font, c, penX, penY, vertexArrays[group], indexArrays[group], box);
    });
    m_boundingBox = box;
    AlignAnchorAndToWorld(vertexArrays, GetAlignOffset(m_boundingBox), 0);
    return STATUS_OK;
}

// Lays the text out in a box of the set input width, with wrapping or squeezing and alignment per
// line. With a font loaded, empty content counts as success and adds no vertices.
GText::Status GText::TypesetTextInRectangle(std::vector<CVec3<float>>& vertices, std::vector<unsigned int>& indices,
                                            EnPrimitiveType& primitiveType)
{
    const std::uint64_t first = vertices.size();
    const Status status = GenerateTextCeometriesInfo();
    if (m_fonts.empty())
        return STATUS_NO_FONT;
    m_boundingBox = CBox3<float>();
    // The glyph list of an earlier content is no longer the text's.
    if (status != STATUS_OK)
        return STATUS_OK;

    GFontBase& firstFont = *m_fonts.front();
    if (firstFont.FontType() == GFontBase::FONT_TYPE_TRUETYPE) {
        if (m_primitiveType == TEXT_PRIMITIVE_TRIANGLES)
            primitiveType = OT_TRIANGLE_LIST;
        else if (m_primitiveType == TEXT_PRIMITIVE_LINES)
            primitiveType = OT_LINE_LIST;
    } else if (firstFont.FontType() != GFontBase::FONT_TYPE_UNSET) {
        primitiveType = OT_LINE_LIST;
    }
    const bool outlines = MixesPrimitiveKinds();
    if (outlines)
        primitiveType = OT_LINE_LIST;

    const float lineHeight =
        m_lineHeight > 0.0f ? m_lineHeight : (m_cadSizing ? firstFont.GetCADSizeRatio() * m_charSize : m_charSize);
    const float boxWidth = m_inputBoxWidth;
    CBox3<float> box;
    // Grows downwards here and is negated when a glyph is placed.
    float penY = 0.0f;

    // One run of glyphs between line breaks, broken into as many lines as wrapping makes.
    const auto layRun = [&](std::size_t begin, std::size_t end, std::size_t breaksBefore) {
        std::size_t i = begin;
        while (i < end) {
            float width = 0.0f;
            std::size_t j = i;
            for (; j < end; ++j) {
                const float advance = GlyphAdvance(j);
                // With a box 10 wide and advances of 4, two glyphs fill 8 and the third would
                // reach 12, so it starts the next line. Lines break between any two glyphs, not at
                // words, and a missing glyph doesn't start a new line.
                if (m_horizontalLayout == HL_WRAP && m_glyphs[j] && width + advance > boxWidth) {
                    if (j == i) {
                        width += advance; // a glyph wider than the box stays alone
                        // Taking at least one glyph per line is what ends the outer loop;
                        // otherwise i would stay where it is.
                        ++j;
                    }
                    break;
                }
                width += advance;
            }
            const auto count = float(j - i);
            float startX = 0.0f, gap = 0.0f, squeeze = 0.0f;
            switch (m_contentAlignment) {
            case CHA_CENTER:
                startX = (boxWidth - width) / 2;
                break;
            case CHA_RIGHT:
                startX = boxWidth - width;
                break;
            case CHA_SPREAD:
                // The spare width is shared among the gaps between glyphs: three glyphs of 2 in a
                // box of 10 leave 4, so each of the two gaps is 2 and the last glyph ends at the
                // right edge. A single glyph has no gap and is centred.
                if (width < boxWidth && count > 1)
                    gap = (boxWidth - width) / (count - 1);
                else
                    startX = (boxWidth - width) / 2;
                break;
            default:
                break;
            }
            // Centre and right alignment give a negative start for a line that is too wide, so it
            // is put back to the left edge. Three found glyphs 12 wide in a box of 10 then each
            // move the pen 1 less, and overlap slightly if need be.
            if (m_horizontalLayout == HL_SQUEEZE && width > boxWidth) {
                startX = 0.0f;
                if (count > 1)
                    squeeze = -(width - boxWidth) / (count - 1);
            }
            float penX = startX;
            for (std::size_t k = i; k < j; ++k) {
                if (m_glyphs[k]) {
                    // The glyph list has no entries for breaks, so their number is added back. In
                    // "ab", break, "cd" the glyph c has index 2, and one break before it gives
                    // character 3.
                    const wchar_t c = m_content[k + breaksBefore];
                    EnPrimitiveType kind = OT_LINE_LIST;
                    const wcharFontInfo* record = SingleArrayRecord(k, c, outlines, kind);
                    penX += PlaceGlyph(*record, *m_fonts[std::size_t(m_fontIndices[k])], c, penX, -penY, vertices,
                                       indices, box) +
                        squeeze;
                } else {
                    penX += m_charSize;
                }
                penX += gap;
            }
            i = j;
            // Added between wrapped lines; the step after the last one comes from the line break
            // in the loop below. An empty run lays nothing but still gets its line of height.
            if (i < end)
                penY += lineHeight;
        }
    };

    std::size_t glyph = 0, runBegin = 0, breaks = 0, runBreaks = 0;
    for (const wchar_t c : m_content) {
        if (!IsNewlineChar(c)) {
            ++glyph;
            continue;
        }
        layRun(runBegin, std::min(glyph, m_glyphs.size()), runBreaks);
        penY += lineHeight;
        runBegin = glyph;
        runBreaks = ++breaks;
    }
    layRun(runBegin, std::min(glyph, m_glyphs.size()), runBreaks);

    CVec3<float> offset(0.0f, 0.0f, 0.0f);
    if (m_anchorAlignment >= AA_BOTTOM_LEFT && m_anchorAlignment <= AA_TOP_RIGHT) {
        // The anchor's value is read as row * 3 + column, counted from the bottom left: 5 gives
        // column 2 and row 1, the middle of the right side. Horizontally the anchor refers to the
        // input box, vertically to the measured text.
        const int column = m_anchorAlignment % 3, row = m_anchorAlignment / 3;
        offset.x = column == 0 ? 0.0f : (column == 1 ? -boxWidth / 2 : -boxWidth);
        if (box.IsValid())
            offset.y = row == 0 ? -box.Min.y : (row == 1 ? -(box.Min.y + box.Max.y) / 2 : -box.Max.y);
    }
    AlignAnchorAndToWorld(vertices, offset, first);
    return STATUS_OK;
}

// Builds six vertices per character, without indices, and one array for each atlas page. Results
// are appended, and the three lists must have equal length on entry because one index serves them
// all.
bool GText::TessellateTexText(std::vector<std::vector<CVec3<float>>>& positions,
                              std::vector<std::vector<CVec2<float>>>& texCoords,
                              std::vector<CRefPtr<CTexture>>& pageTextures)
{
    if (!EnsureFont())
        return false;
    const std::size_t firstArray = positions.size();
    float penX = 0.0f, penY = 0.0f;
    float width = m_charSize;
    CBox3<float> box;
    for (const wchar_t c : m_content) {
        // A tab (9) starts a new line here, just as a line break does.
        if (c == 9 || IsNewlineChar(c)) {
            penX = 0.0f;
            penY -= LineHeight();
            continue;
        }
        CVec4<float> rect;
        CRefPtr<CTexture> page;
        bool found = false;
        for (GFontBase* font : m_fonts) {
            CRefPtr<CTexture> texture;
            if (font->GetGlyphTexCoords(rect, texture, c, c_atlasGlyphSize)) {
                page = texture;
                found = true;
                break;
            }
        }
        if (!found) {
            penX += m_charSize * m_fonts.front()->GetUndefinedCharacterAspect();
            continue;
        }
        // The search begins at this call's first array, so a page used by an earlier call gets a
        // new array and the older quads are not moved again.
        auto index =
            std::size_t(std::find(pageTextures.begin() + std::ptrdiff_t(firstArray), pageTextures.end(), page) -
                        pageTextures.begin());
        if (index == pageTextures.size()) {
            pageTextures.push_back(page);
            positions.emplace_back();
            texCoords.emplace_back();
        }
        // A rectangle without height keeps the width of the quad before it.
        if (rect.w - rect.y > c_minTexHeight)
            width = (rect.z - rect.x) * m_charSize / (rect.w - rect.y);
        // The pen marks the quad's top left corner, so the first line hangs below y = 0.
        const float x0 = penX, x1 = penX + width, top = penY, bottom = penY - m_charSize;
        for (const CVec3<float>& p :
             {CVec3<float>(x0, top, 0), CVec3<float>(x0, bottom, 0), CVec3<float>(x1, bottom, 0),
              CVec3<float>(x1, bottom, 0), CVec3<float>(x1, top, 0), CVec3<float>(x0, top, 0)}) {
            positions[index].push_back(p);
            box.Merge(p);
        }
        // Must list the corners in the same order as the positions above; rect.w belongs to the
        // top edge and rect.y to the bottom.
        for (const CVec2<float>& t :
             {CVec2<float>(rect.x, rect.w), CVec2<float>(rect.x, rect.y), CVec2<float>(rect.z, rect.y),
              CVec2<float>(rect.z, rect.y), CVec2<float>(rect.z, rect.w), CVec2<float>(rect.x, rect.w)})
            texCoords[index].push_back(t);
        penX = x1;
    }
    m_boundingBox = box;
    AlignAnchorAndToWorld(positions, GetAlignOffset(m_boundingBox), firstArray);
    return true;
}

// Returns the move that brings the anchor point of the box to the origin. A box from 2 to 10 with
// a middle column gives -6. An empty box or an anchor outside the nine gives no move.
CVec3<float> GText::GetAlignOffset(CBox3<float>& box)
{
    if (!box.IsValid() || m_anchorAlignment < AA_BOTTOM_LEFT || m_anchorAlignment > AA_TOP_RIGHT)
        return CVec3<float>(0.0f, 0.0f, 0.0f);
    const int column = m_anchorAlignment % 3, row = m_anchorAlignment / 3;
    const auto pick = [](int which, float low, float high) {
        // Summed in double, so two large floats can't overflow before they are halved.
        return which == 0 ? low : (which == 1 ? float((double(low) + double(high)) / 2.0) : high);
    };
    return CVec3<float>(-pick(column, box.Min.x, box.Max.x), -pick(row, box.Min.y, box.Max.y), 0.0f);
}

// Works from a given size instead of a measured box, for text that hangs down from y = 0. A bottom
// anchor lifts it by its full height; the middle anchor with width 40 and height 10 gives (-20,
// 5).
CVec3<float> GText::ComputeAnchorOffset(float height, float width)
{
    if (m_anchorAlignment < AA_BOTTOM_LEFT || m_anchorAlignment > AA_TOP_RIGHT)
        return CVec3<float>(0.0f, 0.0f, 0.0f);
    const int column = m_anchorAlignment % 3, row = m_anchorAlignment / 3;
    const float x = column == 0 ? 0.0f : (column == 1 ? -width / 2 : -width);
    const float y = row == 0 ? height : (row == 1 ? height / 2 : 0.0f);
    return CVec3<float>(x, y, 0.0f);
}

// Builds the frame for row vectors: the first three rows are where the text's axes point and the
// last is the position. The width factor stretches along the reading direction alone.
CMatrix4<float> GText::GetLocalToWorldTransform()
{
    const CVec3<float> d = Unit(m_direction), n = Unit(m_normal);
    // Crossing twice makes the axes perpendicular even if the direction leans out of the plane.
    // Direction (1,0,0) and normal (0,0,1) give up (0,1,0) and right (1,0,0).
    const CVec3<float> u = Unit(Cross(n, d)), r = Unit(Cross(u, n));
    CMatrix4<float> m;
    const CVec3<float> rows[4] = {r * m_widthFactor, u, n, m_position};
    for (int i = 0; i < 4; ++i) {
        m(i, 0) = rows[i].x;
        m(i, 1) = rows[i].y;
        m(i, 2) = rows[i].z;
        m(i, 3) = i == 3 ? 1.0f : 0.0f;
    }
    // The user's transform acts after the text's own placement. One that isn't finite is left out,
    // and the placement still holds.
    if (IsFinite(m_transform))
        m = m * m_transform;
    // Falls back to identity, which drops the position and the user's transform as well.
    if (!IsFinite(m))
        m = CMatrix4<float>();
    return m;
}

// Moves the vertices from firstVertex on and rebuilds the box from them. Glyphs without vertices
// shaped the local box but don't appear in this one.
void GText::AlignAnchorAndToWorld(std::vector<CVec3<float>>& vertices, const CVec3<float>& offset,
                                  std::uint64_t firstVertex)
{
    const CMatrix4<float> m = GetLocalToWorldTransform();
    m_boundingBox = CBox3<float>();
    // An identity matrix leaves just the offset to add.
    if (m == CMatrix4<float>()) {
        for (std::size_t i = std::size_t(firstVertex); i < vertices.size(); ++i)
            m_boundingBox.Merge(vertices[i] += offset);
        return;
    }
    MapToWorld(m, offset, vertices.data() + firstVertex, vertices.data() + vertices.size());
}

void GText::AlignAnchorAndToWorld(std::vector<std::vector<CVec3<float>>>& vertexArrays, const CVec3<float>& offset,
                                  std::uint64_t firstArray)
{
    const CMatrix4<float> m = GetLocalToWorldTransform();
    // Reset once for all arrays, since MapToWorld merges into the box without clearing it.
    m_boundingBox = CBox3<float>();
    for (std::size_t a = std::size_t(firstArray); a < vertexArrays.size(); ++a)
        MapToWorld(m, offset, vertexArrays[a].data(), vertexArrays[a].data() + vertexArrays[a].size());
}

void GText::MapToWorld(const CMatrix4<float>& m, const CVec3<float>& offset, CVec3<float>* begin, CVec3<float>* end)
{
    // Without a projective part w is exactly 1 for finite points: the division changes nothing.
    const bool affine = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
    for (CVec3<float>* v = begin; v != end; ++v) {
        // The offset is in text units, so it must be added before the matrix scales and turns the
        // point.
        const CVec3<float> p = *v + offset;
        *v = affine
            ? CVec3<float>(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                           p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14])
            : m.TransformPoint(p);
        m_boundingBox.Merge(*v);
    }
}

} // namespace kbe
