// The glyph atlas half of the FreeType font: glyph cells in luminance-alpha page textures.

#include <Brannick/GFreeTypeFont.h>
#include <Brannick/GImage.h>
#include <Brannick/GPixelFormat.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <new>

namespace kbe {

namespace {

/// The rendered glyph copy, released on every path.
struct CGlyphCopy
{
    ~CGlyphCopy()
    {
        if (glyph)
            FT_Done_Glyph(glyph);
    }
    FT_Glyph glyph = nullptr;
};

} // namespace

// Searches the page maps in order and renders the glyph on a miss. A new glyph lands on
// m_currentPage, so that is the page reported back. A glyph that fails is not remembered and is
// tried again on the next call.
bool GFreeTypeFont::FindOrPlaceGlyph(wchar_t character, std::size_t& page, CVec4<float>& texCoords)
{
    for (page = 0; page < m_pageGlyphs.size(); ++page) {
        if (const auto found = m_pageGlyphs[page].find(character); found != m_pageGlyphs[page].end()) {
            texCoords = found->second;
            return true;
        }
    }
    if (!RenderGlyphToAtlas(character))
        return false;
    page = m_currentPage;
    texCoords = m_pageGlyphs[page].at(character);
    return true;
}

bool GFreeTypeFont::GetGlyphTexCoords(CVec4<float>& texCoords, CRefPtr<CTexture>& page, wchar_t character, float)
{
    std::size_t index = 0;
    if (!FindOrPlaceGlyph(character, index, texCoords))
        return false;
    if (page != m_pageTextures[index])
        page = m_pageTextures[index];
    return true;
}

CVec4<float> GFreeTypeFont::GetGlyphTexCoords(wchar_t character, CStateSet*& stateSet)
{
    std::size_t index = 0;
    CVec4<float> texCoords(0.0f, 0.0f, 0.0f, 0.0f);
    if (!FindOrPlaceGlyph(character, index, texCoords)) {
        stateSet = nullptr;
        return CVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    }
    // The caller gets a bare pointer; the reference stays in m_pageStateSets.
    stateSet = m_pageStateSets[index].get();
    return texCoords;
}

// Makes page m_currentPage unless it exists already. The texture, glyph map and state set are
// pushed together and the failure exit comes before the first push, so one index serves all three
// vectors.
bool GFreeTypeFont::EnsureAtlasPage()
{
    if (m_pageTextures.size() > m_currentPage)
        return true;
    CTextureManager* manager = CTextureManager::GetInstance();
    CTexture* texture = manager ? manager->GetOrCreate(L"FontText" + std::to_wstring(m_currentPage) + m_fullPath,
                                                       TEX_TYPE_2D, PF_UNKNOWN, TU_MIPMAP)
                                : nullptr;
    if (!texture)
        return false;
    const CRefPtr<CTexture> page(texture);
    page->SetWidth(m_pageWidth);
    page->SetHeight(m_pageHeight);
    page->SetFormat(PF_BYTE_LA);
    {
        // Two bytes per texel, luminance and alpha. Starting from zero keeps texels that no cell
        // covers transparent under the alpha blending set below.
        const std::vector<std::uint8_t> zeros(std::size_t(m_pageWidth) * m_pageHeight * 2, 0);
        const CRefPtr<CImage> image(new CImage());
        image->SetData(zeros.data(), m_pageWidth, m_pageHeight, 1, PF_BYTE_LA, 0);
        page->InitByImage(image.get());
    }
    page->Touch();
    m_pageTextures.push_back(page);
    m_pageGlyphs.emplace_back();

    const CRefPtr<CStateSet> stateSet(new CStateSet());
    CTextureState* unit = stateSet->CreateTextureState(page.get(), 0);
    unit->SetWrap(CTextureState::WP_FIRST, CTextureState::WM_REPEAT);
    unit->SetWrap(CTextureState::WP_SECOND, CTextureState::WM_REPEAT);
    unit->SetFilter(CTextureState::FP_MIN, CTextureState::FM_LINEAR);
    unit->SetFilter(CTextureState::FP_MAG, CTextureState::FM_LINEAR);
    unit->SetEnvironmentMode(CTextureState::EM_MODULATE);
    stateSet->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    stateSet->SetLightingEnabled(false);
    m_pageStateSets.push_back(stateSet);
    return true;
}

// Renders one glyph into a cell buffer and uploads it at the cursor. Cells fill a page from left
// to right in rows of equal height, with one free pixel between neighbours in both directions. The
// cursor moves on only after the upload.
bool GFreeTypeFont::RenderGlyphToAtlas(wchar_t character)
{
    if (m_error || !m_face || FT_Get_Char_Index(m_face.get(), FT_ULong(character)) == 0 ||
        FT_Load_Char(m_face.get(), FT_ULong(character), FT_LOAD_RENDER) != 0)
        return false;
    const FT_GlyphSlot slot = m_face->glyph;
    // A glyph that starts left of its origin is drawn from column 0, since the cell has no columns
    // further left.
    const std::int32_t bx = slot->metrics.horiBearingX > 0 ? std::int32_t(slot->metrics.horiBearingX >> 6) : 0;
    const std::int32_t by = std::int32_t(slot->metrics.horiBearingY >> 6);
    const std::int32_t advance = std::int32_t(slot->advance.x >> 6);
    CGlyphCopy copy;
    if (FT_Get_Glyph(slot, &copy.glyph) != 0)
        return false;
    // The final 1 makes FreeType destroy the source glyph and put the bitmap glyph in its place,
    // so copy still owns exactly one object.
    if (copy.glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Glyph_To_Bitmap(&copy.glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
        return false;
    const FT_Bitmap& bitmap = reinterpret_cast<FT_BitmapGlyph>(copy.glyph)->bitmap;
    // Only 8-bit coverage is read; a face's own one-bit or colour strikes are not.
    if ((bitmap.rows > 0 && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) || !EnsureAtlasPage())
        return false;
    const std::int32_t bitmapWidth = std::int32_t(bitmap.width);
    const std::int32_t bitmapRows = std::int32_t(bitmap.rows);
    std::int64_t cellWidth = std::max<std::int64_t>(advance, 0);
    // The cell is as wide as the advance unless the bitmap needs more: advance 20, bearing 1 and
    // bitmap width 22 need 23 columns, which gives a cell of 24.
    if (cellWidth < std::int64_t(bitmapWidth) + bx)
        cellWidth = std::int64_t(bitmapWidth) + bx + 1;
    // A cell wider than a page would be written past it: it is clipped to the page.
    if (cellWidth > std::int64_t(m_pageWidth)) {
        CSingleton<CLogManager>::GetInstance().Log(L"The glyph of character " + std::to_wstring(unsigned(character)) +
                                                       L" is wider than a font atlas page; it is clipped to " +
                                                       std::to_wstring(m_pageWidth) + L" pixels",
                                                   LL_REPORT);
        cellWidth = m_pageWidth;
    }
    const std::uint32_t cw = std::uint32_t(cellWidth);
    const std::uint32_t cellHeight = std::uint32_t(m_cellHeight);

    if (m_cursorX + cw > m_pageWidth) {
        // The test asks whether another whole row fits, and the strict comparison leaves room for
        // the gap. With cells 60 high on a page of 256, rows start at 0, 61, 122 and 183; from
        // 183, 183 + 120 exceeds 256, so a new page begins.
        if (m_rowTopY + 2 * cellHeight < m_pageHeight) {
            m_rowTopY += cellHeight + 1;
            m_cursorX = 0;
        } else {
            ++m_currentPage;
            if (!EnsureAtlasPage()) {
                // Taking the number back keeps m_currentPage on a page that exists, so a later
                // call can try again.
                --m_currentPage;
                return false;
            }
            m_cursorX = 0;
            m_rowTopY = 0;
        }
    }

    std::vector<std::uint8_t> cell;
    try {
        cell.assign(std::size_t(cw) * cellHeight * 2, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // How far the glyph's top lies below the font's highest ascent; a glyph rising above that is
    // held at 0.
    const std::int32_t yoff = std::max(m_maxAscent - by, 0);
    const int pitch = bitmap.pitch;
    for (std::int32_t r = 0; r < bitmapRows; ++r) {
        // The cell is filled bottom up. With cell height 50, m_maxAscent 40 and bearing 30, yoff
        // is 10, so bitmap row 0 goes to cell row 39 and row 5 to row 34. Rows that would fall
        // below 0 are clipped.
        const std::int32_t cellRow = std::int32_t(cellHeight) - r - yoff - 1;
        if (cellRow < 0)
            break;
        // Rows are pitch bytes apart, which can be more than the bitmap's width.
        const unsigned char* source = bitmap.buffer + std::ptrdiff_t(r) * pitch;
        for (std::int32_t c = 0; c < bitmapWidth; ++c) {
            const std::int64_t cellColumn = std::int64_t(bx) + c;
            if (cellColumn >= std::int64_t(cw))
                break;
            std::uint8_t* texel = &cell[(std::size_t(cellRow) * cw + std::size_t(cellColumn)) * 2];
            texel[0] = texel[1] = source[c];
        }
    }
    const CRefPtr<CTexture> page = m_pageTextures[m_currentPage];
    page->UpdateRegion(m_cursorX, m_rowTopY, cw, cellHeight, cell.data());

    // Left, row top, right and row bottom as fractions of the page: a cell 64 wide at x 128 on a
    // page 1024 wide runs from 0.125 to 0.1875.
    m_pageGlyphs[m_currentPage][character] =
        CVec4<float>(float(m_cursorX) / float(m_pageWidth), float(m_rowTopY) / float(m_pageHeight),
                     float(m_cursorX + cw) / float(m_pageWidth), float(m_rowTopY + cellHeight) / float(m_pageHeight));
    m_cursorX += cw + 1;
    return true;
}

} // namespace kbe
