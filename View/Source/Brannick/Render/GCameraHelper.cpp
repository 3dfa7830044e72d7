#include <Brannick/GCameraHelper.h>

#include <Brannick/GCamera.h>
#include <Brannick/GFrustum.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace kbe {

namespace {

// Pixels and depth of a viewport as device coordinates: the pixel divided by the viewport
// size, in float.
CVec3<float> ViewportToDevice(int x, int y, float depth, int width, int height)
{
    return {2.0f * (float(x) / float(width)) - 1.0f, 2.0f * (float(y) / float(height)) - 1.0f, 2.0f * depth - 1.0f};
}

// Half away from zero, with everything up to 0.4 from zero (and a value that is not a
// number) giving 0; clamped so that the conversion to int stays defined.
int RoundToPixel(double value)
{
    double rounded = 0.0;
    if (value > 0.4)
        rounded = std::floor(value + 0.5);
    else if (value < -0.4)
        rounded = -std::floor(0.5 - value);
    return int(std::clamp(rounded, double(INT_MIN), double(INT_MAX)));
}

// The frustum through eight device points: the near face's four first, then the far face's,
// each top-left, bottom-left, bottom-right, top-right.
void SetFrustumByDeviceCorners(const CCamera* camera, const CVec3<float> (&device)[8], CFrustum& frustum)
{
    CVec3<double> corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = CCameraHelper::DevicePosToWorldPosd(camera, device[i]);
    frustum.SetByFrontAndBackPos(corners);
}

// Finite within float range: the camera stores eye and depths as floats.
bool FitsFloat(double value)
{
    return std::fabs(value) <= FLT_MAX;
}

// The aspect of a viewport: width over height, 1 without a height.
float ViewportAspect(int width, int height)
{
    return height > 0 ? float(width) / float(height) : 1.0f;
}

// The camera's line of sight, up and right directions as unit vectors in the precision of the
// fit; the right vector is zero when direction and up are parallel.
template <class T>
struct CViewAxes
{
    CVec3<T> eye, direction, up, right;

    explicit CViewAxes(const CCamera* camera)
        : eye(camera->Position()),
          // The stored direction need not have unit length; the fits measure along it.
          direction(CVec3<T>(camera->Direction()).Normalized()), up(CVec3<T>(camera->UpDirection()).Normalized()),
          right(direction.Cross(up).Normalized())
    { }
};

// The depth range of the orthographic fits over the depths of a depth box's corners: their
// extent plus the margin, or plus a fifth of the box's diagonal for a margin below 1e-6, at
// least the minimum depth. The deepest corner, from below every depth so that corners behind
// the reference eye count as they are, goes to `deepest`.
double OrthoDepthRange(const double (&depths)[8], double diagonal, double margin, double minDepth, double& deepest)
{
    double shallowest = DBL_MAX;
    deepest = -DBL_MAX;
    for (const double depth : depths) {
        shallowest = std::min(shallowest, depth);
        deepest = std::max(deepest, depth);
    }
    const double extent = deepest - shallowest;
    return std::max(margin >= 1e-6 ? extent + margin : extent + 0.2 * diagonal, minDepth);
}

bool IsFinitePoint(const CVec3<double>& p)
{
    return FitsFloat(p.x) && FitsFloat(p.y) && FitsFloat(p.z);
}

// The orthographic fit shared by boxes and tilted boxes: the eye moves along its line of
// sight so that far (at the depth range) passes through the depth box's farthest corner, and
// the orthographic height takes the fitted corners' lateral extent seen from a reference eye
// before the fitted box's centre.
void FitOrtho(CCamera* camera, const CVec3<double>& centre, double fitDiagonal, const CVec3<double> (&fitCorners)[8],
              const CVec3<double> (&depthCorners)[8], double depthDiagonal, int width, int height, double margin,
              double minDepth)
{
    const CViewAxes<double> axes(camera);
    const double aspect = ViewportAspect(width, height);
    const CVec3<double> reference = centre - axes.direction * fitDiagonal;
    double depths[8];
    double vertical = 0.0, horizontal = 0.0;
    for (int k = 0; k < 8; ++k) {
        depths[k] = (depthCorners[k] - reference).Dot(axes.direction);
        const double v = std::fabs(axes.up.Dot(fitCorners[k]) - axes.up.Dot(reference));
        const double h = std::fabs(axes.right.Dot(fitCorners[k]) - axes.right.Dot(reference));
        vertical = std::max(vertical, std::max(h / aspect, v));
        horizontal = std::max(horizontal, std::max(h, v * aspect));
    }
    double deepest = 0.0;
    const double range = OrthoDepthRange(depths, depthDiagonal, margin, minDepth, deepest);
    const double t = deepest - (centre - reference).Dot(axes.direction);
    camera->SetPosition(CVec3<float>(centre + axes.direction * t - axes.direction * range));
    camera->SetNearFarDist(0.0f, float(range), false);
    camera->SetAspectRatio(float(aspect));
    camera->SetOrthoWindowHeight(float(2.0 * (aspect >= 1.0 ? vertical : horizontal)));
}

// Steps c to e of the orthographic point zoom: the depth range over the box from the eye, and
// the eye slid toward the point as the height shrinks, with far through the box's farthest
// corner. Nothing when the new eye is not finite.
void ZoomOrthoEye(CCamera* camera, const CVec3<float>& point, const CBox3<float>& box, float ratio, double margin,
                  double minDepth)
{
    const CViewAxes<double> axes(camera);
    const CBox3<double> fitted(box);
    double depths[8];
    for (int k = 0; k < 8; ++k)
        depths[k] = (fitted.GetCorner(k) - axes.eye).Dot(axes.direction);
    double deepest = 0.0;
    const double range = OrthoDepthRange(depths, (fitted.Max - fitted.Min).Length(), margin, minDepth, deepest);
    const CVec3<double> target(point);
    const CVec3<double> foot = axes.eye + axes.direction * (target - axes.eye).Dot(axes.direction);
    const CVec3<double> eye = axes.eye + (target - foot) * (1.0 - double(ratio)) + axes.direction * (deepest - range);
    if (!IsFinitePoint(eye) || !FitsFloat(range))
        return;
    camera->SetPosition(CVec3<float>(eye));
    camera->SetNearFarDist(0.0f, float(range), false);
}

// Near and far fitted to the box, announced.
void FitNearFar(CCamera* camera, const CBox3<float>& box, float& nearDist, float& farDist)
{
    CCameraHelper::CalcNearFarDist(camera, box, nearDist, farDist);
    camera->SetNearFarDist(nearDist, farDist, true);
}

} // namespace

