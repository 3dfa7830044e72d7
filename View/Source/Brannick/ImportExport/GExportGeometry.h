#pragma once

// Engine-only, shared by the writers of model files: the triangles a renderable's primitive
// type makes of its corners, and the transforms that turn faces inside out.

#include <Brannick/GRenderOperation.h>

#include <Quillon/CMatrix4.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

using ExportTriangle = std::array<std::uint32_t, 3>;

/// The triangles of the corners (indices, or vertex numbers in order) as the type assembles
/// them: lists by three (a remainder makes none), strips with every second triangle turned
/// back to keep its facing, fans around the first corner; none for points and lines.
std::vector<ExportTriangle> AssembleTriangles(EnPrimitiveType type, const std::vector<std::uint32_t>& corners);

/// Whether the type assembles triangles.
inline bool MakesTriangles(EnPrimitiveType type)
{
    return type == OT_TRIANGLE_LIST || type == OT_TRIANGLE_STRIP || type == OT_TRIANGLE_FAN;
}

/// The failure of a renderable whose index names none of its vertices.
inline std::wstring IndexRangeMessage(std::uint64_t index, std::uint64_t vertices)
{
    return L"Index exceeds the vertices of the renderable: [index: " + std::to_wstring(index) + L"], [vertex: " +
        std::to_wstring(vertices) + L"]";
}

/// Whether the transform mirrors: the determinant of its upper 3 x 3 is negative, so that
/// faces it moves would show their backs unless their corners are taken the other way round.
inline bool IsMirroring(const CMatrix4<float>& matrix)
{
    return matrix.GetUpper3x3().Determinant() < 0;
}

} // namespace kbe
