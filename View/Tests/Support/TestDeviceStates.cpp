/*
 * Writes one log entry for each render-state call that arrives. Each hook builds its text with
 * Call from its own name and its arguments in parameter order, adds it to the shared log and does
 * nothing more: no value is kept or checked, and no base version is called. Enums are cast to int
 * and colours go through ColourText, which leaves plain values that a test can compare. The text
 * is positional, so reordering or dropping an argument here changes what tests have to expect.
 */
#include "Support/TestDeviceStates.h"

#include <cstdio>

namespace kbe::test {

std::string ColourText(const CColor& colour)
{
    // Eight hex digits and the terminating zero take 9 of the 16 bytes, so a 32-bit value is never
    // cut short.
    char text[16];
    // The padding keeps leading zeros, so the text has a fixed width: a packed value of 0xff gives
    // 000000ff, not ff. The cast is there because %x takes an unsigned int.
    std::snprintf(text, sizeof text, "%08x", unsigned(colour.ToInteger()));
    return text;
}

void CTestStateRecordingDevice::SetViewportImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                std::uint32_t height)
{
    m_stateLog.Add(Call("SetViewportImpl", x, y, width, height));
}

void CTestStateRecordingDevice::SetMultiSampleEnabledImpl(bool enabled)
{
    m_stateLog.Add(Call("SetMultiSampleEnabledImpl", enabled));
}

void CTestStateRecordingDevice::SetClipPlaneImpl(std::uint32_t index, const CVec4<double>& plane)
{
    // The components are written out one by one, so the entry shows the plane as it was at the
    // time of the call.
    m_stateLog.Add(Call("SetClipPlaneImpl", index, plane.x, plane.y, plane.z, plane.w));
}

void CTestStateRecordingDevice::SetPointSizeImpl(float size)
{
    m_stateLog.Add(Call("SetPointSizeImpl", size));
}

void CTestStateRecordingDevice::SetLineWidthImpl(float width)
{
    m_stateLog.Add(Call("SetLineWidthImpl", width));
}

void CTestStateRecordingDevice::SetLineModeImpl(int pattern, int factor)
{
    m_stateLog.Add(Call("SetLineModeImpl", pattern, factor));
}

void CTestStateRecordingDevice::SetLineSmoothingImpl(bool enabled)
{
    m_stateLog.Add(Call("SetLineSmoothingImpl", enabled));
}

void CTestStateRecordingDevice::SetPolygonStippleImpl(EnPolygonFillPattern pattern, const unsigned char* bytes)
{
    // The cast makes this a plain address; an unsigned char pointer could otherwise be taken for a
    // C string. The pattern bytes are never read, so a test can tell which array was passed but
    // not what it held.
    m_stateLog.Add(Call("SetPolygonStippleImpl", int(pattern), static_cast<const void*>(bytes)));
}

void CTestStateRecordingDevice::SetPolygonOffsetImpl(float factor, float units)
{
    m_stateLog.Add(Call("SetPolygonOffsetImpl", factor, units));
}

void CTestStateRecordingDevice::SetFaceModeImpl(EnFaceMode mode)
{
    // The log holds the enumerator's number, so expected text is best built from the same
    // enumerator cast to int, which still matches if the enum is renumbered.
    m_stateLog.Add(Call("SetFaceModeImpl", int(mode)));
}

void CTestStateRecordingDevice::SetPolygonModeImpl(EnPolygonMode mode)
{
    m_stateLog.Add(Call("SetPolygonModeImpl", int(mode)));
}

void CTestStateRecordingDevice::SetLightingEnabledImpl(bool enabled)
{
    m_stateLog.Add(Call("SetLightingEnabledImpl", enabled));
}

void CTestStateRecordingDevice::SetAmbientLightImpl(const CColor& colour)
{
    m_stateLog.Add(Call("SetAmbientLightImpl", ColourText(colour)));
}

void CTestStateRecordingDevice::SetLightImpl(std::uint32_t index, CLight* light)
{
    // Only the identity of the light is logged. A light whose settings changed gives the same
    // entry as before, and a null light is accepted because the pointer is not followed.
    m_stateLog.Add(Call("SetLightImpl", index, static_cast<const void*>(light)));
}

void CTestStateRecordingDevice::SetLightModelImpl(bool twoSided)
{
    m_stateLog.Add(Call("SetLightModelImpl", twoSided));
}

void CTestStateRecordingDevice::SetSurfaceParamsImpl(const CColor& ambient, const CColor& diffuse,
                                                     const CColor& specular, const CColor& emissive, float shininess,
                                                     int colourTracking)
{
    // The four colours look alike in the log and are told apart only by position: ambient,
    // diffuse, specular, emissive.
    m_stateLog.Add(Call("SetSurfaceParamsImpl", ColourText(ambient), ColourText(diffuse), ColourText(specular),
                        ColourText(emissive), shininess, colourTracking));
}

void CTestStateRecordingDevice::SetDepthTestEnabledImpl(bool enabled)
{
    m_stateLog.Add(Call("SetDepthTestEnabledImpl", enabled));
}

void CTestStateRecordingDevice::SetDepthWriteEnabledImpl(bool enabled)
{
    m_stateLog.Add(Call("SetDepthWriteEnabledImpl", enabled));
}

