#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CColor.h>
#include <Orvell/CStopwatch.h>

#include <Quillon/CBox2.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CGraphicsContext;
class CLight;
class CRay3f;
class CShaderProgram;
class CShaderUniformAutoLinker;
class CStreamRenderable;
class CTexture;
struct CDeviceStateCache;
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
    /// Render states the cache sent on to the backend: the changes a draw order causes.
    std::uint64_t stateChanges = 0;

    void Reset() { *this = GraphicsStats(); }
};

/// The abstract device everything is drawn through. The concrete device comes from the
/// render-system backend, which sets its graphics context. Frame thread only.
///
/// Two families of state: the render-state cache, which sends a backend only the states that
/// change, and the frame state (matrices, viewport, 2D modes, frame budget, statistics,
/// screenshots), which the device keeps on the engine side.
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
    virtual void BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth,
                                 unsigned int sourceHeight, unsigned int targetWidth, unsigned int targetHeight) = 0;

    /// Finishes the frame (PresentImpl), then shows it through the graphics context.
    void Present(bool flag);

    CGraphicsContext* Context() const { return m_pContext; }

    // Render-state cache.
    // Every setter compares the request with the value last sent to the backend and calls its
    // protected ...Impl operation only when they differ (floats: see IsEqual), then records
    // the request; the ones said to always forward compare nothing. The fixed-function states
    // and the program are recorded in a CStateSet the device owns, the rest in the device.
    // The backend must have called InitCacheStates before any setter is used.

    /// Null forgets the last applied set. A set other than the last applied one is applied
    /// whole (CStateSet::Apply) and becomes the last one; the same set again is not applied
    /// again: with a linker and a program that holds uniforms, the program becomes the
    /// linker's current one and its automatically linked uniforms are refreshed. UpdateFinish
    /// follows for every set. The last set is held by address only: a caller that changes
    /// it, or frees it while another may reuse its address, passes null (or
    /// SetLastStateSet(nullptr)) first. The linker may be null.
    virtual void ApplyStateSet(CStateSet* stateSet, CShaderUniformAutoLinker* linker);
    CStateSet* GetLastStateSet() const;
    /// Overwrites the last applied set; null forces the next ApplyStateSet to apply in full.
    void SetLastStateSet(CStateSet* stateSet);

    virtual void SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    /// The box's minimum and its size.
    void SetViewport(const CBox2<int>& box);
    virtual void SetMultiSampleEnabled(bool enabled);
    /// Index 0 to 5. Compared as floats with the plane last given for the index; with the
    /// large-coordinate fix on, the backend receives the plane moved to the current camera's
    /// reference origin, and a plane is sent again when that moves it. Throws
    /// std::out_of_range for an index beyond the six (or any index before InitCacheStates).
    virtual void SetClipPlane(std::uint32_t index, const CVec4<double>& plane);

    virtual void SetPointSize(float size);
    /// Widths below 1 become 1.
    virtual void SetLineWidth(float width);
    /// A pattern of 0 or a factor of 0 or less becomes pattern -1 (all bits), factor 1.
    virtual void SetLineMode(int pattern, int factor);
    virtual void SetLineSmoothing(bool enabled);
    /// Always forwarded.
    virtual void SetPolygonStipple(EnPolygonFillPattern pattern, const unsigned char* bytes);
    virtual void SetPolygonOffset(float factor, float units);
    virtual void SetFaceMode(EnFaceMode mode);
    virtual void SetPolygonMode(EnPolygonMode mode);
    virtual void SetLightingEnabled(bool enabled);
    virtual void SetAmbientLight(const CColor& colour);
    /// Always forwarded.
    virtual void SetLight(std::uint32_t index, CLight* light);
    virtual void SetLightModel(bool twoSided);
    virtual void SetSurfaceParams(const CColor& ambient, const CColor& diffuse, const CColor& specular,
                                  const CColor& emissive, float shininess, int colourTracking);
    /// Three values, each forwarded on its own.
    virtual void SetDepthBuffer(bool test, bool write, EnFragTestFunc function);
    virtual void SetStencilTestEnabled(bool enabled);
    virtual void SetStencilWriteMask(unsigned int mask);
    virtual void SetStencilFunction(EnFragTestFunc function, int reference, unsigned int mask);
    virtual void SetStencilOperation(EnStencilTestOperation first, EnStencilTestOperation second,
                                     EnStencilTestOperation third);
    virtual void SetColourBufferWriteEnabled(bool enabled);
    virtual void SetBlendColor(const CColor& colour);
    virtual void SetSceneBlending(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                                  EnSceneBlendOperation operation);
    virtual void SetAlphaTestSettings(EnFragTestFunc function, float value);
    virtual void SetFog(EnFogMode mode, const CColor& colour, float density, float start, float end);
    virtual void SetLogicOperation(EnLogicOperationMode mode, EnLogicOperationCode code);

    /// Binds the state's texture to the unit with the state's settings (each through its
    /// setter below); a state without a texture only unbinds the unit. A unit beyond the
    /// device's units is logged and changes nothing.
    virtual void ApplyTextureState(std::size_t unit, const CTextureState* state);
    /// A unit beyond the device's units is logged and changes nothing.
    virtual void SetTexture(std::size_t unit, CTexture* texture);
    // These expect a unit below the device's units (std::out_of_range otherwise).
    virtual void SetTextureEnvironment(std::size_t unit, CTextureState::EnEnvironmentMode mode, const CColor& colour);
    /// Recorded as the modes of directions 3, 1 and 2.
    virtual void SetTextureWrapping(std::size_t unit, CTextureState::EnWrapMode first, CTextureState::EnWrapMode second,
                                    CTextureState::EnWrapMode third);
    /// Always forwarded.
    virtual void SetTextureFiltering(std::size_t unit, CTextureState::EnFilterMode minification,
                                     CTextureState::EnFilterMode magnification, CTextureState::EnFilterMode anisotropy);
    virtual void SetTextureBorderColour(std::size_t unit, const CColor& colour);
    /// Compared by address; the caller keeps the matrix alive.
    virtual void SetTextureMatrix(std::size_t unit, const CMatrix4<float>* matrix);
    virtual void SetTextureCoordSetIndex(std::size_t unit, unsigned int coordSet);
    virtual void SetShaderProgram(CShaderProgram* program);

    /// Unbinds the units from `first` up to the number in use before (at most 16) and records
    /// `first` as the number in use.
    void DisableTextureFrom(std::uint64_t first);

    /// Replaces the global clip planes.
    void SetGlobalClipPlane(const ClipPlaneMap& planes);
    const ClipPlaneMap& GetGlobalClipPlane() const;
    /// With enable, sends the map's planes 0 to 5; otherwise nothing.
    void SetLocalClipPlane(const ClipPlaneMap& planes, bool enable);
    /// On: the six global planes (zero where there is none); off, or without global planes:
    /// six zero planes.
    void SetClipPlaneEnable(bool enable);
    /// Forgets the global planes and sends six zero planes.
    void DisableGlobalClipPlane();
    void SetGlobalFogParams(EnFogMode mode, const CColor& colour, float density, float start, float end);
    /// SetFog with the global fog.
    void SetGlobalFogEnable();

    // Backend operations with defaults.
    virtual void DrawRenderStream(const CStreamRenderable* renderable, bool highlight);
    /// The backend's half-pixel offsets.
    virtual float GetHorizontalTexelOffset() { return 0.0f; }
    virtual float GetVerticalTexelOffset() { return 0.0f; }
    /// 0: the base device has no occlusion queries.
    virtual unsigned int GenQueryID() { return 0; }
    /// Counts what the draws between the two calls would change on screen under the query's
    /// id; nothing on the base device.
    virtual void BeginQuery(unsigned int /*queryId*/) { }
    virtual void EndQuery(unsigned int /*queryId*/) { }
    virtual void DeleteQueryID(unsigned int /*queryId*/) { }
    /// Whether the query's answer is there; false on the base device.
    virtual bool isQueryDone(unsigned int queryId);
    /// Whether nothing drawn under the query reached the screen; false on the base device.
    virtual bool isQueryOcclued(unsigned int queryId);
    /// Draws itemCount triangle lists of verticesPerItem vertices (three floats each, one
    /// list after the other) with the states in place, list i under the query queryIds[i]:
    /// lists one after the other under one id are one query, answering for all of them;
    /// nothing on the base device.
    virtual void DrawOccluedItem(float* vertices, unsigned int* queryIds, int verticesPerItem, int itemCount);

    // Frame state. The device keeps the frame's transforms on the engine side; the base class
    // sends none of them to the backend (shaders read them as automatically linked uniforms).
    // Each stack starts with one identity matrix, and its base entry is never popped: a pop
    // that would remove it is refused with a level-3 log entry.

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
    CGraphicsDevice();

    virtual void PresentImpl(bool flag) = 0;

    /// Set by the backend once its context exists; the backend owns the context.
    CGraphicsContext* m_pContext = nullptr;

    // Render-state cache: what the backend implements and calls.

    /// The backend calls it once, after the device exists and the capabilities are filled:
    /// sends the initial states, a fresh default cached state set and one unit record per
    /// usable texture unit.
    void InitCacheStates();
    /// Float equality of the cache: a difference below 1.1920929e-07.
    static bool IsEqual(float a, float b);

    // Each receives the changed state, with the arguments of its public setter.
    virtual void SetViewportImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) = 0;
    virtual void SetMultiSampleEnabledImpl(bool enabled) = 0;
    virtual void SetClipPlaneImpl(std::uint32_t index, const CVec4<double>& plane) = 0;
    virtual void SetPointSizeImpl(float size) = 0;
    virtual void SetLineWidthImpl(float width) = 0;
    virtual void SetLineModeImpl(int pattern, int factor) = 0;
    virtual void SetLineSmoothingImpl(bool enabled) = 0;
    virtual void SetPolygonStippleImpl(EnPolygonFillPattern pattern, const unsigned char* bytes) = 0;
    virtual void SetPolygonOffsetImpl(float factor, float units) = 0;
    virtual void SetFaceModeImpl(EnFaceMode mode) = 0;
    virtual void SetPolygonModeImpl(EnPolygonMode mode) = 0;
    virtual void SetLightingEnabledImpl(bool enabled) = 0;
    virtual void SetAmbientLightImpl(const CColor& colour) = 0;
    virtual void SetLightImpl(std::uint32_t index, CLight* light) = 0;
    virtual void SetLightModelImpl(bool twoSided) = 0;
    virtual void SetSurfaceParamsImpl(const CColor& ambient, const CColor& diffuse, const CColor& specular,
                                      const CColor& emissive, float shininess, int colourTracking) = 0;
    virtual void SetDepthTestEnabledImpl(bool enabled) = 0;
    virtual void SetDepthWriteEnabledImpl(bool enabled) = 0;
    virtual void SetDepthTestFunctionImpl(EnFragTestFunc function) = 0;
    virtual void SetStencilTestEnabledImpl(bool enabled) = 0;
    virtual void SetStencilWriteMaskImpl(unsigned int mask) = 0;
    virtual void SetStencilFunctionImpl(EnFragTestFunc function, int reference, unsigned int mask) = 0;
    virtual void SetStencilOperationImpl(EnStencilTestOperation first, EnStencilTestOperation second,
                                         EnStencilTestOperation third) = 0;
    virtual void SetColourBufferWriteEnabledImpl(bool enabled) = 0;
    virtual void SetBlendColorImpl(const CColor& colour) = 0;
    virtual void SetSceneBlendingImpl(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                                      EnSceneBlendOperation operation) = 0;
    virtual void SetAlphaTestSettingsImpl(EnFragTestFunc function, float value) = 0;
    virtual void SetFogImpl(EnFogMode mode, const CColor& colour, float density, float start, float end) = 0;
    virtual void SetLogicOperationImpl(EnLogicOperationMode mode, EnLogicOperationCode code) = 0;
    virtual void SetTextureImpl(std::size_t unit, CTexture* texture) = 0;
    virtual void SetTextureEnvironmentImpl(std::size_t unit, CTextureState::EnEnvironmentMode mode,
                                           const CColor& colour) = 0;
    virtual void SetTextureWrappingImpl(std::size_t unit, CTextureState::EnWrapMode first,
                                        CTextureState::EnWrapMode second, CTextureState::EnWrapMode third) = 0;
    virtual void SetTextureFilteringImpl(std::size_t unit, CTextureState::EnFilterMode minification,
                                         CTextureState::EnFilterMode magnification,
                                         CTextureState::EnFilterMode anisotropy) = 0;
    virtual void SetTextureBorderColourImpl(std::size_t unit, const CColor& colour) = 0;
    virtual void SetTextureMatrixImpl(std::size_t unit, const CMatrix4<float>* matrix) = 0;
    virtual void SetTextureCoordSetIndexImpl(std::size_t unit, unsigned int coordSet) = 0;
    virtual void SetShaderProgramImpl(CShaderProgram* program) = 0;

    /// Counts one operation in the current record.
    void DoStats(const CRenderOperation& operation);

private:
    /// What a high-resolution screenshot freezes.
    struct CHighResolutionShot
    {
        CMatrix4f view, projection, viewProjection, viewInverse;
        /// Empty until frozen.
        CBox2<int> viewport;
    };

    using MatrixStack = std::vector<CMatrix4f>;

    void PopMatrix(MatrixStack& stack);
    void UpdateCachedMatrices();
    /// View top × projection top.
    CMatrix4f CurrentViewProjection() const { return GetViewMatrix() * GetProjectionMatrix(); }
    /// Normalised device coordinates of a point under CurrentViewProjection.
    CVec3f ToNormalisedDevice(const CVec3f& point) const;
    bool IsFrameTimeout(std::int64_t elapsed, int limit, int defaultLimit, int* elapsedOut);
    void CountStateChange()
    {
        if (m_statsEnabled)
            ++m_stats.stateChanges;
    }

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
    /// What the render-state cache last sent to the backend.
    std::unique_ptr<CDeviceStateCache> m_cache;
};

} // namespace kbe
