/*
 * Builds a flat grid of lines in the plane of a coordinate frame. The SetExtents forms and
 * SetExtentsByBox all end in the one that takes a frame, which replaces unusable sizes, rejects
 * grids with too many lines and only then stores the fields and calls Update to remake the
 * vertices.
 */
#include <Brannick/GGroundGrid.h>

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CColor.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kbe {

namespace {

constexpr float c_defaultExtent = 10000.0f;
constexpr float c_boxFallbackExtent = 12000.0f;

/// The lines on either side of the origin that cover half the extent at whole spacings:
/// ceil(extent / (2 × spacing)). False for a count beyond the limit (an infinite extent
/// among them), which is checked before the count becomes an int that it would overflow.
bool HalfLineCount(float extent, float spacing, int& count)
{
    const float half = std::ceil(extent / (2.0f * spacing));
    // The negated test also turns away NaN. For an extent of 10000 and a spacing of 100 the count
    // is 50.
    if (!(half <= float(CGroundGrid::c_maxHalfLineCount)))
        return false;
    count = int(half);
    return true;
}

} // namespace

CGroundGrid::CGroundGrid(const CVec3<float>& origin, float width, float length, float spacing)
{
    m_renderable->ModifyVertexDeclaration(CPrimitiveRenderable::PRA_POSITION, 0);
    SetExtents(origin, width, length, spacing);
    CStateSet* states = m_renderable->GetOrCreateStateSet();
    states->SetLightingEnabled(false);
    states->SetDiffuse(CColor::DarkGray);
}

void CGroundGrid::SetExtents(const CVec3<float>& origin, float width, float length, float spacing)
{
    SetExtents(CCoord3<double>(CVec3<double>(origin), {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}), width, length, spacing);
}

void CGroundGrid::SetExtents(const CCoord3<double>& frame, float width, float length, float spacing)
{
    // Zero, negative and NaN sizes all fail the comparison and take the default.
    width = width > 0.0f ? width : c_defaultExtent;
    length = length > 0.0f ? length : c_defaultExtent;
    // With 1 as the first argument, a NaN spacing also becomes 1; an infinite one passes through
    // and is caught by the isfinite test.
    spacing = std::max(1.0f, spacing);
    int nx = 0;
    int ny = 0;
    // Both counts are checked before any field is assigned, so a rejected call leaves the old grid
    // complete.
    if (!std::isfinite(spacing) || !HalfLineCount(width, spacing, nx) || !HalfLineCount(length, spacing, ny)) {
        CSingleton<CLogManager>::GetInstance().Log(
            std::wstring(L"CGroundGrid::SetExtents: the extents need too many lines; the grid stays as it was."),
            LL_INVALID_ARGUMENT);
        return;
    }
    m_frame = frame;
    m_width = width;
    m_length = length;
    m_spacing = spacing;
    Update();
}

void CGroundGrid::SetExtentsByBox(const CBox3<float>& box, float spacing)
{
    CVec3<float> origin;
    float width = c_boxFallbackExtent;
    float length = c_boxFallbackExtent;
    if (box.IsValid()) {
        // The grid is centred under the box at its lowest z, so it lies as a floor beneath the
        // contents.
        origin = CVec3<float>((box.Min.x + box.Max.x) * 0.5f, (box.Min.y + box.Max.y) * 0.5f, box.Min.z);
        width = box.Max.x - box.Min.x;
        length = box.Max.y - box.Min.y;
    }
    SetExtents(origin, width, length, spacing);
}

void CGroundGrid::Update()
{
    // SetExtents admits only fields whose counts stay within the limit.
    int nx = 0;
    int ny = 0;
    HalfLineCount(m_width, m_spacing, nx);
    HalfLineCount(m_length, m_spacing, ny);
    // The half sizes are rounded up to whole spacings, so the outermost lines close the grid. A
    // width of 1050 at spacing 100 gives 6 lines a side and reaches 600 each way.
    const float halfX = float(nx) * m_spacing;
    const float halfY = float(ny) * m_spacing;
    const CVec3<float> origin(m_frame.origin);
    const CVec3<float> x(m_frame.xAxis);
    const CVec3<float> y(m_frame.yAxis);

    std::vector<CVec3<float>> vertices;
    // There are 2nx + 1 lines one way and 2ny + 1 the other with two vertices each, which is 4 *
    // (nx + ny + 1); nx = ny = 1 gives 12.
    vertices.reserve(4 * (std::size_t(nx) + std::size_t(ny) + 1));
    // These lines run along y and are spaced along x; the second loop does the opposite. Each pair
    // of vertices is one line of the line list.
    for (int i = -nx; i <= nx; ++i) {
        const float t = float(i) * m_spacing;
        vertices.push_back(origin + x * t - y * halfY);
        vertices.push_back(origin + x * t + y * halfY);
    }
    for (int j = -ny; j <= ny; ++j) {
        const float u = float(j) * m_spacing;
        vertices.push_back(origin - x * halfX + y * u);
        vertices.push_back(origin + x * halfX + y * u);
    }
    m_renderable->SetPrimitiveType(OT_LINE_LIST);
    m_renderable->SetVertexArray(vertices, true);
}

} // namespace kbe