void CTestStateRecordingDevice::SetDepthTestFunctionImpl(EnFragTestFunc function)
{
    m_stateLog.Add(Call("SetDepthTestFunctionImpl", int(function)));
}

void CTestStateRecordingDevice::SetStencilTestEnabledImpl(bool enabled)
{
    m_stateLog.Add(Call("SetStencilTestEnabledImpl", enabled));
}

void CTestStateRecordingDevice::SetStencilWriteMaskImpl(unsigned int mask)
{
    m_stateLog.Add(Call("SetStencilWriteMaskImpl", mask));
}

void CTestStateRecordingDevice::SetStencilFunctionImpl(EnFragTestFunc function, int reference, unsigned int mask)
{
    // The reference is signed and the mask unsigned; both are logged as passed, without applying
    // the mask to the reference.
    m_stateLog.Add(Call("SetStencilFunctionImpl", int(function), reference, mask));
}

void CTestStateRecordingDevice::SetStencilOperationImpl(EnStencilTestOperation first, EnStencilTestOperation second,
                                                        EnStencilTestOperation third)
{
    // The three operations share one type, so the compiler would not notice if two were swapped;
    // the log keeps them in parameter order.
    m_stateLog.Add(Call("SetStencilOperationImpl", int(first), int(second), int(third)));
}

void CTestStateRecordingDevice::SetColourBufferWriteEnabledImpl(bool enabled)
{
    m_stateLog.Add(Call("SetColourBufferWriteEnabledImpl", enabled));
}

void CTestStateRecordingDevice::SetBlendColorImpl(const CColor& colour)
{
    m_stateLog.Add(Call("SetBlendColorImpl", ColourText(colour)));
}

void CTestStateRecordingDevice::SetSceneBlendingImpl(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                                                     EnSceneBlendOperation operation)
{
    m_stateLog.Add(Call("SetSceneBlendingImpl", int(source), int(destination), int(operation)));
}

void CTestStateRecordingDevice::SetAlphaTestSettingsImpl(EnFragTestFunc function, float value)
{
    m_stateLog.Add(Call("SetAlphaTestSettingsImpl", int(function), value));
}

void CTestStateRecordingDevice::SetFogImpl(EnFogMode mode, const CColor& colour, float density, float start, float end)
{
    // Density, start and end are logged whatever the mode is, so an expected entry needs all three
    // even when the test cares about only one.
    m_stateLog.Add(Call("SetFogImpl", int(mode), ColourText(colour), density, start, end));
}

void CTestStateRecordingDevice::SetLogicOperationImpl(EnLogicOperationMode mode, EnLogicOperationCode code)
{
    m_stateLog.Add(Call("SetLogicOperationImpl", int(mode), int(code)));
}

void CTestStateRecordingDevice::SetTextureImpl(std::size_t unit, CTexture* texture)
{
    // The unit comes first in this and the other texture entries, which lets a test tell apart the
    // same state set on several units.
    m_stateLog.Add(Call("SetTextureImpl", unit, static_cast<const void*>(texture)));
}

void CTestStateRecordingDevice::SetTextureEnvironmentImpl(std::size_t unit, CTextureState::EnEnvironmentMode mode,
                                                          const CColor& colour)
{
    m_stateLog.Add(Call("SetTextureEnvironmentImpl", unit, int(mode), ColourText(colour)));
}

void CTestStateRecordingDevice::SetTextureWrappingImpl(std::size_t unit, CTextureState::EnWrapMode first,
                                                       CTextureState::EnWrapMode second,
                                                       CTextureState::EnWrapMode third)
{
    m_stateLog.Add(Call("SetTextureWrappingImpl", unit, int(first), int(second), int(third)));
}

void CTestStateRecordingDevice::SetTextureFilteringImpl(std::size_t unit, CTextureState::EnFilterMode minification,
                                                        CTextureState::EnFilterMode magnification,
                                                        CTextureState::EnFilterMode anisotropy)
{
    // Anisotropy is a filter mode like the other two, so its number here is that of an enumerator,
    // not a sample count.
    m_stateLog.Add(Call("SetTextureFilteringImpl", unit, int(minification), int(magnification), int(anisotropy)));
}

void CTestStateRecordingDevice::SetTextureBorderColourImpl(std::size_t unit, const CColor& colour)
{
    m_stateLog.Add(Call("SetTextureBorderColourImpl", unit, ColourText(colour)));
}

void CTestStateRecordingDevice::SetTextureMatrixImpl(std::size_t unit, const CMatrix4<float>* matrix)
{
    // The address is logged, not the sixteen numbers: two equal matrices at different places give
    // different entries, and one matrix changed in place gives the same entry twice.
    m_stateLog.Add(Call("SetTextureMatrixImpl", unit, static_cast<const void*>(matrix)));
}

void CTestStateRecordingDevice::SetTextureCoordSetIndexImpl(std::size_t unit, unsigned int coordSet)
{
    m_stateLog.Add(Call("SetTextureCoordSetIndexImpl", unit, coordSet));
}

void CTestStateRecordingDevice::SetShaderProgramImpl(CShaderProgram* program)
{
    // The program is not touched, so null can be logged too, as can a program that was never
    // built.
    m_stateLog.Add(Call("SetShaderProgramImpl", static_cast<const void*>(program)));
}

} // namespace kbe::test
