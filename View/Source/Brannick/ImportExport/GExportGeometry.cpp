/*
 * Expands a corner list into separate triangles according to its primitive type, keeping corner
 * numbers as given without checking them against any vertex count.
 */
#include "ImportExport/GExportGeometry.h"

namespace kbe {

std::vector<ExportTriangle> AssembleTriangles(EnPrimitiveType type, const std::vector<std::uint32_t>& corners)
{
    std::vector<ExportTriangle> triangles;
    PrimitiveCounts counts;
    AddPrimitiveCounts(type, corners.size(), counts);
    triangles.reserve(std::size_t(counts.triangles));
    switch (type) {
    case OT_TRIANGLE_LIST:
        // Adding to k rather than subtracting from the size keeps short lists from wrapping below
        // 0; 7 corners give two triangles.
        for (std::size_t k = 0; k + 2 < corners.size(); k += 3)
            triangles.push_back({corners[k], corners[k + 1], corners[k + 2]});
        break;
    case OT_TRIANGLE_STRIP:
        for (std::size_t i = 2; i < corners.size(); ++i) {
            // Corners 0 1 2 3 give (0, 1, 2) and (1, 3, 2): the swap undoes the strip's
            // alternating winding.
            if (i % 2 == 0)
                triangles.push_back({corners[i - 2], corners[i - 1], corners[i]});
            else
                triangles.push_back({corners[i - 2], corners[i], corners[i - 1]});
        }
        break;
    case OT_TRIANGLE_FAN:
        for (std::size_t i = 2; i < corners.size(); ++i)
            triangles.push_back({corners[0], corners[i - 1], corners[i]});
        break;
    case OT_POINT_LIST:
    case OT_LINE_LIST:
    case OT_LINE_STRIP:
        break;
    }
    return triangles;
}

} // namespace kbe
