/*
 * Turns legend settings into drawable parts and text: a bar of coloured blocks, number strings, a
 * back plane, a wire frame and the title's measured size. The bar is built from unit squares
 * starting at the origin and is meant to be scaled by its user, whereas the plane and frame are
 * built at the full extent. The same colours and range also serve to look up the colour of a
 * value. IsValid guards the bar, the numbers and the lookup, which give null, an empty list or
 * false when the settings do not hold together.
 */
#include <Brannick/GColorLegendBuilder.h>

#include "ViewAids/GColorLegendPiece.h"

#include <Brannick/GLayerElement.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText.h>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace kbe {
namespace {

// Measured in steps between neighbouring colours. It absorbs rounding and no more, so a value
// between two ticks has no colour.
constexpr double c_SeparatedTickTolerance = 2.220446049250313e-15;
// Non-zero magnitudes below this, or from the next limit upwards, are written with an exponent.
constexpr double c_SmallestFixedMagnitude = 1e-4;
constexpr double c_LargestFixedMagnitude = 1e17;
constexpr int c_SolidStipple = 0xFFFF;

std::uint8_t Channel(double value)
{
    // Clamped first because converting an out-of-range floating value to an integer type is
    // undefined; the fraction is dropped.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

} // namespace

// ---- CColorLegendCoreBuilder ----------------------------------------------------------------

bool CColorLegendCoreBuilder::IsValid() const
{
    if (m_numPrecision < 0 || m_colors.empty() || !std::isfinite(m_maximum) || !std::isfinite(m_minimum))
        return false;
    if (m_chromatogramType < CT_SEPARATED_BLOCKS || m_chromatogramType > CT_GRADIENT)
        return false;
    // The sentinel means that no maximum has been given, so a real maximum equal to it is refused
    // as well.
    if (m_maximum == c_UnsetMaximum)
        return false;
    // Every mapping divides by the range; only a single colour needs none.
    return m_colors.size() == 1 ? m_maximum >= m_minimum : m_maximum > m_minimum;
}

bool CColorLegendCoreBuilder::GetColorByNum(double value, CColor& colour) const
{
    // When false is returned, colour is left as the caller passed it.
    if (!IsValid() || std::isnan(value))
        return false;
    const std::size_t n = m_colors.size();
    // A single colour applies to any number, inside the range or not, and avoids dividing by n - 1
    // = 0.
    if (n == 1) {
        colour = m_colors[0];
        return true;
    }
    // Values beyond the range take the colour at the nearer end.
    value = std::clamp(value, m_minimum, m_maximum);
    const double range = m_maximum - m_minimum;
    switch (m_chromatogramType) {
    case CT_SEPARATED_BLOCKS: {
        // With a range of 0 to 100 and five colours the ticks are 25 apart: 50 gives t = 2 and the
        // third colour, while 60 gives t = 2.4 and no colour.
        const double t = (value - m_minimum) / (range / double(n - 1));
        const auto k = static_cast<std::size_t>(t + 0.5);
        if (std::fabs(t - double(k)) >= c_SeparatedTickTolerance)
            return false;
        colour = m_colors[std::min(k, n - 1)];
        return true;
    }
    case CT_ADJOINING_BLOCKS: {
        // With a range of 0 to 100 and four colours each block covers 25, and a boundary value
        // belongs to the upper block. The maximum gives k = 4, which the min below brings back to
        // the last colour.
        const auto k = static_cast<std::size_t>((value - m_minimum) / (range / double(n)));
        colour = m_colors[std::min(k, n - 1)];
        return true;
    }
    case CT_GRADIENT: {
        const double t = (value - m_minimum) / (range / double(n - 1));
        const auto k = static_cast<std::size_t>(t);
        // At the maximum there is no next colour to blend with. For 0 to 100 with three colours,
        // 75 gives t = 1.5, halfway between the second and third, and 100 gives t = 2 and ends
        // here.
        if (k >= n - 1) {
            colour = m_colors[n - 1];
            return true;
        }
        const CColor& c = m_colors[k];
        const CColor& d = m_colors[k + 1];
        const double f = t - double(k);
        colour = CColor(Channel(c.r + (double(d.r) - c.r) * f), Channel(c.g + (double(d.g) - c.g) * f),
                        Channel(c.b + (double(d.b) - c.b) * f), 255);
        return true;
    }
    }
    return false;
}

bool CColorLegendCoreBuilder::GetColorByNum(EnChromatogramType type, const std::vector<CColor>& colours, double maximum,
                                            double minimum, double value, CColor& colour)
{
    // A temporary builder applies the same validity checks and mapping as the member function.
    CColorLegendCoreBuilder builder;
    builder.SetChromatogramType(type);
    builder.SetColorList(colours);
    builder.SetMaxMinNum(maximum, minimum);
    return builder.GetColorByNum(value, colour);
}

std::wstring CColorLegendCoreBuilder::FormatNumber(double value, int precision)
{
    if (std::isnan(value))
        return L"nan";
    if (std::isinf(value))
        return value < 0 ? L"-inf" : L"inf";
    std::ostringstream stream;
    // The classic locale gives a decimal point and no digit grouping, whatever the program's
    // global locale.
    stream.imbue(std::locale::classic());
    const double magnitude = std::fabs(value);
    // Zero is excluded explicitly, as it would otherwise fall below the smallest fixed magnitude.
    // At precision 2, 0.00005 becomes 5.00e-05 while 0.001 becomes 0.00.
    const bool exponent =
        magnitude != 0.0 && (magnitude < c_SmallestFixedMagnitude || magnitude >= c_LargestFixedMagnitude);
    stream << (exponent ? std::scientific : std::fixed);
    stream.precision(std::max(precision, 0));
    stream << value;
    // At precision 2, -0.001 prints as -0.00 and loses its sign below. Text with an exponent
    // contains an e and so keeps it.
    std::string text = stream.str();
    // A negative value that rounds to zero is shown as zero.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return std::wstring(text.begin(), text.end());
}

int CColorLegendCoreBuilder::BlockCount() const
{
    const int n = int(m_colors.size());
    // A gradient has density strips for each pair of neighbouring colours: three colours at
    // density 10 give 20. The colour loops in BuildChromatogramRenderable must yield four entries
    // for each block counted here.
    return m_chromatogramType == CT_GRADIENT && n > 1 ? (n - 1) * std::max(m_colorInterpolateDensity, 1) : n;
}

CPrimitiveRenderable* CColorLegendCoreBuilder::BuildChromatogramRenderable() const
{
    if (!IsValid())
        return nullptr;
    const int blocks = BlockCount();
    std::vector<CVec3<float>> positions;
    std::vector<unsigned> indices;
    std::vector<CColor> colours;
    positions.reserve(std::size_t(blocks) * 4);
    indices.reserve(std::size_t(blocks) * 6);
    colours.reserve(std::size_t(blocks) * 4);
    // Separated blocks leave a gap of half a unit, the same proportion AdjustNumTextPos uses to
    // find their centres.
    const float spacing = m_chromatogramType == CT_SEPARATED_BLOCKS ? 1.5f : 1.0f;
    for (int i = 0; i < blocks; ++i) {
        const float s = spacing * float(i);
        if (m_vertical)
            positions.insert(positions.end(), {{0, s, 0}, {1, s, 0}, {1, s + 1, 0}, {0, s + 1, 0}});
        else
            positions.insert(positions.end(), {{s, 0, 0}, {s + 1, 0, 0}, {s + 1, 1, 0}, {s, 1, 0}});
        // Blocks do not share vertices, so each keeps one flat colour up to its edge.
        const unsigned b = unsigned(i) * 4;
        indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    if (m_chromatogramType == CT_GRADIENT && m_colors.size() > 1) {
        const int density = std::max(m_colorInterpolateDensity, 1);
        for (std::size_t k = 0; k + 1 < m_colors.size(); ++k) {
            const CColor& c = m_colors[k];
            const CColor& d = m_colors[k + 1];
            // Stops short of the next colour, which opens the following pair. From 0 to 255 at
            // density 4 the strips are 0, 63, 127 and 191; the last colour of the list gets no
            // strip of its own.
            for (int j = 0; j < density; ++j) {
                // Whole-number steps between the two colours, the quotient truncated.
                const auto step = [&](int from, int to) { return std::uint8_t(from + (j * (to - from)) / density); };
                colours.insert(colours.end(), 4, CColor(step(c.r, d.r), step(c.g, d.g), step(c.b, d.b), 255));
            }
        }
    } else {
        for (const CColor& c : m_colors)
            colours.insert(colours.end(), 4, c);
    }
    return NewColouredPiece(OT_TRIANGLE_LIST, positions, indices, colours);
}

const std::vector<std::wstring>& CColorLegendCoreBuilder::BuildNumTexts()
{
    // The result refers to this member, so the next call replaces what an earlier caller still
    // refers to.
    m_numTexts.clear();
    if (!IsValid())
        return m_numTexts;
    const int n = int(m_colors.size());
    // Separated blocks have a number each, adjoining blocks one per edge, hence one more than the
    // colours. A gradient takes the requested count, or one per colour if that is below 1.
    int m = n;
    if (m_chromatogramType == CT_ADJOINING_BLOCKS)
        m = n + 1;
    else if (m_chromatogramType == CT_GRADIENT)
        m = m_numCount < 1 ? n : m_numCount;
    const double step = m > 1 ? (m_maximum - m_minimum) / double(m - 1) : 0.0;
    m_numTexts.reserve(std::size_t(m));
    for (int i = 0; i < m; ++i) {
        // A lone number shows the maximum. For 0 to 100 with five numbers, a vertical bar lists 0,
        // 25 up to 100 and a horizontal one 100, 75 down to 0; AdjustNumTextPos depends on this
        // order.
        double value = m_maximum;
        if (m > 1)
            value = m_vertical ? m_minimum + i * step : m_maximum - i * step;
        m_numTexts.push_back(FormatNumber(value, m_numPrecision));
    }
    return m_numTexts;
}

// ---- CBackPlaneBuilder ----------------------------------------------------------------------

void CBackPlaneBuilder::SetPlaneTransparency(float transparency)
{
    // NaN is handled apart because clamp would let it through; it counts as fully transparent.
    m_planeTransparency = std::isnan(transparency) ? 1.0f : std::clamp(transparency, 0.0f, 1.0f);
}

void CBackPlaneBuilder::GenRectVertexList(const CVec2<float>& centre, float width, float height,
                                          std::vector<CVec3<float>>& vertices, bool clampNegative)
{
    CLayerElement::GenRectVertexList(centre, width, height, vertices, clampNegative);
}

void CBackPlaneBuilder::Corners(std::vector<CVec3<float>>& corners) const
{
    // Centring at half the extent puts the lower-left corner at the origin, where the legend's
    // other pieces also measure from.
    GenRectVertexList(CVec2<float>(m_extent.x / 2, m_extent.y / 2), m_extent.x, m_extent.y, corners, true);
}

CPrimitiveRenderable* CBackPlaneBuilder::BuildBackPlaneRenderable()
{
    if (!m_extentSet)
        return nullptr;
    std::vector<CVec3<float>> corners;
    Corners(corners);
    // Replaces any alpha in the stored plane colour: a transparency of 0.25 gives 0.75 * 255 =
    // 191.25, stored as 191.
    m_planeColor.a = std::uint8_t((1.0f - m_planeTransparency) * 255.0f);
    return NewColouredPiece(OT_TRIANGLE_LIST, corners, {0, 1, 2, 0, 2, 3},
                            std::vector<CColor>(corners.size(), m_planeColor));
}

CPrimitiveRenderable* CBackPlaneBuilder::BuildWireFrameRenderable() const
{
    if (!m_extentSet)
        return nullptr;
    std::vector<CVec3<float>> corners;
    Corners(corners);
    // A line strip does not close itself, so the first corner is repeated at the end.
    corners.push_back(corners.front());
    CPrimitiveRenderable* frame =
        NewColouredPiece(OT_LINE_STRIP, corners, {}, std::vector<CColor>(corners.size(), m_frameColor));
    // The legend reads this set back from the frame and draws the frame with it.
    CStateSet* states = frame->GetOrCreateStateSet();
    states->SetLineWidth(m_frameThickness);
    states->SetLineStipple(1, c_SolidStipple);
    states->SetLightingEnabled(false);
    states->SetDepthTestEnabled(false);
    states->SetDepthWriteEnabled(false);
    states->SetClipPlaneEnabled(false);
    states->SetFog(false, FOG_NONE, CColor::White, 0.001f, 0.0f, 1.0f);
    return frame;
}

// ---- CTitleBuilder --------------------------------------------------------------------------

void CTitleBuilder::GetTitleRange(float& width, float& height) const
{
    width = height = 0.0f;
    // Uses the same text directions as AdjustTitlePos, so the size measured here fits the title
    // drawn there.
    GText text(nullptr, CVec3<float>(0, 0, 0), CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 1), float(m_charSize),
               m_content.c_str());
    std::vector<CVec3<float>> vertices;
    std::vector<unsigned> indices;
    EnPrimitiveType type = OT_TRIANGLE_LIST;
    // Text that fails to tessellate or has no vertices keeps the zero size set above.
    if (text.TessellateText(vertices, indices, type) != GText::STATUS_OK || vertices.empty())
        return;
    CVec3<float> low = vertices[0], high = vertices[0];
    for (const CVec3<float>& v : vertices) {
        low = CVec3<float>(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
        high = CVec3<float>(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
    }
    width = high.x - low.x;
    height = high.y - low.y;
}

} // namespace kbe
