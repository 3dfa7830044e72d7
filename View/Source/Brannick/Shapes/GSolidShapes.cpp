/*
 * Generates triangle meshes for blocks, cones, cylinders and spheres and loads them into the
 * node's renderable. Each constructor has a data function fill plain vectors, uploads positions
 * and normals, then indices and texture data where the shape has them, and applies the colour
 * last. The order matters, because tangents are computed from arrays already in the renderable and
 * a colour array needs a layout that holds colours. Block and cone keep their dimensions so that
 * they can be rebuilt at another place.
 */
#include <Brannick/GSolidShapes.h>

#include "Resources/GStandardShader.h"

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTangentHelper.h>

#include <Cosgrain/CMeshParameter.h>

#include <Talvane/CSurface3d.h>

#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace kbe {

namespace {

constexpr int c_positionNormal = CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL;
constexpr double c_twoPi = 6.283185307179586;
// This is 15 degrees.
constexpr double c_sphereAngleTolerance = 3.141592653589793 / 12.0;

/// The vertex count of a shape of per-segment vertices a segment, refusing a negative count
/// as the reservation of that many would.
std::size_t SegmentVertexCount(int segments, std::size_t perSegment)
{
    if (segments < 0)
        throw std::length_error("negative segment count");
    // With 6 vertices a segment, 16 segments give 96; zero segments give an empty shape.
    return perSegment * static_cast<std::size_t>(segments);
}

/// The direction of segment i of n around +z, the angle taken in double.
CVec2<float> SegmentDirection(int i, int n)
{
    // Segment 4 of 16 gives a quarter turn, the direction (0, 1) up to rounding. n is the divisor,
    // but the shape loops do not run for zero segments, so it is not reached with n = 0.
    const double a = i * c_twoPi / n;
    return {float(std::cos(a)), float(std::sin(a))};
}

void SetTrianglesWithNormals(CPrimitiveRenderable& renderable, const std::vector<CVec3<float>>& positions,
                             const std::vector<CVec3<float>>& normals)
{
    renderable.SetPrimitiveType(OT_TRIANGLE_LIST);
    renderable.SetVertexArray(positions, true);
    renderable.SetNormalArray(normals);
}

// Call this after positions, normals and any indices are set: the tangent helper gets only the
// renderable and must find the mesh there. The layout must already have a tangent slot and a
// texture set.
void SetTextureAndTangents(CPrimitiveRenderable& renderable, const std::vector<CVec2<float>>& textureCoords)
{
    renderable.SetTextureArray(0, textureCoords);
    std::vector<CVec3<float>> tangents;
    CTangentHelper::GenTangents(&renderable, tangents);
    renderable.SetTangentArray(tangents);
}

/// The colour per vertex (the layout must hold colours) or as the material; a translucent
/// colour blends by source alpha.
void ApplyColour(CPrimitiveRenderable& renderable, const CColor& colour, bool vertexColours, std::size_t vertexCount)
{
    CStateSet* states = renderable.GetOrCreateStateSet();
    if (vertexColours) {
        renderable.SetColorArray(std::vector<CColor>(vertexCount, colour));
    } else {
        // Without vertex colours the colour lives in the state set, so the vertex layout can stay
        // as it is.
        states->SetAmbient(colour);
        states->SetDiffuse(colour);
    }
    if (colour.a < 255)
        states->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
}

/// Position and normal with colours, dropping tangents.
void UseColourLayout(CPrimitiveRenderable& renderable, std::uint16_t textureSets)
{
    renderable.ModifyVertexDeclaration(c_positionNormal | CPrimitiveRenderable::PRA_COLOR, textureSets);
}

} // namespace

// ---- Block -------------------------------------------------------------------------------------

CBlock3D::CBlock3D(const CVec3<float>& centre, float sizeX, float sizeY, float sizeZ, const CColor& colour,
                   bool genIndex, bool genTextureCoord, bool vertexColours)
    : m_centre(centre), m_sizeX(sizeX), m_sizeY(sizeY), m_sizeZ(sizeZ), m_vertexColours(vertexColours)
{
    m_genIndex = genIndex;
    m_genTextureCoord = genTextureCoord;
    // Six faces of four corners make 24 vertices; without indices, two triangles a face make 36.
    // Corners are not shared between faces, since each face needs its own normal.
    const std::size_t count = genIndex ? 24 : 36;
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> textureCoords;
    std::vector<unsigned int> indices;
    positions.reserve(count);
    normals.reserve(count);
    // The layout gets its tangent slot and texture set before any data is uploaded.
    if (genTextureCoord) {
        textureCoords.reserve(count);
        m_renderable->ModifyVertexDeclaration(c_positionNormal | CPrimitiveRenderable::PRA_TANGENT, 1);
    }
    if (genIndex)
        indices.reserve(36);
    GetBlockData(centre, sizeX, sizeY, sizeZ, genIndex, genTextureCoord, positions, normals, textureCoords, indices);
    SetTrianglesWithNormals(*m_renderable, positions, normals);
    if (genIndex)
        m_renderable->SetIndexArray(indices, true);
    if (genTextureCoord)
        SetTextureAndTangents(*m_renderable, textureCoords);
    // This has to come before ApplyColour, which fills the colour array, and after the tangent
    // step, whose tangents the new layout leaves out.
    if (vertexColours)
        UseColourLayout(*m_renderable, genTextureCoord ? 1 : 0);
    ApplyColour(*m_renderable, colour, vertexColours, positions.size());
}

