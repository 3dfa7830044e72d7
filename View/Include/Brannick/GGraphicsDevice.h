#pragma once

#include <Brannick/BrannickExport.h>

// Frame state: matrices, viewport, 2D modes, frame budget, statistics, screenshots.
#include <Orvell/CStopwatch.h>
#include <Quillon/CBox2.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CColor;
class CGraphicsContext;

// ---- Frame state: records --------------------------------------------------------------

class CRay3f;
struct CRenderOperation;

/// The device's draw counters.
struct GraphicsStats
{
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    std::uint64_t lines = 0;
    std::uint64_t points = 0;
    std::uint64_t indices = 0;
    std::uint64_t draws = 0;
    std::uint64_t singleDraws = 0;
    std::uint64_t batchedObjects = 0;
    std::uint64_t batches = 0;
    std::uint64_t auxiliaryDraws = 0;
    std::uint64_t instancedDraws = 0;
    std::uint64_t instances = 0;
    std::uint64_t renderOperations = 0;

    void Reset() { *this = GraphicsStats(); }
};

// ---- End of frame-state records ----------------------------------------------------------

/// The abstract device everything is drawn through. The concrete device comes from the
/// render-system backend, which sets its graphics context. Frame thread only.
class BRANNICK_API CGraphicsDevice
{
public:
    /// A new device from the selected render system's factory, the window pointer passed on
    /// unchanged; null without a registry or factory. The caller owns the device.
    static CGraphicsDevice* CreateGraphicsDevice(void* window);

    CGraphicsDevice(const CGraphicsDevice&) = delete;
    CGraphicsDevice& operator=(const CGraphicsDevice&) = delete;
    virtual ~CGraphicsDevice();

    /// Clears the buffers of the mask (backend-defined bits) to the colour (when given),
    /// depth and stencil values.
    virtual void ClearFrameBuffer(unsigned int buffers, const CColor* colour, float depth, unsigned short stencil) = 0;
    /// Copies the buffers of the mask from the read to the draw target, scaling from the
    /// source to the target size, filtered linearly when asked.
    virtual void BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth, unsigned int sourceHeight,
                                 unsigned int targetWidth, unsigned int targetHeight) = 0;

    /// Finishes the frame (PresentImpl), then shows it through the graphics context.
    void Present(bool flag);

    CGraphicsContext* Context() const { return m_pContext; }

protected:
    CGraphicsDevice();

    virtual void PresentImpl(bool flag) = 0;

    /// Set by the backend once its context exists; the backend owns the context.
    CGraphicsContext* m_pContext = nullptr;

    // ---- Frame state: matrices, viewport, 2D modes, frame budget, statistics, screenshots ----
    //
    // The device keeps the frame's transforms on the engine side; the base class sends none
    // of them to the backend (shaders read them as automatically linked uniforms). Each stack
    // starts with one identity matrix, and its base entry is never popped: a pop that would
    // remove it is refused with a level-3 log entry.
