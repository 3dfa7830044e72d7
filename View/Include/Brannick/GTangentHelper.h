#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <vector>

namespace kbe {

class CPrimitiveRenderable;

/// Tangents for normal mapping: per vertex, the direction in which the first texture
/// coordinate grows, made perpendicular to the vertex normal, normalised, and flipped where
/// the texture space is mirrored (the handedness is folded into the direction). Triangles are
/// the index list taken three by three, or the positions three by three with fewer than three
/// indices. A triangle whose texture coordinates are collinear, or that names a vertex beyond
/// the positions, adds nothing; a vertex no triangle gives a direction gets the zero vector.
class BRANNICK_API CTangentHelper
{
public:
    /// One tangent per position into tangents; nothing at all (tangents left as they are)
    /// without positions or when the normals or texture coordinates are not one per position.
    static void GenTangents(const std::vector<CVec3<float>>& positions, const std::vector<unsigned int>& indices,
                            const std::vector<CVec3<float>>& normals,
                            const std::vector<CVec2<float>>& textureCoordinates, std::vector<CVec3<float>>& tangents);
    /// Signed indices; a negative one names no vertex.
    static void GenTangents(const std::vector<CVec3<float>>& positions, const std::vector<int>& indices,
                            const std::vector<CVec3<float>>& normals,
                            const std::vector<CVec2<float>>& textureCoordinates, std::vector<CVec3<float>>& tangents);
    /// Without indices.
    static void GenTangents(const std::vector<CVec3<float>>& positions, const std::vector<CVec3<float>>& normals,
                            const std::vector<CVec2<float>>& textureCoordinates, std::vector<CVec3<float>>& tangents);
    /// From the renderable's positions, indices, normals and texture set 0; nothing for null.
    static void GenTangents(CPrimitiveRenderable* renderable, std::vector<CVec3<float>>& tangents);
};

} // namespace kbe
