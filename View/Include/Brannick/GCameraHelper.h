#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CBox2.h>
#include <Quillon/CBox3.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

namespace kbe {

class CCamera;
class CFrustum;

/// Camera conversions shared by the passes, culling and picking, and the fitting of a
/// camera's depth range to a box. Stateless; the camera passed must not be null.
///
/// Coordinates:
/// - device: the normalised coordinates of the camera's projection, x and y from −1 to 1
///   across the viewport, depth from −1 (near) to 1 (far);
/// - viewport: integer pixels from the viewport's lower left corner (x to the right, y
///   upward) with a depth from 0 (near) to 1 (far).
/// Device and world meet through the camera's double view-projection and its inverse, with the
/// division by w. A viewport size of 0 gives non-finite positions.
class BRANNICK_API CCameraHelper
{
public:
    static CVec3<float> DevicePosToWorldPos(const CCamera* camera, const CVec3<float>& device);
    static CVec3<double> DevicePosToWorldPosd(const CCamera* camera, const CVec3<float>& device);

    /// The pixel divided by the viewport size (not the size less one, unlike
    /// WorldPosToViewportPos), so pixel (w/2, h/2) is the centre of the view.
    static CVec3<float> ViewportPosToWorldPos(const CCamera* camera, const CVec2<int>& pixel, float depth, int width,
                                              int height);
    static CVec3<double> ViewportPosToWorldPosd(const CCamera* camera, const CVec2<int>& pixel, float depth, int width,
                                                int height);

    /// The device position scaled by the viewport size less one and rounded half away from
    /// zero (|value| up to 0.4 gives 0), so the centre of a 101 × 101 view is pixel (50, 50).
    /// Positions beyond the int range are clamped to it; a point in the eye's plane, whose
    /// device position is not a number, gives pixel 0.
    static void WorldPosToViewportPos(const CCamera* camera, const CVec3<float>& world, int width, int height,
                                      CVec2<int>& pixel, float& depth);

    /// The part of the view behind a rectangle of viewport pixels, from the near depth to the
    /// far depth (each 0 to 1), the pixels divided by the viewport size as in
    /// ViewportPosToWorldPos. Planes and ray as for GetFullFrustum.
    static void GetFrustum(const CCamera* camera, const CBox2<int>& rectangle, int width, int height, CFrustum& frustum,
                           float nearDepth, float farDepth);

    /// The camera's whole view volume: the corners of the normalised device cube unprojected
    /// with the double-precision inverse view-projection, near face first. The frustum has
    /// the planes front, back, left, right, top, bottom, normals inward, and the pick ray
    /// along the camera's axis.
    static void GetFullFrustum(const CCamera* camera, CFrustum& frustum);

    /// Near and far distances that enclose the box as seen by the camera: its corners' depths
    /// in front of the eye, each end grown by 5 % of its distance but by no more than 5 % of
    /// the range or 200 units, whichever is larger. A far side behind the eye counts as 1 and
    /// a near side behind it as 0; a perspective near never comes closer than 0.0003 × far,
    /// an orthographic near never below 0. The camera is not changed.
    static void CalcNearFarDist(const CCamera* camera, const CBox3<float>& box, float& nearDist, float& farDist);

    /// For an orthographic camera: moves the eye along its line of sight so that the box's
    /// centre lies at half the depth range, near 0 and far the range, the range being the
    /// box's depth extent along the line of sight plus the margin (5 % of the extent for a
    /// margin below 1e-6), at least the minimum depth. The eye's move and the new depth range
    /// are announced as separate changes. False, changing nothing, for a perspective camera
    /// or when the new eye or range is not finite within float range (the camera's storage).
    static bool ResetOrthoCameraPostionAndCulling(CCamera* camera, const CBox3<float>& box, double margin,
                                                  double minDepth);
};

} // namespace kbe
