#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CBox2.h>
#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>
#include <Quillon/TiltBox3.h>

#include <cstdint>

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
    /// The world size of one viewport pixel at a point, 2d / (P5 · H): d is the point's depth
    /// along the view direction (divided by that direction's squared length), or 1 under an
    /// orthographic projection (P15 not 0); P5 is element 5 of the projection and H the
    /// viewport height. False, with size untouched, when the point is at or behind the eye or the
    /// viewport has no height.
    static bool PixelSizeAt(const CMatrix4<float>& viewInverse, const CMatrix4<float>& projection,
                            std::uint32_t viewportHeight, const CVec3<float>& point, float& size);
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

    // Zoom and fitting. None turns the camera: they move the eye and set near and far, the
    // aspect (width over height, 1 without a height) and the orthographic height. The
    // orthographic forms set near 0 and far a depth range: the depth box's extent along the
    // line of sight plus the margin (a fifth of its diagonal for a margin below 1e-6), at
    // least the minimum depth. The fits of an empty box change nothing.

    /// Moves the eye back along the line of sight until the box fills the view (its
    /// steepest corner at the edge), then fits near and far to it; an orthographic camera
    /// takes the height the perspective view has at mid depth.
    static void ZoomToBox(CCamera* camera, const CBox3<float>& box, int width, int height);
    /// Fits the orthographic height to the fit box and puts far through the depth box's
    /// farthest corner.
    static void ZoomToBoxOrtho(CCamera* camera, const CBox3<float>& fitBox, const CBox3<float>& depthBox, int width,
                               int height, double margin, double minDepth);
    /// ZoomToBoxOrtho with the oriented box as both boxes.
    static void ZoomToTiltBoxOrtho(CCamera* camera, const TiltBox3<double>& box, int width, int height, double margin,
                                   double minDepth);
    /// Brings the eye to 1 / factor of its distance from the box centre's foot on the line of
    /// sight (factor times when the centre lies behind the eye); an orthographic height is
    /// divided by the factor. A factor that is not finite or below FLT_EPSILON in magnitude
    /// changes nothing.
    static void Scale(CCamera* camera, float factor, const CBox3<float>& box);
    /// Moves the eye to ratio × its distance from the point (0.5 halves it, 2 doubles it);
    /// within the threshold (when above 0) it steps toward the point instead, or away for a
    /// ratio above 1.
    static void ZoomToPoint(CCamera* camera, const CVec3<float>& point, float ratio, float threshold, float step);
    /// ZoomToPoint, then near and far fitted to the box and announced.
    static void ZoomToPointEx(CCamera* camera, const CVec3<float>& point, const CBox3<float>& box, float ratio,
                              float threshold, float step);
    /// ZoomToPointEx, undone when the view at mid depth would be taller than the limit.
    static void ZoomToPointLimited(CCamera* camera, const CVec3<float>& point, const CBox3<float>& box, float ratio,
                                   float limit, float threshold, float step);
    /// Multiplies the orthographic height by the ratio (not below the minimum height when
    /// zooming in), slides the eye toward the point as the height shrinks and puts far through
    /// the box's farthest corner. With eye-only the eye alone moves along the line of sight,
    /// by (1 − ratio) of the farthest corner's depth plus one.
    static void ZoomToPointOrtho(CCamera* camera, const CVec3<float>& point, const CBox3<float>& box, float ratio,
                                 float minHeight, double margin, double minDepth, bool eyeOnly);
    /// ZoomToPointOrtho with the height kept between the minimum and the maximum: nothing at
    /// all at a limit the ratio would pass.
    static void ZoomToPointOrthoLimited(CCamera* camera, const CVec3<float>& point, const CBox3<float>& box,
                                        float ratio, float minHeight, float maxHeight, double margin, double minDepth,
                                        bool eyeOnly);
};

} // namespace kbe