bool CCameraHelper::PixelSizeAt(const CMatrix4<float>& viewInverse, const CMatrix4<float>& projection,
                                std::uint32_t viewportHeight, const CVec3<float>& point, float& size)
{
    // A viewport without height (a minimised window) has no pixel size: callers keep what
    // they had rather than turn infinite.
    if (viewportHeight == 0 || projection.m[5] == 0.0f)
        return false;
    constexpr float c_epsilon = 1.1920929e-7f;
    float depth = 1.0f;
    if (projection.m[15] == 0.0f) {
        const CVec3<float> eye = viewInverse.GetTranslation();
        const CVec3<float> forward(-viewInverse.m[8], -viewInverse.m[9], -viewInverse.m[10]);
        depth = forward.Dot(point) - forward.Dot(eye);
        const float forwardSquared = forward.Dot(forward);
        if (std::fabs(depth) >= c_epsilon && forwardSquared >= c_epsilon)
            depth /= forwardSquared;
        if (!(depth > 0.0f))
            return false;
    }
    size = 2.0f * (depth / projection.m[5]) / float(viewportHeight);
    return true;
}

CVec3<float> CCameraHelper::DevicePosToWorldPos(const CCamera* camera, const CVec3<float>& device)
{
    return CVec3<float>(DevicePosToWorldPosd(camera, device));
}

CVec3<double> CCameraHelper::DevicePosToWorldPosd(const CCamera* camera, const CVec3<float>& device)
{
    return camera->GetViewProjectionInverseMatrix4d().TransformPoint(CVec3<double>(device));
}

CVec3<float> CCameraHelper::ViewportPosToWorldPos(const CCamera* camera, const CVec2<int>& pixel, float depth,
                                                  int width, int height)
{
    return DevicePosToWorldPos(camera, ViewportToDevice(pixel.x, pixel.y, depth, width, height));
}

CVec3<double> CCameraHelper::ViewportPosToWorldPosd(const CCamera* camera, const CVec2<int>& pixel, float depth,
                                                    int width, int height)
{
    return DevicePosToWorldPosd(camera, ViewportToDevice(pixel.x, pixel.y, depth, width, height));
}

