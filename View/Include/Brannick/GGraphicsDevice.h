#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CBox2.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec4.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kbe {

class CGraphicsContext;
class CLight;
class CShaderProgram;
class CShaderUniformAutoLinker;
class CStreamRenderable;
class CTexture;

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

    // ---- Render-state cache -----------------------------------------------------------------
    // Every setter compares the request with the value last sent to the backend and calls its
    // protected ...Impl operation only when they differ (floats: see IsEqual), then records
    // the request; the ones said to always forward compare nothing. The fixed-function states
    // and the program are recorded in a CStateSet the device owns, the rest in the device.
    // The backend must have called InitCacheStates before any setter is used.

    /// Null forgets the last applied set. A set other than the last applied one is applied
    /// whole (CStateSet::Apply) and becomes the last one; the same set again is not applied
    /// again. UpdateFinish follows for every set. The last set is held by address only: a
    /// caller that changes it, or frees it while another may reuse its address, passes null
    /// (or SetLastStateSet(nullptr)) first. The auto-linker is not used yet; pass null.
    virtual void ApplyStateSet(CStateSet* stateSet, CShaderUniformAutoLinker* linker);
    CStateSet* GetLastStateSet() const { return m_lastStateSet; }
    /// Overwrites the last applied set; null forces the next ApplyStateSet to apply in full.
    void SetLastStateSet(CStateSet* stateSet) { m_lastStateSet = stateSet; }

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
    const ClipPlaneMap& GetGlobalClipPlane() const { return m_globalClipPlanes; }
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
    virtual bool isQueryDone(unsigned int queryId);
    virtual bool isQueryOcclued(unsigned int queryId);
    virtual void DrawOccluedItem(float* vertices, unsigned int* queryIds, int verticesPerItem, int itemCount);

protected:
    CGraphicsDevice();

    virtual void PresentImpl(bool flag) = 0;

    /// Set by the backend once its context exists; the backend owns the context.
    CGraphicsContext* m_pContext = nullptr;

    // ---- Render-state cache: what the backend implements and calls ------------------------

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

private:
    /// What was last sent for one texture unit.
    struct TextureUnitRecord
    {
        CTexture* texture = nullptr;
        const CMatrix4<float>* matrix = nullptr;
        std::uint16_t coordSet = 0;
        CTextureState::EnEnvironmentMode environmentMode = CTextureState::EnEnvironmentMode(1);
        CColor environmentColour = CColor::White;
        CColor borderColour = CColor::Black;
        CTextureState::EnWrapMode wrap[3] = {CTextureState::EnWrapMode(2), CTextureState::EnWrapMode(2),
                                             CTextureState::EnWrapMode(2)}; // directions 1, 2, 3
    };

    struct FogRecord
    {
        EnFogMode mode = EnFogMode(0);
        CColor colour = CColor::White;
        float density = 0.001f;
        float start = 0.0f;
        float end = 1.0f;
    };

    std::uint64_t m_textureUnitsInUse = 0;
    /// The viewport last set (0, 0, 1, 1 at first).
    std::uint32_t m_viewportX = 0;
    std::uint32_t m_viewportY = 0;
    std::uint32_t m_viewportWidth = 1;
    std::uint32_t m_viewportHeight = 1;
    ClipPlaneMap m_globalClipPlanes;
    /// The planes as given (as floats), per index.
    std::vector<CVec4<float>> m_clipPlaneCache;
    /// The planes the backend holds: the given ones moved to the reference origin of the time.
    std::vector<CVec4<double>> m_clipPlanesSent;
    bool m_globalClipPlanesEnabled = false;
    bool m_clipPlanesGiven = false;
    bool m_multiSampleEnabled = true;
    CRefPtr<CStateSet> m_cachedStateSet;
    CStateSet* m_lastStateSet = nullptr;
    CColor m_ambientLight = CColor::Black;
    FogRecord m_globalFog;
    FogRecord m_cachedFog;
    std::vector<TextureUnitRecord> m_textureUnits;
};

} // namespace kbe
