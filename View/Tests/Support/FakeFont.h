#pragma once

#include <Brannick/GFontBase.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kbe::test {

/// A font whose glyphs the test gives: records for filled and outline glyphs, atlas
/// rectangles, and a count of what the text asked of it.
class CFakeFont : public GFontBase
{
public:
    CFakeFont(const wchar_t* path, GFontType type, float size) : GFontBase(path)
    {
        SetFontType(type);
        m_defaultFontSize = size;
    }

    /// A glyph of advance a: a filled box (0, 0)-(w, h) as two triangles, its outline as four
    /// indexed segments and, for line fonts, as four segment pairs without indices.
    CFakeFont& Box(wchar_t c, float a, float w, float h)
    {
        const std::vector<CVec2<float>> corners = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        if (FontType() == FONT_TYPE_TRUETYPE) {
            m_filled[c] = Record(a, corners, {0, 1, 2, 0, 2, 3});
            m_outline[c] = Record(a, corners, {0, 1, 1, 2, 2, 3, 3, 0});
        } else {
            m_outline[c] = Record(
                a, {corners[0], corners[1], corners[1], corners[2], corners[2], corners[3], corners[3], corners[0]},
                {});
        }
        return *this;
    }
    CFakeFont& Cell(wchar_t c, CVec4<float> rect)
    {
        m_cells[c] = rect;
        return *this;
    }

    const wcharFontInfo* GenerateGeometries(wchar_t c) override
    {
        ++asked[c];
        auto& records = FontType() == FONT_TYPE_TRUETYPE && type == TEXT_PRIMITIVE_TRIANGLES ? m_filled : m_outline;
        const auto it = records.find(c);
        return it == records.end() ? nullptr : it->second.get();
    }
    bool GetGlyphTexCoords(CVec4<float>& rect, CRefPtr<CTexture>&, wchar_t c, float) override
    {
        const auto it = m_cells.find(c);
        if (it == m_cells.end())
            return false;
        rect = it->second;
        return true;
    }
    void SetBoldEnable(bool b) override { bold = b; }
    void SetTextPrimitiveType(EnTextPrimitiveType t) override { type = t; }
    void SetLocale(std::string& l) override { locales.push_back(l); }

    std::map<wchar_t, int> asked;
    std::vector<std::string> locales;
    bool bold = false;
    EnTextPrimitiveType type = TEXT_PRIMITIVE_TRIANGLES;

private:
    static std::unique_ptr<wcharFontInfo> Record(float a, std::vector<CVec2<float>> v, std::vector<unsigned int> i)
    {
        auto record = std::make_unique<wcharFontInfo>();
        record->advance = a;
        record->vertices = std::move(v);
        record->indices = std::move(i);
        return record;
    }

    std::map<wchar_t, std::unique_ptr<wcharFontInfo>> m_filled, m_outline;
    std::map<wchar_t, CVec4<float>> m_cells;
};

} // namespace kbe::test