void CCameraHelper::WorldPosToViewportPos(const CCamera* camera, const CVec3<float>& world, int width, int height,
                                          CVec2<int>& pixel, float& depth)
{
    const CVec3<double> device = camera->GetViewProjectionMatrix4d().TransformPoint(CVec3<double>(world));
    pixel.x = RoundToPixel((device.x + 1.0) * 0.5 * double(width - 1));
    pixel.y = RoundToPixel((device.y + 1.0) * 0.5 * double(height - 1));
    depth = (float(device.z) + 1.0f) * 0.5f;
}

void CCameraHelper::GetFrustum(const CCamera* camera, const CBox2<int>& rectangle, int width, int height,
                               CFrustum& frustum, float nearDepth, float farDepth)
{
    const int left = rectangle.Min.x, bottom = rectangle.Min.y, right = rectangle.Max.x, top = rectangle.Max.y;
    const auto corner = [width, height](int x, int y, float depth) {
        return ViewportToDevice(x, y, depth, width, height);
    };
    const CVec3<float> device[8] = {corner(left, top, nearDepth),     corner(left, bottom, nearDepth),
                                    corner(right, bottom, nearDepth), corner(right, top, nearDepth),
                                    corner(left, top, farDepth),      corner(left, bottom, farDepth),
                                    corner(right, bottom, farDepth),  corner(right, top, farDepth)};
    SetFrustumByDeviceCorners(camera, device, frustum);
}

void CCameraHelper::GetFullFrustum(const CCamera* camera, CFrustum& frustum)
{
    const CVec3<float> device[8] = {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},
                                    {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1}};
    SetFrustumByDeviceCorners(camera, device, frustum);
}

void CCameraHelper::CalcNearFarDist(const CCamera* camera, const CBox3<float>& box, float& nearDist, float& farDist)
{
    const CMatrix4<float>& view = camera->GetViewMatrix();
    float deepest = -FLT_MAX;
    float shallowest = FLT_MAX;
    for (int k = 0; k < 8; ++k) {
        const float depth = -view.TransformPoint(box.GetCorner(k)).z;
        if (depth > deepest)
            deepest = depth;
        if (depth < shallowest)
            shallowest = depth;
    }

    float farthest = deepest <= 0.0f ? 1.0f : deepest;
    // No corner depth at all (an empty box) leaves the smallest at its start value.
    float nearest = (shallowest < 0.0f || std::fabs(shallowest - FLT_MAX) < FLT_EPSILON) ? 0.0f : shallowest;

    const float margin = std::max(std::fabs(farthest - nearest) * 0.05f, 200.0f);
    farthest += std::min(farthest * 0.05f, margin);
    nearest -= std::min(nearest * 0.05f, margin);

    nearDist = camera->IsOrtho() ? std::max(0.0f, nearest) : std::max(farthest * 0.0003f, nearest);
    farDist = farthest;
}

bool CCameraHelper::ResetOrthoCameraPostionAndCulling(CCamera* camera, const CBox3<float>& box, double margin,
                                                      double minDepth)
{
    if (camera->Type() != CCamera::CT_ORTHOGRAPHIC)
        return false;

    CCamera::EnCameraType type;
    CVec3<double> eye, direction, up;
    double aspect, nearDist, farDist, fieldOfView, orthoHeight;
    camera->GetAllParamsd(type, eye, direction, up, aspect, nearDist, farDist, fieldOfView, orthoHeight);
    // The projections below measure along the line of sight, which the stored direction only
    // gives once it has unit length.
    direction.Normalize();

    const CBox3<double> fitted(box);
    const CVec3<double> centre = (fitted.Min + fitted.Max) * 0.5;
    const CVec3<double> foot = eye + direction * direction.Dot(centre - eye);

    // The deepest corner starts below every depth, so that a box wholly behind the eye gets
    // its own extent as the range.
    double shallowest = DBL_MAX;
    double deepest = -DBL_MAX;
    for (int k = 0; k < 8; ++k) {
        const double depth = direction.Dot(fitted.GetCorner(k) - eye);
        shallowest = std::min(shallowest, depth);
        deepest = std::max(deepest, depth);
    }

    double range = margin >= 1e-6 ? (deepest - shallowest) + margin : (deepest - shallowest) * 1.05;
    if (range < minDepth)
        range = minDepth;

    const CVec3<double> newEye = foot - direction * (range / 2.0);
    if (!FitsFloat(newEye.x) || !FitsFloat(newEye.y) || !FitsFloat(newEye.z) || !FitsFloat(range))
        return false;
    camera->SetPosition(CVec3<float>(newEye));
    camera->SetNearFarDist(0.0f, float(range), true);
    return true;
}

