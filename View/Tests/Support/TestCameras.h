#pragma once

// Cameras for tests, placed and projected in one call.

#include <Brannick/GCamera.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CVec3.h>

namespace kbe::test {

/// A camera holding exactly these parameters, its matrices following them, nothing
/// announced.
CRefPtr<CCamera> MakeCamera(CCamera::EnCameraType type, const CVec3<double>& eye, const CVec3<double>& direction,
                            const CVec3<double>& up, double aspect, double nearDist, double farDist, double fieldOfView,
                            double orthoHeight);

} // namespace kbe::test
