// The device's frame state: matrix stacks, viewport use, scene-screen conversions, the 2D
// modes, the frame budget, draw statistics and high-resolution screenshots.

#include <Brannick/GGraphicsDevice.h>

#include "Core/GDrawingSpace.h"

#include <Brannick/GFrustum.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <limits>

namespace kbe {

namespace {

// (count − less) × factor, or 0 when the count is too small for one primitive.
std::uint64_t PrimitivesAfter(std::uint64_t count, std::uint64_t less, std::uint64_t factor)
{
    // The comparison comes first because the subtraction is unsigned: 1 vertex less 2 would wrap
    // to a huge count. A strip of 5 vertices, less 2, with 3 instances gives 9 triangles.
    return count > less ? (count - less) * factor : 0;
}

} // namespace

// Must run after each change to the top of the view or projection stack, since SceneToDeviceVector
// and the screenshot snapshot read the stored results instead of computing them.
void CGraphicsDevice::UpdateCachedMatrices()
{
    m_viewInverse = GetViewMatrix().GetInverse();
    m_viewProjection = CurrentViewProjection();
}

void CGraphicsDevice::PopMatrix(MatrixStack& stack)
{
    // The last entry is never removed: the setters and pushes call back() on the stack, which is
    // undefined on an empty vector.
    if (stack.size() > 1) {
        stack.pop_back();
        return;
    }
    CSingleton<CLogManager>::GetInstance().Log(
        std::wstring(L"Matrix stack pop without a matching push: the base matrix is kept."), LL_INVALID_ARGUMENT);
}

void CGraphicsDevice::SetWorldMatrix(const CMatrix4f& m)
{
    // Replaces only the top entry, so a matrix saved by an earlier push comes back unchanged on
    // the pop.
    m_worldStack.back() = m;
}

void CGraphicsDevice::PushWorldMatrix()
{
    // push_back may be given a reference into its own vector, even when it has to reallocate.
    m_worldStack.push_back(m_worldStack.back());
}

void CGraphicsDevice::PopWorldMatrix()
{
    PopMatrix(m_worldStack);
}

void CGraphicsDevice::MultWorldMatrix(const CMatrix4f& m)
{
    // The new matrix is the right-hand operand, and the order matters because matrix products do
    // not commute.
    m_worldStack.back() *= m;
}

void CGraphicsDevice::SetViewMatrix(const CMatrix4f& m)
{
    m_viewStack.back() = m;
    UpdateCachedMatrices();
}

void CGraphicsDevice::PushViewMatrix()
{
    // No refresh is needed after a push: the new top equals the old one, so the cached matrices
    // still hold.
    m_viewStack.push_back(m_viewStack.back());
}

void CGraphicsDevice::PopViewMatrix()
{
    PopMatrix(m_viewStack);
    UpdateCachedMatrices();
}

void CGraphicsDevice::MultViewMatrix(const CMatrix4f& m)
{
    m_viewStack.back() *= m;
    UpdateCachedMatrices();
}

void CGraphicsDevice::SetProjectionMatrix(const CMatrix4f& m)
{
    m_projectionStack.back() = m;
    UpdateCachedMatrices();
}

void CGraphicsDevice::PushProjectionMatrix()
{
    m_projectionStack.push_back(m_projectionStack.back());
}

void CGraphicsDevice::PopProjectionMatrix()
{
    // Even a refused pop is followed by the refresh, which then just recomputes the same values.
    PopMatrix(m_projectionStack);
    UpdateCachedMatrices();
}

void CGraphicsDevice::MultProjectionMatrix(const CMatrix4f& m)
{
    m_projectionStack.back() *= m;
    UpdateCachedMatrices();
}

void CGraphicsDevice::GetViewport(std::uint32_t& x, std::uint32_t& y, std::uint32_t& width, std::uint32_t& height) const
{
    x = m_viewportX;
    y = m_viewportY;
    width = m_viewportWidth;
    height = m_viewportHeight;
}

void CGraphicsDevice::GetViewport(CBox2<int>& box) const
{
    box.Min = {int(m_viewportX), int(m_viewportY)};
    // Max is one past the last pixel: x 10 and width 100 give 10 to 110, and SetViewport(box) gets
    // the 100 back as Max less Min.
    box.Max = {int(m_viewportX + m_viewportWidth), int(m_viewportY + m_viewportHeight)};
}

CVec3f CGraphicsDevice::ToNormalisedDevice(const CVec3f& point) const
{
    return CurrentViewProjection().TransformPoint(point);
}

bool CGraphicsDevice::SceneToScreenPoint(const CVec3f& point, CVec2f& screen) const
{
    const CVec3f ndc = ToNormalisedDevice(point);
    // Maps −1..1 onto the viewport: with x 100 and width 800, an ndc.x of 0.5 gives 100 + 800 ×
    // 1.5 × 0.5 = 700.
    screen = {float(m_viewportX) + float(m_viewportWidth) * (ndc.x + 1.0f) * 0.5f,
              float(m_viewportY) + float(m_viewportHeight) * (ndc.y + 1.0f) * 0.5f};
    // Only depth decides the result. A point beyond the sides of the viewport still gives true,
    // and screen is written even when the result is false.
    return !(ndc.z < -1.0f || ndc.z > 1.0f);
}

bool CGraphicsDevice::ScenePosToScreenVector(const CVec3f& point, CVec2f& offset) const
{
    const CVec3f ndc = ToNormalisedDevice(point);
    // Measured from the viewport's centre, without its origin: at width 800 an ndc.x of 0.5 gives
    // 200.
    offset = {float(m_viewportWidth) * ndc.x * 0.5f, float(m_viewportHeight) * ndc.y * 0.5f};
    return !(ndc.z < -1.0f || ndc.z > 1.0f);
}

// Gives the direction on the device in which a point at a moves when it is shifted along b. The
// division by w² is left out, so the direction is right but the length is scaled by w², and the
// viewport size is not applied.
CVec2f CGraphicsDevice::SceneToDeviceVector(const CVec3f& a, const CVec3f& b) const
{
    const float* m = m_viewProjection.m;
    const float wa = a.x * m[3] + a.y * m[7] + a.z * m[11] + m[15];
    // b is a direction, so the translation term m[15] that wa has is absent here.
    const float wb = b.x * m[3] + b.y * m[7] + b.z * m[11];
    // The quotient rule of x / w: (x' · w − x · w'), the translation entering through x.
    const CVec3f u = b * wa - a * wb;
    return {u.x * m[0] + u.y * m[4] + u.z * m[8] - m[12] * wb, u.x * m[1] + u.y * m[5] + u.z * m[9] - m[13] * wb};
}

void CGraphicsDevice::ScreenPointToRay(const CVec2f& screen, CRay3f& ray) const
{
    // Undoes the mapping of SceneToScreenPoint: 700 in a viewport at 100 with width 800 gives 600
    // / 800 × 2 − 1 = 0.5. Width and height are divisors and must not be zero.
    const float nx = (screen.x - float(m_viewportX)) / float(m_viewportWidth) * 2.0f - 1.0f;
    const float ny = (screen.y - float(m_viewportY)) / float(m_viewportHeight) * 2.0f - 1.0f;
    const CMatrix4f toScene = CurrentViewProjection().GetInverse();
    // The ray runs between the two ends of the depth range that SceneToScreenPoint accepts, −1 and
    // 1.
    ray.start = toScene.TransformPoint({nx, ny, -1.0f});
    ray.end = toScene.TransformPoint({nx, ny, 1.0f});
}

bool CGraphicsDevice::BeginBillboard(const CVec3f& position, const CVec3f& eye, const CVec3f& up, bool freeUp)
{
    // Billboards do not nest: a second call before EndBillboard keeps the first one's matrix and
    // ignores the new arguments.
    if (m_billboardMode)
        return true;
    CVec3f f = NormalisedOrKept(eye - position);
    CVec3f r, u;
    if (freeUp) {
        r = NormalisedOrKept(up.Cross(f));
        // The second axis is derived again from the other two, so the given up vector need not be
        // perpendicular to the viewing direction.
        u = NormalisedOrKept(f.Cross(r));
    } else {
        // Upright: the second axis is the scene's z, and the first is taken from it too so
        // that the frame stays orthonormal whatever up vector is given.
        u = {0.0f, 0.0f, 1.0f};
        r = NormalisedOrKept(u.Cross(f));
        // Levels the facing axis. With position at the origin and eye at (3, 0, 4), f starts as
        // (0.6, 0, 0.8), r becomes (0, 1, 0) and f ends as (1, 0, 0).
        f = NormalisedOrKept(r.Cross(u));
    }
    PushWorldMatrix();
    // Replaces the pushed copy instead of multiplying it, so position is taken in scene
    // coordinates and the earlier world matrix has no effect until EndBillboard.
    SetWorldMatrix(CMatrix4f(r.x, r.y, r.z, 0.0f, u.x, u.y, u.z, 0.0f, f.x, f.y, f.z, 0.0f, position.x, position.y,
                             position.z, 1.0f));
    m_billboardMode = true;
    return true;
}

void CGraphicsDevice::EndBillboard()
{
    if (!m_billboardMode)
        return;
    // Takes off whatever is on top, so world matrices pushed since BeginBillboard must be popped
    // before this call.
    PopWorldMatrix();
    m_billboardMode = false;
}

// Saves all three matrices and puts canvas ones in their place until EndCanvas. The world stack is
// shared with the billboard mode, so nested modes must be closed in reverse order.
bool CGraphicsDevice::BeginCanvas()
{
    if (m_canvasMode)
        return true;
    PushWorldMatrix();
    SetWorldMatrix(CMatrix4f());
    PushViewMatrix();
    SetViewMatrix(CMatrix4f());
    PushProjectionMatrix();
    const float width = float(m_viewportWidth);
    const float height = float(m_viewportHeight);
    // Uses the viewport size of this moment: a later SetViewport does not adjust the canvas
    // projection.
    SetProjectionMatrix(MakeCanvasProjection(width, height));
    m_canvasMode = true;
    return true;
}

void CGraphicsDevice::EndCanvas()
{
    // Without this test a stray call would pop matrices that other code had pushed.
    if (!m_canvasMode)
        return;
    PopProjectionMatrix();
    PopViewMatrix();
    PopWorldMatrix();
    m_canvasMode = false;
}

void CGraphicsDevice::BeginCurrentFrame()
{
    m_frameStopwatch.Start();
    m_frameTime = 0;
}

// Adds up the time between checks and answers true once the sum reaches the limit. With a limit of
// 30, intervals of 12 and 20 give false, then true at 32, and the excess 2 is dropped. The sum is
// in the caller's unit, so a frame should keep to one of the two public variants.
bool CGraphicsDevice::IsFrameTimeout(std::int64_t elapsed, int limit, int defaultLimit, int* elapsedOut)
{
    constexpr std::int64_t c_max = std::numeric_limits<std::int32_t>::max();
    // The caller has already read the elapsed time, so starting the stopwatch again cannot alter
    // the interval being added.
    m_frameStopwatch.Start();
    // A negative reading counts as 0, and the upper bound makes the narrowing to 32 bits lossless.
    const auto interval = std::int32_t(std::clamp<std::int64_t>(elapsed, 0, c_max));
    if (elapsedOut)
        *elapsedOut = interval;
    // Saturates instead of wrapping when checks are far apart.
    m_frameTime = std::int32_t(std::min<std::int64_t>(std::int64_t(m_frameTime) + interval, c_max));
    if (m_frameTime < (limit < 1 ? defaultLimit : limit))
        return false;
    m_frameTime = 0;
    return true;
}

bool CGraphicsDevice::IsCurrentFrameTimeout(int limit, int* elapsed)
{
    return IsFrameTimeout(m_frameStopwatch.GetElapsedMilliseconds(), limit, 30, elapsed);
}

bool CGraphicsDevice::IsCurrentFrameTimeout_Ex(int limit, int* elapsed)
{
    // The default of 30000 microseconds is the same 30 milliseconds that IsCurrentFrameTimeout
    // falls back on.
    return IsFrameTimeout(m_frameStopwatch.GetElapsedMicroseconds(), limit, 30000, elapsed);
}

void CGraphicsDevice::StartStats()
{
    // The finished counts must be copied before the reset. One call per frame thus leaves the
    // whole previous frame in m_lastStats.
    m_lastStats = m_stats;
    m_stats.Reset();
    m_statsEnabled = true;
}

void CGraphicsDevice::DrawRenderOperation(const CRenderOperation& operation)
{
    if (m_statsEnabled)
        DoStats(operation);
}

void CGraphicsDevice::DoStats(const CRenderOperation& operation)
{
    const CVertexBufferData* vertexData = operation.vertexData;
    const CVertexBufferBinding* binding = vertexData ? vertexData->GetVertexBufferBinding() : nullptr;
    // Multiplies the primitive counts below for every kind of draw, so an operation with an
    // instance count of 0 adds no primitives.
    const std::uint64_t n = operation.instanceCount;
    GraphicsStats& s = m_stats;

    // The first matching kind wins, so an operation is counted under one kind only. Draws counts
    // the objects drawn: one operation with 5 instances adds 1 to instancedDraws but 5 to draws.
    if (binding && binding->GetHasInstanceData()) {
        s.instancedDraws += 1;
        s.instances += n;
        s.draws += n;
    } else if (operation.batchedObjectCount != 0) {
        s.batchedObjects += operation.batchedObjectCount;
        s.batches += operation.batchCount;
        s.draws += operation.batchedObjectCount;
    } else if (operation.auxiliaryDrawCount != 0) {
        s.auxiliaryDraws += operation.auxiliaryDrawCount;
        s.draws += operation.auxiliaryDrawCount;
    } else {
        s.singleDraws += 1;
        s.draws += 1;
    }

    std::uint64_t c = vertexData ? vertexData->GetVertexCount() : 0;
    s.vertices += c;
    if (operation.useIndexes) {
        // Primitives of an indexed draw are built from its indices, so from here on c holds the
        // index count; the vertices were added before it was replaced.
        c = operation.indexData ? operation.indexData->GetIndexCount() : 0;
        s.indices += c;
    }

    switch (operation.primitiveType) {
    case OT_POINT_LIST:
        s.points += c * n;
        break;
    case OT_LINE_LIST:
        // Halved before multiplying, so an odd vertex is dropped in each instance: 5 vertices in 3
        // instances give 6 lines.
        s.lines += (c / 2) * n;
        break;
    case OT_LINE_STRIP:
        s.lines += PrimitivesAfter(c, 1, n);
        break;
    case OT_TRIANGLE_LIST:
        s.triangles += (c * n) / 3;
        break;
    case OT_TRIANGLE_STRIP:
    case OT_TRIANGLE_FAN:
        s.triangles += PrimitivesAfter(c, 2, n);
        break;
    }
    s.renderOperations += 1;
}

// Takes a snapshot that later matrix or viewport changes do not touch. A second call before
// FinishHighResolutionScreenShot overwrites it.
void CGraphicsDevice::PrepareHighResolutionScreenShot()
{
    if (!m_highResolutionShot)
        m_highResolutionShot = std::make_unique<CHighResolutionShot>();
    CHighResolutionShot& shot = *m_highResolutionShot;
    shot.view = GetViewMatrix();
    shot.projection = GetProjectionMatrix();
    shot.viewProjection = m_viewProjection;
    shot.viewInverse = m_viewInverse;
    GetViewport(shot.viewport);
}

void CGraphicsDevice::FinishHighResolutionScreenShot()
{
    m_highResolutionShot.reset();
}

CMatrix4f CGraphicsDevice::GetViewMatrixForHighResolutionScreenShot() const
{
    // Without a snapshot the caller gets a default matrix, not the current view.
    return m_highResolutionShot ? m_highResolutionShot->view : CMatrix4f();
}

CMatrix4f CGraphicsDevice::GetProjectionMatrixForHighResolutionScreenShot() const
{
    return m_highResolutionShot ? m_highResolutionShot->projection : CMatrix4f();
}

CMatrix4f CGraphicsDevice::GetViewProjectionMatrixForHighResolutionScreenShot() const
{
    return m_highResolutionShot ? m_highResolutionShot->viewProjection : CMatrix4f();
}

CMatrix4f CGraphicsDevice::GetViewInverseMatrixForHighResolutionScreenShot() const
{
    return m_highResolutionShot ? m_highResolutionShot->viewInverse : CMatrix4f();
}

void CGraphicsDevice::GetViewportForHighResolutionScreenShot(CBox2<int>& box) const
{
    // Without a snapshot box keeps what the caller put in it, so it must be initialised
    // beforehand.
    if (m_highResolutionShot)
        box = m_highResolutionShot->viewport;
}

} // namespace kbe