void CCameraHelper::ZoomToBox(CCamera* camera, const CBox3<float>& box, int width, int height)
{
    // An empty box has no corners to fit.
    if (!box.IsValid())
        return;
    const CViewAxes<float> axes(camera);
    const float aspect = ViewportAspect(width, height);
    const CVec3<float> centre = box.GetCenter();
    const float halfAngle = camera->FieldOfView() * 0.5f;
    const CVec3<float> reference = centre - axes.direction * (box.GetRadius() / std::sin(halfAngle));
    const float centreDepth = std::fabs(axes.direction.Dot(centre - reference));

    // The corner that looks steepest from the reference eye, vertically and horizontally.
    const auto steeper = [](float size, float depth, float& steepSize, float& steepDepth) {
        if (std::fabs(steepSize) < FLT_EPSILON || std::fabs(steepDepth) < FLT_EPSILON ||
            size > depth * steepSize / steepDepth) {
            steepSize = size;
            steepDepth = depth;
        }
    };
    float vertical = 0.0f, verticalDepth = 0.0f, horizontal = 0.0f, horizontalDepth = 0.0f;
    for (int k = 0; k < 8; ++k) {
        const CVec3<float> corner = box.GetCorner(k);
        const float depth = std::fabs(axes.direction.Dot(corner - reference));
        const float v = std::fabs(axes.up.Dot(corner) - axes.up.Dot(reference));
        const float h = std::fabs(axes.right.Dot(corner) - axes.right.Dot(reference));
        steeper(std::max(h / aspect, v), depth, vertical, verticalDepth);
        steeper(std::max(h, v * aspect), depth, horizontal, horizontalDepth);
    }
    const float tangent = std::tan(halfAngle);
    float distance = aspect < 1.0f ? horizontal / tangent + (centreDepth - horizontalDepth)
                                   : vertical / tangent + (centreDepth - verticalDepth);
    // The steepest corner is chosen as seen from the far reference eye; from the nearer eye a
    // corner nearer the camera can reach past the edge of the view (the near corner of a
    // grid seen from above in a wide view). The eye steps back until every corner is inside:
    // a corner along the axis by `along` and beside it by v and h needs the centre at
    // v / tan(vertical half angle) − along, and likewise across.
    const float verticalTangent = aspect < 1.0f ? tangent / aspect : tangent;
    const float horizontalTangent = verticalTangent * aspect;
    for (int k = 0; k < 8; ++k) {
        const CVec3<float> offset = box.GetCorner(k) - centre;
        const float along = axes.direction.Dot(offset);
        distance = std::max({distance, std::fabs(axes.up.Dot(offset)) / verticalTangent - along,
                             std::fabs(axes.right.Dot(offset)) / horizontalTangent - along});
    }
    camera->SetPosition(centre - axes.direction * distance);
    camera->SetAspectRatio(aspect);

    float nearDist = 0.0f, farDist = 0.0f;
    CalcNearFarDist(camera, box, nearDist, farDist);
    camera->SetNearFarDist(nearDist, farDist, false);
    if (camera->IsOrtho())
        camera->SetOrthoWindowHeight(
            float(2.0 * std::tan(double(camera->FieldOfView()) * 0.5) * (double(nearDist) + double(farDist)) * 0.5));
}

void CCameraHelper::ZoomToBoxOrtho(CCamera* camera, const CBox3<float>& fitBox, const CBox3<float>& depthBox, int width,
                                   int height, double margin, double minDepth)
{
    if (!fitBox.IsValid() || !depthBox.IsValid())
        return;
    const CBox3<double> fitted(fitBox), depth(depthBox);
    CVec3<double> fitCorners[8], depthCorners[8];
    for (int k = 0; k < 8; ++k) {
        fitCorners[k] = fitted.GetCorner(k);
        depthCorners[k] = depth.GetCorner(k);
    }
    FitOrtho(camera, (fitted.Min + fitted.Max) * 0.5, (fitted.Max - fitted.Min).Length(), fitCorners, depthCorners,
             (depth.Max - depth.Min).Length(), width, height, margin, minDepth);
}

void CCameraHelper::ZoomToTiltBoxOrtho(CCamera* camera, const TiltBox3<double>& box, int width, int height,
                                       double margin, double minDepth)
{
    CVec3<double> corners[8];
    for (int k = 0; k < 8; ++k)
        corners[k] = box.GetCorner(k);
    const double diagonal = (box.localMax - box.localMin).Length();
    FitOrtho(camera, box.GetCenter(), diagonal, corners, corners, diagonal, width, height, margin, minDepth);
}

