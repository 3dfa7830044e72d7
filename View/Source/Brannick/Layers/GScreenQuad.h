#pragma once

// The quad that fills a viewport whatever the scene camera does: what the below-lay imposter,
// the sky imposter and the sky atmosphere draw. A camera at (1, 0, 0) looking at the origin
// with +z up, whose projection keeps x and y and flips depth, sees the square of side 2 in
// the plane x = 0 exactly over its whole view, at clip depth 1 (the far plane, not clipped):
// world y runs to the right and z upward.

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <array>

namespace kbe {

class CCamera;
class CStateSet;

struct CScreenQuad
{
    /// Top left, bottom left, top right, bottom right: a triangle strip.
    static constexpr std::array<CVec3<float>, 4> c_positions = {CVec3<float>(0, -1, 1), CVec3<float>(0, -1, -1),
                                                                CVec3<float>(0, 1, 1), CVec3<float>(0, 1, -1)};

    /// The projection diag(1, 1, -1, 1).
    static CMatrix4<float> Projection() { return CMatrix4<float>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1); }
    /// Places the camera as above and gives it the projection.
    static void PlaceCamera(CCamera& camera);
    /// On render system 4 only, where nothing draws without a program: "StandardShader" when it
    /// is complete, with the camera's view-projection as its "mvpMatrix". The camera never
    /// moves, so the value is set once.
    static void UseStandardShader(CStateSet& states, const CCamera& camera);
};

} // namespace kbe
