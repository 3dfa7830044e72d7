/*
 * Declares the layer of the test device that turns render-state changes into log entries. It
 * overrides the Impl hooks of CGraphicsDevice, and CTestGraphicsDevice derives from it to add
 * clearing, drawing, occlusion queries and presenting. The hooks share one call log, handed in
 * through the constructor, so the entries stand in the order in which the hooks ran.
 */
#pragma once

// The recording test device's render-state side: every state that reaches the backend is
// logged as "<Operation>Impl(arguments)". Colours are written as eight hex digits RRGGBBAA,
// planes as four numbers, codes as numbers, pointers as addresses ("null" for none).

#include "Support/CallLog.h"

#include <Brannick/GGraphicsDevice.h>

#include <string>

namespace kbe::test {

/// Colour text as the recording device logs it.
std::string ColourText(const CColor& colour);

// Holds no render state of its own: a hook leaves nothing behind but its log entry. The hooks are
// protected, so a test drives them through the device's other methods and then reads the log. A
// new state hook needs its override here and an entry in the same form.
class CTestStateRecordingDevice : public CGraphicsDevice
{
public:
    /// InitCacheStates is not called here: the concrete device calls it once it is ready.
    explicit CTestStateRecordingDevice(CCallLog& log) : m_stateLog(log) { }

protected:
    void SetViewportImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) override;
    void SetMultiSampleEnabledImpl(bool enabled) override;
    void SetClipPlaneImpl(std::uint32_t index, const CVec4<double>& plane) override;
    void SetPointSizeImpl(float size) override;
    void SetLineWidthImpl(float width) override;
    void SetLineModeImpl(int pattern, int factor) override;
    void SetLineSmoothingImpl(bool enabled) override;
    // The array stays the caller's; its address is logged and the pointer is not kept.
    void SetPolygonStippleImpl(EnPolygonFillPattern pattern, const unsigned char* bytes) override;
    void SetPolygonOffsetImpl(float factor, float units) override;
    void SetFaceModeImpl(EnFaceMode mode) override;
    void SetPolygonModeImpl(EnPolygonMode mode) override;
    void SetLightingEnabledImpl(bool enabled) override;
    void SetAmbientLightImpl(const CColor& colour) override;
    // Takes a plain pointer and no reference count, so logging a light does not prolong its life.
    // The same holds for the texture and shader program hooks below.
    void SetLightImpl(std::uint32_t index, CLight* light) override;
    void SetLightModelImpl(bool twoSided) override;
    void SetSurfaceParamsImpl(const CColor& ambient, const CColor& diffuse, const CColor& specular,
                              const CColor& emissive, float shininess, int colourTracking) override;
    void SetDepthTestEnabledImpl(bool enabled) override;
    void SetDepthWriteEnabledImpl(bool enabled) override;
    void SetDepthTestFunctionImpl(EnFragTestFunc function) override;
    void SetStencilTestEnabledImpl(bool enabled) override;
    void SetStencilWriteMaskImpl(unsigned int mask) override;
    void SetStencilFunctionImpl(EnFragTestFunc function, int reference, unsigned int mask) override;
    void SetStencilOperationImpl(EnStencilTestOperation first, EnStencilTestOperation second,
                                 EnStencilTestOperation third) override;
    void SetColourBufferWriteEnabledImpl(bool enabled) override;
    void SetBlendColorImpl(const CColor& colour) override;
    void SetSceneBlendingImpl(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                              EnSceneBlendOperation operation) override;
    void SetAlphaTestSettingsImpl(EnFragTestFunc function, float value) override;
    void SetFogImpl(EnFogMode mode, const CColor& colour, float density, float start, float end) override;
    void SetLogicOperationImpl(EnLogicOperationMode mode, EnLogicOperationCode code) override;
    // From here to the coordinate set hook, unit is the texture unit and is not checked against
    // any limit, so even a unit beyond the capabilities would be logged.
    void SetTextureImpl(std::size_t unit, CTexture* texture) override;
    void SetTextureEnvironmentImpl(std::size_t unit, CTextureState::EnEnvironmentMode mode,
                                   const CColor& colour) override;
    void SetTextureWrappingImpl(std::size_t unit, CTextureState::EnWrapMode first, CTextureState::EnWrapMode second,
                                CTextureState::EnWrapMode third) override;
    void SetTextureFilteringImpl(std::size_t unit, CTextureState::EnFilterMode minification,
                                 CTextureState::EnFilterMode magnification,
                                 CTextureState::EnFilterMode anisotropy) override;
    void SetTextureBorderColourImpl(std::size_t unit, const CColor& colour) override;
    // The matrix may be null, which is logged as such; it is a pointer so that a call can pass no
    // matrix at all.
    void SetTextureMatrixImpl(std::size_t unit, const CMatrix4<float>* matrix) override;
    void SetTextureCoordSetIndexImpl(std::size_t unit, unsigned int coordSet) override;
    void SetShaderProgramImpl(CShaderProgram* program) override;

private:
    // Not owned: the log must outlive the device, since each hook writes through this reference.
    CCallLog& m_stateLog;
};

} // namespace kbe::test
