#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSimpleVisualNode.h>

#include <Orvell/CColor.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <vector>

namespace kbe {

// Solid shapes of one renderable each, filled once by their class's static generator. The
// generators are public so that other geometry (view axes, anchor spheres) builds the same
// meshes: their vertex order, winding (counter-clockwise seen from outside) and normals are
// part of their contract, and they append to the caller's arrays unless said otherwise.
//
// A shape takes its colour either as the material of its state set (ambient and diffuse) or,
// with vertex colours, as one colour per vertex; a colour with alpha below 255 blends by
// source alpha. Sizes and radii are not validated: zero or negative ones give degenerate or
// inside-out meshes. A negative segment count throws std::length_error before anything is
// built; 0 gives an empty renderable. Shapes belong to the frame thread; the generators keep
// no state and may run on any thread.

/// An axis-aligned box around its centre, six faces of two triangles.
class BRANNICK_API CBlock3D : public CSimpleVisualNode
{
public:
    /// genIndex: 24 vertices and 36 indices, otherwise 36 vertices. genTextureCoord: texture
    /// set 0 and tangents (without vertex colours).
    CBlock3D(const CVec3<float>& centre, float sizeX, float sizeY, float sizeZ, const CColor& colour, bool genIndex,
             bool genTextureCoord, bool vertexColours);

    /// Only the positions are replaced; normals, indices, texture coordinates, tangents and
    /// colours stay.
    void UpdatePosition(const CVec3<float>& centre);
    /// Rebuilds the mesh with texture coordinates in the given set. Tangents are dropped,
    /// vertex colours kept.
    void GenerateTextureCoords(unsigned int set);

    /// Corners by the signs of their offsets from the centre: 0 (−,−,−), 1 (+,−,−),
    /// 2 (+,−,+), 3 (−,−,+), 4 (−,+,−), 5 (+,+,−), 6 (+,+,+), 7 (−,+,+). Faces −y, +x, +y, −x,
    /// +z, −z, each of four corners with texture coordinates (0, 0), (1, 0), (1, 1), (0, 1).
    /// Indexed: four vertices a face and indices b, b+1, b+2, b+2, b+3, b. Otherwise six
    /// vertices a face (corners 0, 1, 2, 2, 3, 0) and the indices are left alone. Texture
    /// coordinates only with genTextureCoord.
    static void GetBlockData(const CVec3<float>& centre, float sizeX, float sizeY, float sizeZ, bool genIndex,
                             bool genTextureCoord, std::vector<CVec3<float>>& positions,
                             std::vector<CVec3<float>>& normals, std::vector<CVec2<float>>& textureCoords,
                             std::vector<unsigned int>& indices);

protected:
    ~CBlock3D() override = default;

private:
    CVec3<float> m_centre;
    float m_sizeX;
    float m_sizeY;
    float m_sizeZ;
    bool m_vertexColours;
};

/// A cone standing on its base circle in the plane z = base.z, its apex along +z.
class BRANNICK_API CCone3D : public CSimpleVisualNode
{
public:
    CCone3D(const CVec3<float>& baseCentre, float radius, float height, const CColor& colour, int segments,
            bool vertexColours);

    /// Only the positions are replaced.
    void UpdatePosition(const CVec3<float>& baseCentre);

    /// 6 × segments vertices, unindexed: per segment the side triangle (apex, ring i,
    /// ring i + 1), then per segment the base triangle (base, ring i + 1, ring i) facing −z.
    static void GetConeData(const CVec3<float>& baseCentre, float radius, float height,
                            std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals, int segments);

protected:
    ~CCone3D() override = default;

private:
    CVec3<float> m_baseCentre;
    float m_radius;
    float m_height;
    int m_segments;
};

/// A closed cylinder whose axis runs along +z from its base centre.
class BRANNICK_API CCylinder3D : public CSimpleVisualNode
{
public:
    CCylinder3D(const CVec3<float>& baseCentre, float radius, float height, const CColor& colour, int segments,
                bool vertexColours);

    /// 12 × segments vertices, unindexed: the side (two triangles a segment), the bottom cap
    /// facing −z, then the top cap facing +z.
    static void GetCylinderData(const CVec3<float>& baseCentre, float radius, float height,
                                std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals, int segments);

protected:
    ~CCylinder3D() override = default;
};

/// A faceted sphere, always indexed.
class BRANNICK_API CSphere3D : public CSimpleVisualNode
{
public:
    /// precision: the largest distance between the facets and the sphere. genTextureCoord:
    /// texture set 0 (longitude and latitude over the unit square) and tangents. On render
    /// system 4 a vertex-coloured sphere draws with "StandardShader" once it is completed.
    CSphere3D(const CVec3<float>& centre, float precision, float radius, const CColor& colour, bool genTextureCoord,
              bool vertexColours);

    /// Empties the four outputs (the texture coordinates when given) and fills them with an
    /// indexed triangle list at the precision and an angle tolerance of 15 degrees. Throws
    /// CErrorException for a radius that is not positive and finite.
    static void GetSphereData(const CVec3<float>& centre, float precision, float radius,
                              std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
                              std::vector<unsigned int>& indices, std::vector<CVec2<float>>* textureCoords);
    /// The same with the caller's angle tolerance (radians).
    static void GetSphereDataEx(const CVec3<float>& centre, float radius, float precision, float angleTolerance,
                                std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
                                std::vector<unsigned int>& indices, std::vector<CVec2<float>>* textureCoords);

protected:
    ~CSphere3D() override = default;
};

} // namespace kbe