// Moving a block changes neither normals, indices nor texture coordinates, so only positions are
// uploaded. The stored m_genIndex must be used again: it makes the vertex count and order match
// the arrays that stay. Coordinates are not requested, as they would be thrown away.
void CBlock3D::UpdatePosition(const CVec3<float>& centre)
{
    m_centre = centre;
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> textureCoords;
    std::vector<unsigned int> indices;
    GetBlockData(m_centre, m_sizeX, m_sizeY, m_sizeZ, m_genIndex, false, positions, normals, textureCoords, indices);
    m_renderable->SetVertexArray(positions, true);
}

// Rebuilds the block from its stored centre and sizes, so one moved by UpdatePosition stays where
// it is. The vertex order is the same as at construction, which keeps existing per-vertex colours
// on their vertices.
void CBlock3D::GenerateTextureCoords(unsigned int set)
{
    m_genTextureCoord = true;
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> textureCoords;
    std::vector<unsigned int> indices;
    GetBlockData(m_centre, m_sizeX, m_sizeY, m_sizeZ, m_genIndex, true, positions, normals, textureCoords, indices);
    m_renderable->SetVertexArray(positions, true);
    m_renderable->SetNormalArray(normals);
    if (m_genIndex)
        m_renderable->SetIndexArray(indices, true);
    // Tangents go; the per-vertex colours of a vertex-coloured block stay with the layout.
    m_renderable->ModifyVertexDeclaration(c_positionNormal | (m_vertexColours ? CPrimitiveRenderable::PRA_COLOR : 0),
                                          1);
    m_renderable->SetTextureArray(static_cast<std::uint16_t>(set), textureCoords);
}

