#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CCoord3.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <vector>

namespace kbe {

class CTexture;

/// Texture coordinates for meshes: generated from positions and normals by a planar,
/// cylindrical or box projection in a frame, or by a box projection on the mesh's own
/// principal-axis box; transformed in the texture plane; normalised to the unit square.
/// Pure functions over the caller's lists; any thread.
class BRANNICK_API CTextureHelper
{
public:
    enum EnMapType : std::int32_t
    {
        MAP_PLANAR = 0,
        MAP_CYLINDRICAL = 1,
        MAP_BOX = 2 ///< any value other than 0 and 1: a box projection by the vertex normal
    };

    struct MAdjustableParams
    {
        /// Along the frame's three axes; a 0 is replaced by the measured extent.
        CVec3f size;
        /// Multiplies the final coordinates.
        CVec2f tiling{1.0f, 1.0f};
    };

    /// Each (u, v) scaled by 1 / scale, rotated by the direction (normalised; a zero one maps
    /// everything to the offset) and moved by offset / scale.
    static void FormatTextureCoords(std::vector<CVec2f>& coords, const CVec2f& scale, const CVec2f& offset,
                                    const CVec2f& direction);
    /// The same after rotating every coordinate by angle (radians) about the texture origin.
    static void FormatTextureCoords(float angle, std::vector<CVec2f>& coords, const CVec2f& scale, const CVec2f& offset,
                                    const CVec2f& direction);
    /// Appends one coordinate per position, projected in the frame. Does nothing when the
    /// counts of positions and normals differ or are 0.
    static void GenTextureCoords(EnMapType type, const CCoord3f& frame, MAdjustableParams& params,
                                 const std::vector<CVec3f>& positions, const std::vector<CVec3f>& normals,
                                 std::vector<CVec2f>& coords);
    /// Appends one coordinate per position whose normal leaves the mesh's principal-axis box,
    /// then formats the whole list (what it held before included).
    static void GenTextureCoords(const std::vector<CVec3f>& positions, const std::vector<CVec3f>& normals,
                                 std::vector<CVec2f>& coords, const CVec2f& scale, const CVec2f& offset,
                                 const CVec2f& direction);
    /// Maps the coordinates onto the unit square; with keepAspect and a texture, the longer
    /// side keeps the texture's aspect ratio. Coordinates without a range in U or V are left
    /// as they are (logged).
    static void NormalizeTextureCoords(std::vector<CVec2f>& coords, const CTexture* texture, bool keepAspect);
};

} // namespace kbe
