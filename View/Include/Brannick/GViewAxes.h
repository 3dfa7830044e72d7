#pragma once

// Two orientation gizmos the host adds to a scene and places through the node transform: the
// view axes (three coloured arrows around a grey cube) and the anchor sphere (a sphere crossed
// by three coloured discs in the coordinate planes). Built once in the constructor.

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>

#include <Orvell/CColor.h>
#include <Quillon/CVec3.h>

namespace kbe {

class BRANNICK_API CViewAxes : public CGroupNode
{
public:
    /// The arrows run along +x (red), +y (green) and +z (blue) from the origin; all of one
    /// mesh drawn with vertex colours. With showDirScripts, the letters X, Y and Z in the
    /// arrows' colours follow as screen-size labels centred beyond the arrow tips.
    CViewAxes(const CVec3<float>& origin, float blockSize, float shaftRadius, float shaftLength, float coneRadius,
              float coneLength, bool showDirScripts);

    bool GetIsShowDirScripts() const { return m_showDirScripts; }

protected:
    ~CViewAxes() override;

    void CreateAxesGeometry();
    void CreateDirScriptsGeometry();

private:
    CVec3<float> m_origin;
    float m_blockSize;
    float m_shaftRadius;
    float m_shaftLength;
    float m_coneRadius;
    float m_coneLength;
    bool m_showDirScripts;
};

class BRANNICK_API CAnchorSphere : public CGroupNode
{
public:
    /// A sphere of the radius in sphereColour, and discs of 1.2 × radius, 0.01 × radius thick,
    /// in the xy, yz and xz planes in colours 2, 3 and 4, drawn ahead of coplanar geometry.
    CAnchorSphere(float radius, const CColor& sphereColour, const CColor& colour2, const CColor& colour3,
                  const CColor& colour4);

protected:
    ~CAnchorSphere() override;
};

} // namespace kbe
