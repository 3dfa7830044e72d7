#include <Brannick/GCameraHelper.h>

#include <Brannick/GCamera.h>
#include <Brannick/GFrustum.h>

namespace kbe {

void CCameraHelper::GetFullFrustum(CCamera* camera, CFrustum& frustum)
{
    const CMatrix4<double>& inverse = camera->GetViewProjectionInverseMatrix4d();
    // Each face counter-clockwise as seen from the eye: top-left, bottom-left, bottom-right,
    // top-right; the near face (depth −1) first.
    constexpr double corners[4][2] = {{-1.0, 1.0}, {-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}};
    CVec3<double> points[8];
    for (int face = 0; face < 2; ++face)
        for (int i = 0; i < 4; ++i)
            points[face * 4 + i] = inverse.TransformPoint({corners[i][0], corners[i][1], face == 0 ? -1.0 : 1.0});
    frustum.SetByFrontAndBackPos(points);
}

} // namespace kbe