public:
    /// Replace the top; push a copy of the top; remove the top; top = top × m.
    virtual void SetWorldMatrix(const CMatrix4f& m);
    virtual void PushWorldMatrix();
    virtual void PopWorldMatrix();
    virtual void MultWorldMatrix(const CMatrix4f& m);
    /// The same for the view matrix; every change of the top recomputes the cached
    /// view-inverse and view-projection matrices.
    virtual void SetViewMatrix(const CMatrix4f& m);
    virtual void PushViewMatrix();
    virtual void PopViewMatrix();
    virtual void MultViewMatrix(const CMatrix4f& m);
    /// The same for the projection matrix, with the same recomputation.
    virtual void SetProjectionMatrix(const CMatrix4f& m);
    virtual void PushProjectionMatrix();
    virtual void PopProjectionMatrix();
    virtual void MultProjectionMatrix(const CMatrix4f& m);

    const CMatrix4f& GetWorldMatrix() const { return m_worldStack.back(); }
    const CMatrix4f& GetViewMatrix() const { return m_viewStack.back(); }
    const CMatrix4f& GetProjectionMatrix() const { return m_projectionStack.back(); }
    /// The inverse of the view top (the view top itself while it is singular).
    const CMatrix4f& GetViewInverseMatrix() const { return m_viewInverse; }
    /// View top × projection top.
    const CMatrix4f& GetViewProjectionMatrix() const { return m_viewProjection; }

    /// Stores the viewport without comparing it to the last one. The state cache replaces
    /// this with its caching form.
    virtual void SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void GetViewport(std::uint32_t& x, std::uint32_t& y, std::uint32_t& width, std::uint32_t& height) const;
    /// Minimum (x, y), maximum (x + width, y + height).
    void GetViewport(CBox2<int>& box) const;

    /// The pixel position of a scene point under the current view and projection, y growing
    /// upward from the viewport's lower edge; whether its normalised depth lies in [−1, 1]
    /// (a depth that is not a number counts as inside).
    bool SceneToScreenPoint(const CVec3f& point, CVec2f& screen) const;
    /// The same position as an offset in pixels from the viewport centre.
    bool ScenePosToScreenVector(const CVec3f& point, CVec2f& offset) const;
    /// The rate of change of the normalised device x and y of point a as it moves along
    /// direction b, under the cached view-projection: the numerator of the quotient rule
    /// of the perspective division, not divided by w².
    CVec2f SceneToDeviceVector(const CVec3f& a, const CVec3f& b) const;
    /// The pick segment under a pixel position (y growing upward), from the near to the far
    /// plane of the current view and projection; the ray's size tolerance factor is kept.
    void ScreenPointToRay(const CVec2f& screen, CRay3f& ray) const;

    /// Pushes the world matrix and replaces it by a frame at the position facing the eye, its
    /// first axis the normalised up × facing direction; with freeUp false the second axis is
    /// the scene's z axis (and the first axis is taken from z, so that the frame stays
    /// orthonormal). Answers true; a second call while in billboard mode changes nothing.
    bool BeginBillboard(const CVec3f& position, const CVec3f& eye, const CVec3f& up, bool freeUp);
    /// In billboard mode: pops the world matrix and leaves the mode.
    void EndBillboard();
    /// Pushes the three matrices, sets world and view to identity and the projection to the
    /// viewport's pixels (origin at the lower-left corner, y upward, z to −z). Answers true; a
    /// second call while in canvas mode changes nothing.
    bool BeginCanvas();
    /// In canvas mode: pops projection, view and world and leaves the mode.
    void EndCanvas();

    /// Restarts the frame stopwatch and the accumulated frame time.
    void BeginCurrentFrame();
    /// Adds the time since the last check (or BeginCurrentFrame) to the frame time, in
    /// milliseconds, and reports that interval through elapsed when given; false while the
    /// total is below the limit (30 for a limit below 1), otherwise the total restarts at 0
    /// and the answer is true.
    bool IsCurrentFrameTimeout(int limit, int* elapsed = nullptr);
    /// The same in microseconds (30000 for a limit below 1); both forms share one total.
    bool IsCurrentFrameTimeout_Ex(int limit, int* elapsed = nullptr);

    /// Makes the current record the last one, zeroes the current one and starts counting.
    void StartStats();
    void StopStats() { m_statsEnabled = false; }
    void ContinueStats() { m_statsEnabled = true; }
    const GraphicsStats& GetStats() const { return m_stats; }
    const GraphicsStats& GetLastStats() const { return m_lastStats; }

    /// The backend draws the operation and calls this base, which counts it while
    /// statistics are on.
    virtual void DrawRenderOperation(const CRenderOperation& operation);

    /// Converts a projection matrix into the form the render system expects (for a shader
    /// program when forGpuProgram is true).
    virtual void ConvertProjectionMatrix(const CMatrix4f& in, CMatrix4f& out, bool forGpuProgram) = 0;

    /// Freezes the view, projection, view-projection and view-inverse matrices and the
    /// viewport of the frame for a screenshot made of several tiles.
    void PrepareHighResolutionScreenShot();
    bool IsHighResolutionScreenShoting() const { return m_highResolutionShot != nullptr; }
    void FinishHighResolutionScreenShot();
    /// The frozen matrices; identity without a screenshot.
    CMatrix4f GetViewMatrixForHighResolutionScreenShot() const;
    CMatrix4f GetProjectionMatrixForHighResolutionScreenShot() const;
    CMatrix4f GetViewProjectionMatrixForHighResolutionScreenShot() const;
    CMatrix4f GetViewInverseMatrixForHighResolutionScreenShot() const;
    /// The frozen viewport; the box is left as it is without a screenshot.
    void GetViewportForHighResolutionScreenShot(CBox2<int>& box) const;

protected:
    /// Counts one operation in the current record.
    void DoStats(const CRenderOperation& operation);

private:
    /// What a high-resolution screenshot freezes.
    struct CHighResolutionShot
    {
        CMatrix4f view, projection, viewProjection, viewInverse;
        CBox2<int> viewport{{2147483647, 2147483647}, {-2147483647 - 1, -2147483647 - 1}};
    };

    using MatrixStack = std::vector<CMatrix4f>;

    void PopMatrix(MatrixStack& stack);
    void UpdateCachedMatrices();
    /// View top × projection top.
    CMatrix4f CurrentViewProjection() const { return GetViewMatrix() * GetProjectionMatrix(); }
    /// Normalised device coordinates of a point under CurrentViewProjection.
    CVec3f ToNormalisedDevice(const CVec3f& point) const;
    bool IsFrameTimeout(std::int64_t elapsed, int limit, int defaultLimit, int* elapsedOut);

    CStopwatch m_frameStopwatch;
    std::int32_t m_frameTime = 0;
    GraphicsStats m_stats;
    GraphicsStats m_lastStats;
    bool m_statsEnabled = false;
    CMatrix4f m_viewInverse;
    CMatrix4f m_viewProjection;
    MatrixStack m_projectionStack{CMatrix4f()};
    MatrixStack m_viewStack{CMatrix4f()};
    MatrixStack m_worldStack{CMatrix4f()};
    bool m_canvasMode = false;
    bool m_billboardMode = false;
    std::uint32_t m_viewportX = 0;
    std::uint32_t m_viewportY = 0;
    std::uint32_t m_viewportWidth = 1;
    std::uint32_t m_viewportHeight = 1;
    std::unique_ptr<CHighResolutionShot> m_highResolutionShot;
    // ---- End of frame state ------------------------------------------------------------------
};

} // namespace kbe
