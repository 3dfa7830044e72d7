#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSimpleVisualNode.h>

#include <Orvell/CColor.h>

#include <Quillon/CMathPlane.h>
#include <Quillon/CVec3.h>

#include <memory>

namespace kbe {

class CPlane;

/// A flat rectangle around a centre, spanning width along the width direction and height
/// along the height direction (both made unit length), with texture coordinates from (0, 0)
/// at the (−width/2, −height/2) corner to (1, 1), and tangents unless vertex-coloured;
/// optionally seen and lit from both sides. It keeps the rectangle as a plane surface for
/// its geometric queries. Zero or parallel directions and non-positive extents give a
/// degenerate rectangle. Not copied: it owns its surface. Frame thread only.
class BRANNICK_API CPlane3D : public CSimpleVisualNode
{
public:
    CPlane3D(const CVec3<float>& centre, const CVec3<float>& widthDir, const CVec3<float>& heightDir, float width,
             float height, const CColor& colour, bool twoSided, bool vertexColours);
    CPlane3D(const CPlane3D&) = delete;
    CPlane3D& operator=(const CPlane3D&) = delete;

    CVec3<float> GetCenterPos() const;
    CVec3<float> GetWidthDir() const;
    CVec3<float> GetHeightDir() const;
    /// Width direction × height direction, unit length.
    CVec3<float> GetNormal() const;
    float GetWidth() const;
    float GetHeight() const;
    /// The length of the rectangle's diagonal.
    float GetDiagonalLength() const;
    /// Through the centre, along the normal.
    CMathPlane<float> GetMathPlane() const;

protected:
    ~CPlane3D() override;
    /// Sets the surface and rebuilds the four vertices with their normals, texture
    /// coordinates and tangents.
    void SetGeometry(const CVec3<double>& centre, const CVec3<double>& widthDir, const CVec3<double>& heightDir,
                     double width, double height);

private:
    std::unique_ptr<CPlane> m_plane;
};

} // namespace kbe
