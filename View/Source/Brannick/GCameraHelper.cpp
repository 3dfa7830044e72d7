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

// Moves the eye alone, through the change protocol for the view; an equal eye changes
// nothing.
void SetEyePosition(CCamera* camera, const CVec3<float>& eye)
{
    CCamera::EnCameraType type;
    CVec3<double> oldEye, direction, up;
    double aspect, nearDist, farDist, fieldOfView, orthoHeight;
    camera->GetAllParamsd(type, oldEye, direction, up, aspect, nearDist, farDist, fieldOfView, orthoHeight);
    const CVec3<double> newEye(eye);
    if (newEye == oldEye)
        return;
    camera->SetAllParamsd(type, newEye, direction, up, aspect, nearDist, farDist, fieldOfView, orthoHeight);
    camera->Invalidate(true, false, true);
}

} // namespace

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
    SetEyePosition(camera, CVec3<float>(newEye));
    camera->SetNearFarDist(0.0f, float(range), true);
    return true;
}

} // namespace kbe
