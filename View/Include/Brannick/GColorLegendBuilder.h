#pragma once

// The three plain builders a colour legend is assembled from: the colour bar with its numbers
// and value-to-colour mapping, the back plane with its frame, and the title. The legend reads
// them only while it is built; geometry is in legend pixels with z = 0. Frame thread only.

#include <Brannick/BrannickExport.h>

#include <Orvell/CColor.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kbe {

class CColorLegend;
class CPrimitiveRenderable;

class BRANNICK_API CColorLegendCoreBuilder
{
public:
    enum EnChromatogramType : std::int32_t
    {
        /// One block per colour, half a block apart; a value has a colour only on a tick.
        CT_SEPARATED_BLOCKS = 0,
        /// One block per colour, touching; one number per block edge.
        CT_ADJOINING_BLOCKS = 1,
        /// Blocks interpolating between neighbouring colours.
        CT_GRADIENT = 2
    };

    /// The maximum until SetMaxMinNum: the smallest positive double.
    static constexpr double c_UnsetMaximum = std::numeric_limits<double>::min();
    static constexpr double c_UnsetMinimum = std::numeric_limits<double>::max();

    void SetNumCount(int count) { m_numCount = count; }
    void SetNumPrecision(int precision) { m_numPrecision = precision; }
    void SetNumCharSize(double size) { m_numCharSize = size; }
    void SetColorInterpolateDensity(int density) { m_colorInterpolateDensity = density; }
    void SetColorList(const std::vector<CColor>& colours) { m_colors = colours; }
    void SetMaxMinNum(double maximum, double minimum)
    {
        m_maximum = maximum;
        m_minimum = minimum;
    }
    void SetChromatogramType(EnChromatogramType type) { m_chromatogramType = type; }
    /// True: a vertical bar, minimum at the bottom, numbers to its right; false: horizontal,
    /// minimum at the left, numbers below.
    void SetOrientation(bool vertical) { m_vertical = vertical; }

    int GetNumCount() const { return m_numCount; }
    int GetNumPrecision() const { return m_numPrecision; }
    double GetNumCharSize() const { return m_numCharSize; }
    int GetColorInterpolateDensity() const { return m_colorInterpolateDensity; }
    const std::vector<CColor>& GetColorList() const { return m_colors; }
    double GetMaxNum() const { return m_maximum; }
    double GetMinNum() const { return m_minimum; }
    EnChromatogramType GetChromatogramType() const { return m_chromatogramType; }
    bool GetOrientation() const { return m_vertical; }

    /// A precision not below 0, a known type, finite ends with the maximum set, and either at
    /// least two colours over maximum > minimum or one colour over maximum >= minimum.
    bool IsValid() const;

    /// The colour of a value as the bar shows it; false (the colour untouched) for an invalid
    /// builder, a NaN value, or a separated-blocks value between ticks.
    bool GetColorByNum(double value, CColor& colour) const;
    static bool GetColorByNum(EnChromatogramType type, const std::vector<CColor>& colours, double maximum,
                              double minimum, double value, CColor& colour);

    /// A value as a number text with this many digits after the point, rounded; exponent
    /// form for magnitudes below 1e-4 and from 1e17 on.
    static std::wstring FormatNumber(double value, int precision);

protected:
    friend class CColorLegend;

    /// The bar: null for an invalid builder. Its first vertex is the lower-left corner and the
    /// vertex two before the last the upper-right one.
    CPrimitiveRenderable* BuildChromatogramRenderable() const;
    /// Fills the number texts anew: from the minimum up for a vertical bar, from the maximum
    /// down for a horizontal one; empty for an invalid builder.
    const std::vector<std::wstring>& BuildNumTexts();

private:
    int BlockCount() const;

    int m_numCount = 0;
    int m_numPrecision = 3;
    double m_numCharSize = 7.0;
    int m_colorInterpolateDensity = 30;
    std::vector<CColor> m_colors;
    double m_maximum = c_UnsetMaximum;
    double m_minimum = c_UnsetMinimum;
    EnChromatogramType m_chromatogramType = CT_ADJOINING_BLOCKS;
    bool m_vertical = true;
    std::vector<std::wstring> m_numTexts;
};

class BRANNICK_API CBackPlaneBuilder
{
public:
    void SetExtent(const CVec2<float>& extent)
    {
        m_extent = extent;
        m_extentSet = true;
    }
    void SetFrameVisible(bool visible) { m_frameVisible = visible; }
    void SetFrameColor(const CColor& colour) { m_frameColor = colour; }
    void SetFrameThickness(float thickness) { m_frameThickness = thickness; }
    void SetPlaneVisible(bool visible) { m_planeVisible = visible; }
    void SetPlaneColor(const CColor& colour) { m_planeColor = colour; }
    /// 0 opaque to 1 fully transparent; clamped into [0, 1].
    void SetPlaneTransparency(float transparency);

    const CVec2<float>& GetExtent() const { return m_extent; }
    bool GetIsExtentSet() const { return m_extentSet; }
    bool GetFrameVisible() const { return m_frameVisible; }
    const CColor& GetFrameColor() const { return m_frameColor; }
    float GetFrameThickness() const { return m_frameThickness; }
    bool GetPlaneVisible() const { return m_planeVisible; }
    const CColor& GetPlaneColor() const { return m_planeColor; }
    float GetPlaneTransparency() const { return m_planeTransparency; }

    /// The plane from (0, 0) to the extent, its alpha from the transparency (stored back into
    /// the plane colour); null while the extent is not set.
    CPrimitiveRenderable* BuildBackPlaneRenderable();
    /// The closed frame as a line strip with a line state set of its own; null while the
    /// extent is not set.
    CPrimitiveRenderable* BuildWireFrameRenderable() const;

    static void GenRectVertexList(const CVec2<float>& centre, float width, float height,
                                  std::vector<CVec3<float>>& vertices, bool clampNegative);

private:
    void Corners(std::vector<CVec3<float>>& corners) const;

    CVec2<float> m_extent{0.0f, 0.0f};
    bool m_extentSet = false;
    bool m_frameVisible = true;
    CColor m_frameColor = CColor::Gray;
    float m_frameThickness = 0.5f;
    bool m_planeVisible = false;
    CColor m_planeColor = CColor::Gray;
    float m_planeTransparency = 1.0f;
};

/// The title holds its text by value, so copies never share storage.
class BRANNICK_API CTitleBuilder
{
public:
    enum EnTitleAlignment : std::int32_t
    {
        TA_LEFT = 0,
        TA_RIGHT = 1,
        /// Also what any other value counts as.
        TA_CENTER = 2
    };

    /// An empty text leaves the title without text, which a legend does not show.
    void SetContent(const std::wstring& content) { m_content = content; }
    void SetContent(const wchar_t* content) { m_content = content ? content : L""; }
    void SetAlignment(EnTitleAlignment alignment) { m_alignment = alignment; }
    void SetColor(const CColor& colour) { m_color = colour; }
    void SetCharSize(double size) { m_charSize = size; }

    const std::wstring& GetContent() const { return m_content; }
    std::uint64_t GetContentLength() const { return m_content.size(); }
    EnTitleAlignment GetAlignment() const { return m_alignment; }
    const CColor& GetColor() const { return m_color; }
    double GetCharSize() const { return m_charSize; }

    /// The title's width and height at its character size with the default font; 0 and 0
    /// when it lays out nothing.
    void GetTitleRange(float& width, float& height) const;

private:
    std::wstring m_content = L"Legend";
    EnTitleAlignment m_alignment = TA_CENTER;
    CColor m_color = CColor::Black;
    double m_charSize = 15.0;
};

} // namespace kbe