// Appends to the vectors without clearing them. They must come in empty, since the indices count
// from the first vertex of this block and not from the current size.
void CBlock3D::GetBlockData(const CVec3<float>& centre, float sizeX, float sizeY, float sizeZ, bool genIndex,
                            bool genTextureCoord, std::vector<CVec3<float>>& positions,
                            std::vector<CVec3<float>>& normals, std::vector<CVec2<float>>& textureCoords,
                            std::vector<unsigned int>& indices)
{
    // Corners 0 to 3 lie on the -y side and 4 to 7 on the +y side, each in the same order around,
    // so corner c + 4 is opposite corner c.
    static constexpr float c_cornerSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                                  {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
    // Each row runs counter-clockwise seen from outside, and its row number picks the matching
    // normal below. For face 0, going along +x and then +z gives a normal along -y. Reordering one
    // table without the other would light the faces wrongly.
    static constexpr int c_faceCorners[6][4] = {{0, 1, 2, 3}, {1, 5, 6, 2}, {5, 4, 7, 6},
                                                {4, 0, 3, 7}, {3, 2, 6, 7}, {0, 4, 5, 1}};
    static constexpr float c_faceNormals[6][3] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    // Every face carries the full 0 to 1 square, whatever its size.
    static constexpr float c_cornerUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Splits the quad along the same diagonal as the indices further down, so both modes give the
    // same triangles.
    static constexpr int c_unindexedCorners[6] = {0, 1, 2, 2, 3, 0};

    const CVec3<float> half(sizeX * 0.5f, sizeY * 0.5f, sizeZ * 0.5f);
    // With the centre at x = 10 and sizeX = 4, corner 1 lies at x = 12 and corner 0 at x = 8.
    const auto corner = [&](int c) {
        return centre +
            CVec3<float>(c_cornerSigns[c][0] * half.x, c_cornerSigns[c][1] * half.y, c_cornerSigns[c][2] * half.z);
    };
    for (unsigned int face = 0; face < 6; ++face) {
        const CVec3<float> normal(c_faceNormals[face][0], c_faceNormals[face][1], c_faceNormals[face][2]);
        const auto append = [&](int k) {
            positions.push_back(corner(c_faceCorners[face][k]));
            normals.push_back(normal);
            if (genTextureCoord)
                textureCoords.emplace_back(c_cornerUV[k][0], c_cornerUV[k][1]);
        };
        if (genIndex) {
            for (int k = 0; k < 4; ++k)
                append(k);
            // Four vertices a face: face 2 starts at 8 and is drawn as 8, 9, 10 and 10, 11, 8.
            const unsigned int b = 4 * face;
            indices.insert(indices.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
        } else {
            for (int k : c_unindexedCorners)
                append(k);
        }
    }
}

// ---- Cone --------------------------------------------------------------------------------------

CCone3D::CCone3D(const CVec3<float>& baseCentre, float radius, float height, const CColor& colour, int segments,
                 bool vertexColours)
    : m_baseCentre(baseCentre), m_radius(radius), m_height(height), m_segments(segments)
{
    // Three vertices for the side triangle and three for the base triangle of each segment. A
    // negative count throws here, before any data is built.
    const std::size_t count = SegmentVertexCount(segments, 6);
    std::vector<CVec3<float>> positions, normals;
    positions.reserve(count);
    normals.reserve(count);
    GetConeData(baseCentre, radius, height, positions, normals, segments);
    SetTrianglesWithNormals(*m_renderable, positions, normals);
    if (vertexColours)
        UseColourLayout(*m_renderable, 0);
    ApplyColour(*m_renderable, colour, vertexColours, positions.size());
}

// The normals depend on radius, height and segment count but not on the place, so they are
// computed again and dropped, while the ones in the renderable stay.
void CCone3D::UpdatePosition(const CVec3<float>& baseCentre)
{
    m_baseCentre = baseCentre;
    std::vector<CVec3<float>> positions, normals;
    positions.reserve(SegmentVertexCount(m_segments, 6));
    GetConeData(m_baseCentre, m_radius, m_height, positions, normals, m_segments);
    m_renderable->SetVertexArray(positions, true);
}

void CCone3D::GetConeData(const CVec3<float>& baseCentre, float radius, float height,
                          std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals, int segments)
{
    // The side normal leans upwards by this angle. For radius 3 and height 4 the cosine is 0.8 and
    // the sine 0.6, and (0.8, 0.6) is at right angles to the side line (-3, 4).
    const float slope = std::atan2(radius, height);
    const float cosSlope = std::cos(slope);
    const float sinSlope = std::sin(slope);
    const auto ringPoint = [&](int i) {
        const CVec2<float> d = SegmentDirection(i, segments);
        return baseCentre + CVec3<float>(radius * d.x, radius * d.y, 0.0f);
    };
    const auto ringNormal = [&](int i) {
        const CVec2<float> d = SegmentDirection(i, segments);
        return CVec3<float>(d.x * cosSlope, d.y * cosSlope, sinSlope).Normalized();
    };
    const CVec3<float> apex = baseCentre + CVec3<float>(0.0f, 0.0f, height);
    for (int i = 0; i < segments; ++i) {
        // The last segment wraps to point 0 instead of computing a full turn, so the seam closes
        // without a rounding gap.
        const int j = (i + 1) % segments;
        const CVec3<float> mi = ringNormal(i), mj = ringNormal(j);
        positions.insert(positions.end(), {apex, ringPoint(i), ringPoint(j)});
        // The tip has no normal of its own. Each side triangle gives it the mean of its two ring
        // normals, while ring vertices use the same normal in both neighbouring triangles and
        // shade smoothly.
        normals.insert(normals.end(), {(mi + mj).Normalized(), mi, mj});
    }
    const CVec3<float> down(0.0f, 0.0f, -1.0f);
    for (int i = 0; i < segments; ++i) {
        const int j = (i + 1) % segments;
        // The ring points are swapped compared with the side, so that the base faces down.
        positions.insert(positions.end(), {baseCentre, ringPoint(j), ringPoint(i)});
        normals.insert(normals.end(), {down, down, down});
    }
}

// ---- Cylinder ----------------------------------------------------------------------------------

CCylinder3D::CCylinder3D(const CVec3<float>& baseCentre, float radius, float height, const CColor& colour, int segments,
                         bool vertexColours)
{
    // Each segment takes 12 vertices: six for the side quad and three for each cap. Sixteen
    // segments make 192.
    const std::size_t count = SegmentVertexCount(segments, 12);
    std::vector<CVec3<float>> positions, normals;
    positions.reserve(count);
    normals.reserve(count);
    GetCylinderData(baseCentre, radius, height, positions, normals, segments);
    SetTrianglesWithNormals(*m_renderable, positions, normals);
    if (vertexColours)
        UseColourLayout(*m_renderable, 0);
    ApplyColour(*m_renderable, colour, vertexColours, positions.size());
}

void CCylinder3D::GetCylinderData(const CVec3<float>& baseCentre, float radius, float height,
                                  std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
                                  int segments)
{
    const CVec3<float> up(0.0f, 0.0f, height);
    const auto offset = [&](int i) {
        const CVec2<float> d = SegmentDirection(i, segments);
        return CVec3<float>(radius * d.x, radius * d.y, 0.0f);
    };
    for (int i = 0; i < segments; ++i) {
        const int j = (i + 1) % segments;
        const CVec3<float> bi = baseCentre + offset(i), bj = baseCentre + offset(j);
        // Side normals point straight out from the axis with no z part. Taking them from the
        // offset, not from the point, keeps them independent of baseCentre.
        const CVec3<float> mi = offset(i).Normalized(), mj = offset(j).Normalized();
        // Two triangles per quad, both counter-clockwise from outside and split along the diagonal
        // from bi to bj + up. The normals in the next line must follow the same order.
        positions.insert(positions.end(), {bi, bj, bj + up, bi, bj + up, bi + up});
        normals.insert(normals.end(), {mi, mj, mj, mi, mj, mi});
    }
    const CVec3<float> top = baseCentre + up;
    for (int i = 0; i < segments; ++i) {
        const int j = (i + 1) % segments;
        // The bottom cap runs j before i to face down; the top cap below runs i before j to face
        // up.
        positions.insert(positions.end(), {baseCentre, baseCentre + offset(j), baseCentre + offset(i)});
        normals.insert(normals.end(), 3, CVec3<float>(0.0f, 0.0f, -1.0f));
    }
    for (int i = 0; i < segments; ++i) {
        const int j = (i + 1) % segments;
        positions.insert(positions.end(), {top, top + offset(i), top + offset(j)});
        normals.insert(normals.end(), 3, CVec3<float>(0.0f, 0.0f, 1.0f));
    }
}

// ---- Sphere ------------------------------------------------------------------------------------

CSphere3D::CSphere3D(const CVec3<float>& centre, float precision, float radius, const CColor& colour,
                     bool genTextureCoord, bool vertexColours)
{
    // Colours and tangents are declared together in one step, so a sphere can have both, whereas
    // UseColourLayout would drop the tangents.
    const int bits = c_positionNormal | (vertexColours ? CPrimitiveRenderable::PRA_COLOR : 0) |
        (genTextureCoord ? CPrimitiveRenderable::PRA_TANGENT : 0);
    m_renderable->ModifyVertexDeclaration(bits, genTextureCoord ? 1 : 0);
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> textureCoords;
    std::vector<unsigned int> indices;
    // A null pointer for the coordinates tells the mesher to leave them out.
    GetSphereData(centre, precision, radius, positions, normals, indices, genTextureCoord ? &textureCoords : nullptr);
    SetTrianglesWithNormals(*m_renderable, positions, normals);
    m_renderable->SetIndexArray(indices, true);
    if (genTextureCoord)
        SetTextureAndTangents(*m_renderable, textureCoords);
    // The vertex count is known only after meshing, so it comes from the positions.
    ApplyColour(*m_renderable, colour, vertexColours, positions.size());
    if (vertexColours)
        SetStandardShaderForRenderSystem(*m_renderable->GetOrCreateStateSet());
}

// Precision comes before radius here, but after it in GetSphereDataEx. Both are floats, so the
// compiler won't notice a swap.
void CSphere3D::GetSphereData(const CVec3<float>& centre, float precision, float radius,
                              std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
                              std::vector<unsigned int>& indices, std::vector<CVec2<float>>* textureCoords)
{
    GetSphereDataEx(centre, radius, precision, float(c_sphereAngleTolerance), positions, normals, indices,
                    textureCoords);
}

void CSphere3D::GetSphereDataEx(const CVec3<float>& centre, float radius, float precision, float angleTolerance,
                                std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
                                std::vector<unsigned int>& indices, std::vector<CVec2<float>>* textureCoords)
{
    positions.clear();
    normals.clear();
    indices.clear();
    // The faceting appends: earlier coordinates would no longer match the positions.
    if (textureCoords)
        textureCoords->clear();
    const CSphere sphere{CVec3<double>(centre), double(radius)};
    // Precision is given as a chord height, the gap between a facet and the true surface, so a
    // smaller value means more triangles.
    const CMeshParameter parameter(double(precision), double(angleTolerance), DET_CHORD_HEIGHT);
    std::vector<int> triangles;
    parameter.SurfaceToMesh(&sphere, positions, normals, triangles, nullptr, textureCoords);
    parameter.NormalizeSurfaceUV(&sphere, textureCoords);
    // The mesher writes signed indices, while the index array takes unsigned ones; hence the local
    // vector and this copy.
    indices.assign(triangles.begin(), triangles.end());
}

} // namespace kbe
