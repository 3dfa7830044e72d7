#pragma once

// Pieces of the drawing space that the device and the uniform auto-linker share, so that
// both describe canvas drawing and large-coordinate planes the same way.

#include <Brannick/GCamera.h>
#include <Brannick/GLargeCoordsGlobalManager.h>

#include <Orvell/CSingleton.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>
#include <Quillon/MathTolerance.h>

namespace kbe {

/// The projection of canvas drawing: viewport pixels with the origin at the lower-left
/// corner, y upward, depth −1 to 1 mapped to z −1 to 1 reversed (orthographic, near −1,
/// far 1).
inline CMatrix4f MakeCanvasProjection(float width, float height)
{
    return CMatrix4f(2.0f / width, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f / height, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, -1.0f,
                     -1.0f, 0.0f, 1.0f);
}

/// A unit copy; a vector too short to have a direction stays as it is.
inline CVec3f NormalisedOrKept(const CVec3f& v)
{
    const float length = v.Length();
    return length < MathTolerance<float> ? v : v / length;
}

/// The offset of d that moves a plane to coordinates relative to the current camera's
/// reference origin while the large-coordinate fix is on; 0 otherwise, or without a current
/// camera.
inline double ReferenceOriginShift(const CVec4<double>& plane)
{
    const CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    if (!registry.IsLargeCoordsFixEnable())
        return 0.0;
    const CCamera* camera = registry.GetCurrentCamera();
    if (!camera)
        return 0.0;
    const CVec3<double>& origin = camera->GetRefPos();
    return plane.x * origin.x + plane.y * origin.y + plane.z * origin.z;
}

} // namespace kbe
