/*
 * Computes one tangent per vertex from positions, normals and texture coordinates. Each triangle
 * adds its directions of rising u and v to its three corners; afterwards each vertex's u sum is
 * made perpendicular to its normal, scaled to unit length and turned round where the texture is
 * mirrored. The other overloads only prepare their input and end in the one taking unsigned
 * indices.
 */
#include <Brannick/GTangentHelper.h>

#include <Brannick/GPrimitiveRenderable.h>

#include <cmath>
#include <cstddef>

namespace kbe {

namespace {

constexpr float c_shortest = 1.1920929e-7f;

} // namespace

void CTangentHelper::GenTangents(const std::vector<CVec3<float>>& positions, const std::vector<unsigned int>& indices,
                                 const std::vector<CVec3<float>>& normals,
                                 const std::vector<CVec2<float>>& textureCoordinates,
                                 std::vector<CVec3<float>>& tangents)
{
    const std::size_t n = positions.size();
    // Normals and coordinates are read by vertex number, so their lists must match the positions
    // in length. If they do not, the output keeps whatever it held.
    if (n == 0 || textureCoordinates.size() != n || normals.size() != n)
        return;
    std::vector<CVec3<float>> uSums(n), vSums(n);
    // With fewer than three indices the vertices are taken three by three in order. Left-over
    // elements are ignored: 7 vertices make 2 triangles.
    const bool indexed = indices.size() >= 3;
    const std::size_t triangles = indexed ? indices.size() / 3 : n / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t a = indexed ? indices[3 * t] : 3 * t;
        const std::size_t b = indexed ? indices[3 * t + 1] : 3 * t + 1;
        const std::size_t c = indexed ? indices[3 * t + 2] : 3 * t + 2;
        if (a >= n || b >= n || c >= n)
            continue;
        const CVec3<float> e1 = positions[b] - positions[a];
        const CVec3<float> e2 = positions[c] - positions[a];
        const float s1 = textureCoordinates[b].x - textureCoordinates[a].x;
        const float t1 = textureCoordinates[b].y - textureCoordinates[a].y;
        const float s2 = textureCoordinates[c].x - textureCoordinates[a].x;
        const float t2 = textureCoordinates[c].y - textureCoordinates[a].y;
        // Collinear coordinates give the triangle no texture directions; their infinite or
        // undefined ones would spread into every vertex it shares.
        const float r = 1.0f / (s1 * t2 - s2 * t1);
        if (!std::isfinite(r))
            continue;
        // Solves e1 = u * s1 + v * t1 and e2 = u * s2 + v * t2 for the two directions. With (s1,
        // t1) = (1, 0) and (s2, t2) = (0, 1), r is 1, so u is e1 and v is e2.
        const CVec3<float> u = (e1 * t2 - e2 * t1) * r;
        const CVec3<float> v = (e2 * s1 - e1 * s2) * r;
        for (const std::size_t corner : {a, b, c}) {
            uSums[corner] += u;
            vSums[corner] += v;
        }
    }
    tangents.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CVec3<float>& normal = normals[i];
        // Takes away the part of the sum that runs along the normal. This is exact only for
        // normals of unit length.
        const CVec3<float> t = uSums[i] - normal * normal.Dot(uSums[i]);
        const float length = t.Length();
        // A vertex without a usable triangle, or whose sum runs along its normal, gets a zero
        // tangent instead of a division by almost nothing.
        CVec3<float> tangent = length < c_shortest ? CVec3<float>() : t * (1.0f / length);
        // A negative value means that normal, u and v form a left-handed set, as on mirrored
        // texture coordinates.
        if (normal.Cross(uSums[i]).Dot(vSums[i]) < 0.0f)
            tangent = -tangent;
        tangents[i] = tangent;
    }
}

void CTangentHelper::GenTangents(const std::vector<CVec3<float>>& positions, const std::vector<int>& indices,
                                 const std::vector<CVec3<float>>& normals,
                                 const std::vector<CVec2<float>>& textureCoordinates,
                                 std::vector<CVec3<float>>& tangents)
{
    // A negative index becomes one beyond every list, so that its triangle is left out.
    const std::vector<unsigned int> unsignedIndices(indices.begin(), indices.end());
    GenTangents(positions, unsignedIndices, normals, textureCoordinates, tangents);
}

void CTangentHelper::GenTangents(const std::vector<CVec3<float>>& positions, const std::vector<CVec3<float>>& normals,
                                 const std::vector<CVec2<float>>& textureCoordinates,
                                 std::vector<CVec3<float>>& tangents)
{
    GenTangents(positions, std::vector<unsigned int>(), normals, textureCoordinates, tangents);
}

// Uses the first texture coordinate set. A null renderable leaves the output unchanged, as do
// lists of unequal length.
void CTangentHelper::GenTangents(CPrimitiveRenderable* renderable, std::vector<CVec3<float>>& tangents)
{
    if (!renderable)
        return;
    std::vector<CVec3<float>> positions, normals;
    std::vector<unsigned int> indices;
    std::vector<CVec2<float>> coordinates;
    renderable->GetVertexArray(positions);
    renderable->GetIndexArray(indices);
    renderable->GetNormalArray(normals);
    renderable->GetTextureArray(0, coordinates);
    GenTangents(positions, indices, normals, coordinates, tangents);
}

} // namespace kbe
