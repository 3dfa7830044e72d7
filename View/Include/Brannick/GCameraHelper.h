#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CCamera;
class CFrustum;

/// Camera conversions shared by the passes and culling. Stateless.
class BRANNICK_API CCameraHelper
{
public:
    /// The camera's whole view volume: the corners of the normalised device cube unprojected
    /// with the double-precision inverse view-projection, near face first. The frustum has
    /// the planes front, back, left, right, top, bottom, normals inward, and the pick ray
    /// along the camera's axis.
    static void GetFullFrustum(CCamera* camera, CFrustum& frustum);
};

} // namespace kbe