void CCameraHelper::Scale(CCamera* camera, float factor, const CBox3<float>& box)
{
    // A zero factor would throw the eye to infinity and divide the orthographic height by 0.
    if (!std::isfinite(factor) || std::fabs(factor) < FLT_EPSILON)
        return;
    const CViewAxes<float> axes(camera);
    const float t = axes.direction.Dot(box.GetCenter() - axes.eye);
    const CVec3<float> foot = axes.eye + axes.direction * t;
    const float k = t < 0.0f ? factor : 1.0f / factor;
    camera->SetPosition(axes.eye * k + foot * (1.0f - k));
    if (camera->Type() == CCamera::CT_ORTHOGRAPHIC)
        camera->SetOrthoWindowHeight(camera->GetOrthoWindowHeight() / factor);
}

void CCameraHelper::ZoomToPoint(CCamera* camera, const CVec3<float>& point, float ratio, float threshold, float step)
{
    const CVec3<double> eye(camera->Position());
    const CVec3<double> target(point);
    CVec3<double> newEye;
    if (threshold > 0.0f && (target - eye).Length() <= double(threshold)) {
        const double signedStep = ratio > 1.0f ? -double(step) : double(step);
        newEye = eye + (target - eye).Normalized() * signedStep;
    } else {
        newEye = target * (1.0 - double(ratio)) + eye * double(ratio);
    }
    // SetPosition refuses what is not finite; a finite double beyond float range is too.
    if (IsFinitePoint(newEye))
        camera->SetPosition(CVec3<float>(newEye));
}

void CCameraHelper::ZoomToPointEx(CCamera* camera, const CVec3<float>& point, const CBox3<float>& box, float ratio,
                                  float threshold, float step)
{
    float nearDist = 0.0f, farDist = 0.0f;
    ZoomToPoint(camera, point, ratio, threshold, step);
    FitNearFar(camera, box, nearDist, farDist);
}

void CCameraHelper::ZoomToPointLimited(CCamera* camera, const CVec3<float>& point, const CBox3<float>& box, float ratio,
                                       float limit, float threshold, float step)
{
    const CVec3<float> eye = camera->Position();
    float nearDist = 0.0f, farDist = 0.0f;
    ZoomToPoint(camera, point, ratio, threshold, step);
    FitNearFar(camera, box, nearDist, farDist);
    if (2.0f * std::tan(camera->FieldOfView() * 0.5f) * (nearDist + farDist) * 0.5f > limit) {
        camera->SetPosition(eye);
        FitNearFar(camera, box, nearDist, farDist);
    }
}

void CCameraHelper::ZoomToPointOrtho(CCamera* camera, const CVec3<float>& point, const CBox3<float>& box, float ratio,
                                     float minHeight, double margin, double minDepth, bool eyeOnly)
{
    if (eyeOnly) {
        const CViewAxes<double> axes(camera);
        const CBox3<double> fitted(box);
        double deepest = -DBL_MAX;
        for (int k = 0; k < 8; ++k)
            deepest = std::max(deepest, (fitted.GetCorner(k) - axes.eye).Dot(axes.direction));
        const CVec3<double> eye = axes.eye + axes.direction * (deepest + 1.0) * (1.0 - double(ratio));
        if (IsFinitePoint(eye))
            camera->SetPosition(CVec3<float>(eye));
        return;
    }
    float newHeight = ratio * camera->GetOrthoWindowHeight();
    if (ratio < 1.0f && newHeight < minHeight)
        newHeight = minHeight;
    camera->SetOrthoWindowHeight(newHeight);
    ZoomOrthoEye(camera, point, box, ratio, margin, minDepth);
}

void CCameraHelper::ZoomToPointOrthoLimited(CCamera* camera, const CVec3<float>& point, const CBox3<float>& box,
                                            float ratio, float minHeight, float maxHeight, double margin,
                                            double minDepth, bool eyeOnly)
{
    if (eyeOnly) {
        ZoomToPointOrtho(camera, point, box, ratio, minHeight, margin, minDepth, true);
        return;
    }
    const float height = camera->GetOrthoWindowHeight();
    if ((height == maxHeight && ratio >= 1.0f) || (height == minHeight && ratio <= 1.0f))
        return;
    const float newHeight = ratio < 1.0f ? std::max(ratio * height, minHeight) : std::min(ratio * height, maxHeight);
    camera->SetOrthoWindowHeight(newHeight);
    ZoomOrthoEye(camera, point, box, ratio, margin, minDepth);
}

} // namespace kbe
