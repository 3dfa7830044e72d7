#include <Brannick/GFreeTypeFont.h>
#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GVectoriser.h>

#include "Text/GFreeTypeLibrary.h"
#include "Core/GMessageBox.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CMultilanguageStrTool.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>
#include <System/RegularFile.h>

#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <algorithm>

namespace kbe {

namespace {

constexpr FT_F26Dot6 c_charHeight = 2400; // 37.5 points in 26.6 units
constexpr FT_UInt c_verticalDpi = 96;
constexpr float c_unitsPerEm = 3200.0f; // 50 pixels × 64
constexpr float c_lineTopOffsetRatio = 0.86f;
constexpr FT_Pos c_boldStrength = 64; // one pixel
// Far above any real font (CJK collections are a few tens of megabytes); a larger file is
// refused rather than read into memory whole.
constexpr std::uint64_t c_maxFontFileBytes = std::uint64_t(512) << 20;

} // namespace

GFreeTypeFont::GFreeTypeFont(const wchar_t* fullPath) : GFontBase(fullPath)
{
    SetFontType(FONT_TYPE_TRUETYPE);
    m_error = !Load();
    if (m_error)
        return;
    m_error = !m_face || FT_Set_Char_Size(m_face.get(), 0, c_charHeight, 0, c_verticalDpi) != 0;
    if (m_error)
        return;
    m_lineTopOffsetRatio = c_lineTopOffsetRatio;
    ComputeCellMetrics();
    float capitalHeight = 0.0f;
    if (const wcharFontInfo* capital = GenerateGeometries(L'A'))
        for (const CVec2<float>& vertex : capital->vertices)
            capitalHeight = std::max(capitalHeight, vertex.y);
    m_defaultFontSize = capitalHeight;
    ComputeUndefinedCharacterAspect();
}

void GFreeTypeFont::CFaceDeleter::operator()(FT_FaceRec_* face) const
{
    library->DoneFace(face);
}

GFreeTypeFont::~GFreeTypeFont()
{
    m_face.reset();
    // The text cache's records point at the pages without holding them: cleared whether or
    // not a backend is left, so that no record outlives its page and meets another texture
    // at the same address.
    if (!m_pageTextures.empty())
        if (CTextGeometryManager* cache = CTextGeometryManager::GetExistingInstance())
            cache->ClearTextGeometry();
    // The page names are freed for a font made again from the same path.
    if (CRenderSystemManager::GetInstance()) {
        if (CTextureManager* manager = CTextureManager::GetInstance())
            for (const CRefPtr<CTexture>& page : m_pageTextures)
                manager->Remove(page.get());
    }
}

bool GFreeTypeFont::Load()
{
    if (m_loaded)
        return true;
    if (m_fullPath.empty())
        return false;
    std::optional<std::string> bytes =
        System::ReadRegularFile(std::filesystem::path(GStdStringTrans::UnicodeToUtf8(m_fullPath)), c_maxFontFileBytes);
    if (!bytes)
        return false;
    m_fileBuffer.assign(bytes->begin(), bytes->end());
    CFace face = FreeTypeLibrary::NewMemoryFace(m_fileBuffer.data(), m_fileBuffer.size());
    // A face needs a family name to be found by; a missing style name only leaves it empty.
    if (face && face->family_name) {
        m_face = std::move(face);
        m_fontName = GStdStringTrans::AnsiToUnicode(m_face->family_name);
        m_styleName = m_face->style_name ? GStdStringTrans::AnsiToUnicode(m_face->style_name) : std::wstring();
        m_loaded = true;
        return true;
    }
    face.reset();
    const CMultilanguageStrTool& strings = CMultilanguageStrTool::GetInstance();
    ShowMessageBox(strings.GetStringValueByKeyName(L"Invaild_Font_File") + m_fullPath,
                   strings.GetStringValueByKeyName(L"Error"));
    return false;
}

float GFreeTypeFont::GetDefaultFontSize()
{
    return m_cadSizing ? m_defaultFontSize : c_unitsPerEm;
}

float GFreeTypeFont::GetCADSizeRatio()
{
    // A face without a capital height above the baseline has no CAD scale: it keeps the em.
    return m_defaultFontSize > 0.0f ? c_unitsPerEm / m_defaultFontSize : 1.0f;
}

bool GFreeTypeFont::HasCharacter(wchar_t character)
{
    return m_face && FT_Get_Char_Index(m_face.get(), FT_ULong(character)) != 0;
}

GFontBase::GlyphCache& GFreeTypeFont::CacheForSettings()
{
    switch (m_primitiveType) {
    case TEXT_PRIMITIVE_TRIANGLES:
        return m_bold ? m_triangleBoldCache : m_triangleCache;
    case TEXT_PRIMITIVE_LINES:
        return m_bold ? m_lineBoldCache : m_charMap;
    }
    return m_triangleCache;
}

std::unique_ptr<GVectoriser> GFreeTypeFont::LoadGlyphOutline(wchar_t character, double& advance)
{
    if (m_error || !m_face || FT_Get_Char_Index(m_face.get(), FT_ULong(character)) == 0)
        return nullptr;
    if (FT_Load_Char(m_face.get(), FT_ULong(character), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return nullptr;
    FT_GlyphSlot slot = m_face->glyph;
    if (!slot || slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    if (m_bold && FT_Outline_Embolden(&slot->outline, c_boldStrength) != 0)
        CSingleton<CLogManager>::GetInstance().Log(std::string("In the Bold state FT_Outline_Embolden error!"),
                                                   LL_REPORT);
    advance = double(slot->metrics.horiAdvance);
    return std::make_unique<GVectoriser>(slot);
}

const wcharFontInfo* GFreeTypeFont::GenerateGeometries(wchar_t character)
{
    if (m_error)
        return nullptr;
    GlyphCache& cache = CacheForSettings();
    if (const auto found = cache.find(character); found != cache.end())
        return found->second.get();
    double advance = 0.0;
    const std::unique_ptr<GVectoriser> vectoriser = LoadGlyphOutline(character, advance);
    if (!vectoriser) {
        cache.emplace(character, nullptr);
        return nullptr;
    }
    auto record = std::make_unique<wcharFontInfo>();
    std::vector<CVec2<float>>& vertices = record->vertices;
    std::vector<unsigned int>& indices = record->indices;
    if (m_primitiveType == TEXT_PRIMITIVE_TRIANGLES) {
        vectoriser->Tessellate(1.0);
        const GTessMesh& mesh = *vectoriser->GetMesh();
        for (unsigned int i = 0; i < mesh.GetPrimitiveCount(); ++i)
            mesh.GetPrimitive(i)->AppendTriangles(vertices, indices);
    } else if (m_primitiveType == TEXT_PRIMITIVE_LINES) {
        for (unsigned int c = 0; c < vectoriser->GetContourCount(); ++c) {
            const std::vector<CVec3<double>>& points = vectoriser->GetContour(c)->GetPoints();
            // A contour that flattened to nothing adds no segment: its indices would point
            // past the vertices.
            if (points.empty())
                continue;
            const unsigned int start = unsigned(vertices.size());
            for (const CVec3<double>& point : points)
                vertices.emplace_back(float(point.x), float(point.y));
            indices.push_back(start);
            for (unsigned int k = 1; k < points.size(); ++k)
                indices.insert(indices.end(), {start + k, start + k});
            indices.push_back(start);
        }
    }
    record->advance = float(advance);
    const wcharFontInfo* answer = record.get();
    cache.emplace(character, std::move(record));
    return answer;
}

void GFreeTypeFont::ComputeCellMetrics()
{
    m_cellHeight = 0;
    FT_Pos maxAscent = 0;
    for (FT_ULong code = 33; code <= 165; ++code) {
        FT_Load_Char(m_face.get(), code, FT_LOAD_RENDER);
        const FT_GlyphSlot slot = m_face->glyph;
        const std::int32_t rows = std::int32_t(slot->bitmap.rows);
        const std::int32_t bearingY = std::int32_t(slot->metrics.horiBearingY >> 6);
        m_cellHeight = std::max(m_cellHeight, 2 * rows - bearingY);
        maxAscent = std::max(maxAscent, slot->metrics.horiBearingY);
    }
    m_maxAscent = std::int32_t(maxAscent >> 6);
    // Codes 33 to 165 say nothing of the rest of the face: taller glyphs (CJK ideographs)
    // would be clipped. The face's line metrics cover every glyph the design keeps inside a
    // line.
    const FT_Size_Metrics& line = m_face->size->metrics;
    m_maxAscent = std::max(m_maxAscent, std::int32_t((line.ascender + 63) >> 6));
    m_cellHeight = std::max(m_cellHeight, m_maxAscent + std::int32_t((-line.descender + 63) >> 6));
    // A cell taller than a page would be written past it.
    if (m_cellHeight > std::int32_t(m_pageHeight)) {
        CSingleton<CLogManager>::GetInstance().Log(L"The glyph cells of the font " + m_fullPath +
                                                       L" are taller than an atlas page; they are clipped to " +
                                                       std::to_wstring(m_pageHeight) + L" pixels",
                                                   LL_REPORT);
        m_cellHeight = std::int32_t(m_pageHeight);
    }
    m_cellHeight = std::max(m_cellHeight, 1);
}

void GFreeTypeFont::ComputeUndefinedCharacterAspect()
{
    if (FT_Load_Glyph(m_face.get(), 0, FT_LOAD_RENDER) != 0 || m_cellHeight == 0)
        return;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(m_face->glyph, &glyph) != 0)
        return;
    FT_Done_Glyph(glyph);
    m_undefinedCharacterAspect = float(m_face->glyph->advance.x >> 6) / float(m_cellHeight);
}

} // namespace kbe
