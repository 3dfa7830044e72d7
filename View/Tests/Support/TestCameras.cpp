/*
 * Builds a camera in one call: all its parameters are set first, the camera is invalidated after
 * that, and the caller receives it in a counted pointer.
 */
#include "Support/TestCameras.h"

namespace kbe::test {

CRefPtr<CCamera> MakeCamera(CCamera::EnCameraType type, const CVec3<double>& eye, const CVec3<double>& direction,
                            const CVec3<double>& up, double aspect, double nearDist, double farDist, double fieldOfView,
                            double orthoHeight)
{
    CRefPtr<CCamera> camera(new CCamera);
    camera->SetAllParamsd(type, eye, direction, up, aspect, nearDist, farDist, fieldOfView, orthoHeight);
    camera->Invalidate(true, true, false);
    return camera;
}

} // namespace kbe::test
