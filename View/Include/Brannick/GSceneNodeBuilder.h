#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CColor.h>

#include <vector>

namespace kbe {

class CGeometry;
class CSceneNode;

/// Turns curves and surfaces into scene nodes ready to draw: a curve becomes a visual node
/// with one unlit line list in the colour, a surface one lit triangle mesh of that diffuse
/// colour (seen from both sides, with two-sided lighting, for GT_PLANAR_POLYGON). The type code
/// decides, except that asLines draws any geometry as the lines the faceting gives for it.
/// The precisions are the faceting's distance and angle tolerances. A kind the faceting does
/// not know gives an empty renderable (and the faceting's logged error).
///
/// Static operations only; the host's thread that builds the scene.
class BRANNICK_API CSceneNodeBuilder
{
public:
    /// A new visual node (reference count 0: the caller takes the first reference) with one
    /// primitive renderable. Throws CErrorException for a null geometry.
    static CSceneNode* Build(CGeometry* geometry, const CColor& color, bool asLines, double precision1,
                             double precision2);
    /// A new group node (count 0) with one child per geometry, in order. Throws
    /// CErrorException, building nothing, when a geometry is null.
    static CSceneNode* Build(std::vector<CGeometry*> geometries, const CColor& color, bool asLines, double precision1,
                             double precision2);

protected:
    /// Codes 1 to 8, 100 to 105, 1300, 1304, 1305, 1502 and 1503.
    static bool IsLineType(int type);
};

} // namespace kbe
