/*
 * Builds the matrix that mirrors points in a plane, and places a reflection camera by sending the
 * main camera's position and axes through it.
 */
#include <Brannick/GReflectionPlane.h>

#include <Brannick/GCamera.h>

namespace kbe {
namespace {

constexpr float c_lengthEpsilon = 1.1920929e-7f;

} // namespace

CMatrix4f CReflectionPlane::MirrorMatrix(const CVec3<float>& normal, const CVec3<float>& point)
{
    const float length = normal.Length();
    // Guards the division below; a normal without length gives a default matrix.
    if (length < c_lengthEpsilon)
        return CMatrix4f();
    const CVec3<float> n = normal / length;
    const float distance = n.Dot(point);
    // p' = p - 2 (p . n - P . n) n, written for row vectors.
    const float c[3] = {n.x, n.y, n.z};
    CMatrix4f mirror;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            mirror.m[row * 4 + column] = (row == column ? 1.0f : 0.0f) - 2.0f * c[row] * c[column];
        // For normal (0,0,2) and point (0,0,3), n is (0,0,1) and distance 3, so z is scaled by -1
        // and shifted by 6: z = 1 maps to 5.
        mirror.m[12 + row] = 2.0f * distance * c[row];
    }
    return mirror;
}

void CReflectionPlane::MirrorCamera(const CCamera& main, CCamera& reflection, const CVec3<float>& normal,
                                    const CVec3<float>& point)
{
    const CMatrix4f mirror = MirrorMatrix(normal, point);
    const CVec3<float> eye = main.Position();
    const CVec3<float> mirroredEye = mirror.TransformPoint(eye);
    reflection.SetAspectRatio(main.AspectRatio());
    reflection.SetPosition(mirroredEye);
    // Subtracting two mirrored points cancels the translation and leaves a pure direction. The up
    // vector is also negated: over a floor, (0,1,0) mirrors to (0,-1,0) and is set as (0,1,0).
    reflection.SetDirection(mirror.TransformPoint(eye + main.Direction()) - mirroredEye);
    reflection.SetUpDirection(mirroredEye - mirror.TransformPoint(eye + main.UpDirection()), true);
}

} // namespace kbe
