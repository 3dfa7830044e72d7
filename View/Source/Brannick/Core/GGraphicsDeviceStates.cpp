// The device's render-state cache: the caching setters, texture units, clip planes and fog.

#include <Brannick/GGraphicsDevice.h>

#include "Core/GDeviceStateCache.h"
#include "Core/GDrawingSpace.h"
#include "Core/GTextureUnits.h"

#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <Quillon/MathTolerance.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kbe {

namespace {

// Sizes both plane caches, which makes it the first index that SetClipPlane refuses.
constexpr std::uint32_t c_clipPlaneCount = 6;

// The message says that the number of textures exceeds the supported maximum. It is logged and the
// caller carries on; nothing is thrown.
void LogTooManyTextureUnits()
{
    CSingleton<CLogManager>::GetInstance().Log(std::wstring(L"纹理数目超过最大支持的纹理数"), LL_FAILED_OPERATION);
}

} // namespace

// Compares with an absolute tolerance. The setters record a value only when they send it, so a run
// of tiny steps is measured against the last value sent and gets through once the steps add up to
// the tolerance.
bool CGraphicsDevice::IsEqual(float a, float b)
{
    return std::fabs(a - b) < MathTolerance<float>;
}

// Brings backend and cache to the same starting point by sending the defaults of a new state set.
// It must run before the caching setters, because most of them read cachedStateSet and the texture
// and clip-plane setters need their records sized.
void CGraphicsDevice::InitCacheStates()
{
    // The Impl functions are called directly here and below: the caching setters would compare a
    // default with itself and send nothing.
    SetMultiSampleEnabledImpl(m_cache->multiSampleEnabled);

    // Two records are kept for each plane: the one the caller gave, in floats, and the one the
    // backend received, in doubles with the origin shift added.
    m_cache->clipPlaneCache.assign(c_clipPlaneCount, CVec4<float>());
    m_cache->clipPlanesSent.assign(c_clipPlaneCount, CVec4<double>());
    for (std::uint32_t i = 0; i < c_clipPlaneCount; ++i)
        SetClipPlaneImpl(i, m_cache->clipPlanesSent[i]);

    m_cache->cachedStateSet = new CStateSet;
    const CStateSet& s = *m_cache->cachedStateSet;
    SetPointSizeImpl(s.GetPointSize());
    SetLineWidthImpl(s.GetLineWidth());
    SetLineModeImpl(s.GetLineStipplePattern(), s.GetLineStippleFactor());
    SetPolygonStippleImpl(s.GetPolygonFillPattern(), s.GetPolygonStipple());
    SetPolygonOffsetImpl(s.GetPolygonOffsetFactor(), s.GetPolygonOffsetUnits());
    SetFaceModeImpl(s.GetFaceMode());
    SetPolygonModeImpl(s.GetPolygonMode());
    SetLightingEnabledImpl(s.GetLightingEnabled());
    SetLightModelImpl(s.GetLightModelTwoSided());
    SetSurfaceParamsImpl(s.GetAmbient(), s.GetDiffuse(), s.GetSpecular(), s.GetEmissive(), s.GetShininess(),
                         s.GetVertexColourTracking());
    SetDepthTestEnabledImpl(s.GetDepthTestEnabled());
    SetDepthWriteEnabledImpl(s.GetDepthWriteEnabled());
    SetDepthTestFunctionImpl(s.GetDepthTestFunction());
    SetColourBufferWriteEnabledImpl(s.GetColorWriteEnabled());
    SetStencilTestEnabledImpl(s.GetStencilTestEnabled());
    SetStencilWriteMaskImpl(s.GetStencilWriteMask());
    SetStencilFunctionImpl(s.GetStencilFunction(), s.GetStencilReference(), s.GetStencilMask());
    // The three operations are positional, and SetStencilOperation compares and sends them in this
    // same order.
    const auto& operations = s.GetStencilOperations();
    SetStencilOperationImpl(operations[0], operations[1], operations[2]);
    SetSceneBlendingImpl(s.GetSourceBlendFactor(), s.GetDestBlendFactor(), s.GetSceneBlendingOperation());
    SetAlphaTestSettingsImpl(s.GetAlphaTestFunction(), s.GetAlphaTestValue());
    // Fog has its own record in the cache, apart from the state set, and SetFog compares against
    // that record.
    SetFogImpl(m_cache->cachedFog.mode, m_cache->cachedFog.colour, m_cache->cachedFog.density, m_cache->cachedFog.start,
               m_cache->cachedFog.end);
    SetLogicOperationImpl(s.GetLogicOperationMode(), s.GetLogicOperationCode());

    // The size set here is the limit for unit numbers: beyond it SetTexture logs and returns,
    // while the setters that use at() throw.
    m_cache->textureUnits.assign(GetUsableTextureUnits(), CDeviceStateCache::TextureUnitRecord());

    SetShaderProgramImpl(s.GetShaderProgram());
}

CStateSet* CGraphicsDevice::GetLastStateSet() const
{
    return m_cache->lastStateSet;
}

void CGraphicsDevice::SetLastStateSet(CStateSet* stateSet)
{
    // The pointer serves ApplyStateSet as an identity check. Storing null makes the next
    // ApplyStateSet run a full Apply, even for the set that was applied last.
    m_cache->lastStateSet = stateSet;
}

const ClipPlaneMap& CGraphicsDevice::GetGlobalClipPlane() const
{
    // Returns the stored map itself, not a copy, so a later SetGlobalClipPlane or
    // DisableGlobalClipPlane shows through the reference.
    return m_cache->globalClipPlanes;
}

// Applies a set in full only when it differs from the last one by address; for the same set it
// refreshes just the uniforms. States changed through the single setters in between are therefore
// not put back, unless the last set is cleared first.
void CGraphicsDevice::ApplyStateSet(CStateSet* stateSet, CShaderUniformAutoLinker* linker)
{
    if (!stateSet) {
        // A null set sends nothing to the backend. It only forgets the last set, so that the next
        // one is applied in full.
        m_cache->lastStateSet = nullptr;
        return;
    }
    if (stateSet != m_cache->lastStateSet) {
        stateSet->Apply(this, linker);
        m_cache->lastStateSet = stateSet;
    } else {
        CShaderProgram* program = stateSet->GetShaderProgram();
        // The linker is needed only for a program with automatically linked uniforms; without a
        // linker or a program this step is skipped.
        if (linker && program && program->IsContainAutoLinkUniform()) {
            // The linker may have worked on another program since (a stream renderable's,
            // or another pass's): the values must go to the program that is bound.
            linker->SetCurrentShaderProgram(program);
            linker->UpdateAndSetUniforms();
        }
        // A technique's setter may have changed one of the set's own values since: a quad
        // pass that is a frame's only drawing applies its set again and again.
        stateSet->UpdateChangedUniforms();
    }
    // Runs on both paths, after the uniforms have been handled, and linker may be null here.
    stateSet->UpdateFinish(linker);
}

void CGraphicsDevice::SetViewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    // The pattern of the caching setters: compare with the record, count the change, call the
    // backend, then record. As the record comes last, an exception from the backend leaves the old
    // value there and the next call tries again.
    if (x == m_viewportX && y == m_viewportY && width == m_viewportWidth && height == m_viewportHeight)
        return;
    CountStateChange();
    SetViewportImpl(x, y, width, height);
    // These members also feed the scene-screen conversions and the canvas projection, so they must
    // match what the backend was given.
    m_viewportX = x;
    m_viewportY = y;
    m_viewportWidth = width;
    m_viewportHeight = height;
}

void CGraphicsDevice::SetViewport(const CBox2<int>& box)
{
    // Max is exclusive: Min.x 10 and Max.x 110 give a width of 100. The conversions are to
    // unsigned, so a negative Min or a Max below Min would wrap to a huge number.
    SetViewport(std::uint32_t(box.Min.x), std::uint32_t(box.Min.y), std::uint32_t(box.Max.x - box.Min.x),
                std::uint32_t(box.Max.y - box.Min.y));
}

void CGraphicsDevice::SetMultiSampleEnabled(bool enabled)
{
    // The flag is a field of the cache itself, not of the cached state set.
    if (enabled == m_cache->multiSampleEnabled)
        return;
    CountStateChange();
    SetMultiSampleEnabledImpl(enabled);
    m_cache->multiSampleEnabled = enabled;
}

void CGraphicsDevice::SetClipPlane(std::uint32_t index, const CVec4<double>& plane)
{
    // Unlike a bad texture unit, which SetTexture logs, a bad plane index throws.
    // SetLocalClipPlane filters its indices first for this reason.
    if (index >= m_cache->clipPlaneCache.size())
        throw std::out_of_range("CGraphicsDevice::SetClipPlane: no clip plane of that index");
    const CVec4<float> asGiven(plane);
    CVec4<double> sent = plane;
    // Only w depends on the reference origin. A plane with w 5 and a shift of 2 is sent with w 7;
    // if the shift becomes 3, the same plane must be sent again with w 8.
    sent.w += ReferenceOriginShift(plane);
    // The backend holds the plane moved to the reference origin it was sent with: a moved
    // origin makes the same plane a different one there.
    if (asGiven == m_cache->clipPlaneCache[index] && sent.w == m_cache->clipPlanesSent[index].w)
        return;
    CountStateChange();
    SetClipPlaneImpl(index, sent);
    m_cache->clipPlaneCache[index] = asGiven;
    // Both records are updated together, because the next comparison needs the plane as given and
    // the w as sent.
    m_cache->clipPlanesSent[index] = sent;
}

void CGraphicsDevice::SetPointSize(float size)
{
    // Compared within the tolerance of IsEqual, so a difference too small to matter costs no
    // backend call.
    if (IsEqual(size, m_cache->cachedStateSet->GetPointSize()))
        return;
    CountStateChange();
    SetPointSizeImpl(size);
    m_cache->cachedStateSet->SetPointSize(size);
}

void CGraphicsDevice::SetLineWidth(float width)
{
    // Raised to the minimum before the comparison, so that 0.5 and 0.2 both count as 1 and the
    // second request sends nothing.
    width = std::max(width, 1.0f);
    if (IsEqual(width, m_cache->cachedStateSet->GetLineWidth()))
        return;
    CountStateChange();
    SetLineWidthImpl(width);
    m_cache->cachedStateSet->SetLineWidth(width);
}

void CGraphicsDevice::SetLineMode(int pattern, int factor)
{
    // Requests without a usable pattern are reduced to one form, −1 with all bits set and factor
    // 1. Thus (0, 5) and (7, 0) both become (−1, 1) and compare as equal.
    if (pattern == 0 || factor <= 0) {
        pattern = -1;
        factor = 1;
    }
    if (pattern == m_cache->cachedStateSet->GetLineStipplePattern() &&
        factor == m_cache->cachedStateSet->GetLineStippleFactor())
        return;
    CountStateChange();
    SetLineModeImpl(pattern, factor);
    // The state set takes the factor first, the reverse of SetLineModeImpl.
    m_cache->cachedStateSet->SetLineStipple(factor, pattern);
}

void CGraphicsDevice::SetLineSmoothing(bool enabled)
{
    if (enabled == m_cache->cachedStateSet->GetLineSmoothing())
        return;
    CountStateChange();
    SetLineSmoothingImpl(enabled);
    m_cache->cachedStateSet->SetLineSmoothing(enabled);
}

// Sends on every call and records nothing. The pointer alone would not tell whether the bytes
// behind it had changed.
void CGraphicsDevice::SetPolygonStipple(EnPolygonFillPattern pattern, const unsigned char* bytes)
{
    CountStateChange();
    SetPolygonStippleImpl(pattern, bytes);
}

void CGraphicsDevice::SetPolygonOffset(float factor, float units)
{
    // Both values go to the backend in one call, so a change in either sends the pair.
    if (IsEqual(factor, m_cache->cachedStateSet->GetPolygonOffsetFactor()) &&
        IsEqual(units, m_cache->cachedStateSet->GetPolygonOffsetUnits()))
        return;
    CountStateChange();
    SetPolygonOffsetImpl(factor, units);
    m_cache->cachedStateSet->SetPolygonOffset(factor, units);
}

void CGraphicsDevice::SetFaceMode(EnFaceMode mode)
{
    if (mode == m_cache->cachedStateSet->GetFaceMode())
        return;
    CountStateChange();
    SetFaceModeImpl(mode);
    m_cache->cachedStateSet->SetFaceMode(mode);
}

void CGraphicsDevice::SetPolygonMode(EnPolygonMode mode)
{
    if (mode == m_cache->cachedStateSet->GetPolygonMode())
        return;
    CountStateChange();
    SetPolygonModeImpl(mode);
    m_cache->cachedStateSet->SetPolygonMode(mode);
}

void CGraphicsDevice::SetLightingEnabled(bool enabled)
{
    if (enabled == m_cache->cachedStateSet->GetLightingEnabled())
        return;
    CountStateChange();
    SetLightingEnabledImpl(enabled);
    m_cache->cachedStateSet->SetLightingEnabled(enabled);
}

void CGraphicsDevice::SetAmbientLight(const CColor& colour)
{
    // The ambient light is recorded in the cache itself and is not the ambient surface colour that
    // SetSurfaceParams keeps in the state set.
    if (colour == m_cache->ambientLight)
        return;
    CountStateChange();
    SetAmbientLightImpl(colour);
    m_cache->ambientLight = colour;
}

// Sent on every call: the same light pointer may carry new values, which a comparison of pointers
// would miss.
void CGraphicsDevice::SetLight(std::uint32_t index, CLight* light)
{
    CountStateChange();
    SetLightImpl(index, light);
}

void CGraphicsDevice::SetLightModel(bool twoSided)
{
    if (twoSided == m_cache->cachedStateSet->GetLightModelTwoSided())
        return;
    CountStateChange();
    SetLightModelImpl(twoSided);
    m_cache->cachedStateSet->SetLightModelTwoSided(twoSided);
}

void CGraphicsDevice::SetSurfaceParams(const CColor& ambient, const CColor& diffuse, const CColor& specular,
                                       const CColor& emissive, float shininess, int colourTracking)
{
    CStateSet& s = *m_cache->cachedStateSet;
    // The six values travel as one group, so one difference resends them all. Shininess is
    // compared exactly here, not with IsEqual.
    if (ambient == s.GetAmbient() && diffuse == s.GetDiffuse() && specular == s.GetSpecular() &&
        emissive == s.GetEmissive() && shininess == s.GetShininess() && colourTracking == s.GetVertexColourTracking())
        return;
    CountStateChange();
    SetSurfaceParamsImpl(ambient, diffuse, specular, emissive, shininess, colourTracking);
    s.SetAmbient(ambient);
    s.SetDiffuse(diffuse);
    s.SetSpecular(specular);
    s.SetEmissive(emissive);
    s.SetShininess(shininess);
    s.SetVertexColourTracking(colourTracking);
}

// The three parts are compared, counted and sent separately. Going from test on, write on to test
// on, write off with the same function makes one backend call and counts one change.
void CGraphicsDevice::SetDepthBuffer(bool test, bool write, EnFragTestFunc function)
{
    CStateSet& s = *m_cache->cachedStateSet;
    if (test != s.GetDepthTestEnabled()) {
        CountStateChange();
        SetDepthTestEnabledImpl(test);
        s.SetDepthTestEnabled(test);
    }
    if (write != s.GetDepthWriteEnabled()) {
        CountStateChange();
        SetDepthWriteEnabledImpl(write);
        s.SetDepthWriteEnabled(write);
    }
    if (function != s.GetDepthTestFunction()) {
        CountStateChange();
        SetDepthTestFunctionImpl(function);
        s.SetDepthTestFunction(function);
    }
}

void CGraphicsDevice::SetStencilTestEnabled(bool enabled)
{
    if (enabled == m_cache->cachedStateSet->GetStencilTestEnabled())
        return;
    CountStateChange();
    SetStencilTestEnabledImpl(enabled);
    m_cache->cachedStateSet->SetStencilTestEnabled(enabled);
}

void CGraphicsDevice::SetStencilWriteMask(unsigned int mask)
{
    if (mask == m_cache->cachedStateSet->GetStencilWriteMask())
        return;
    CountStateChange();
    SetStencilWriteMaskImpl(mask);
    m_cache->cachedStateSet->SetStencilWriteMask(mask);
}

void CGraphicsDevice::SetStencilFunction(EnFragTestFunc function, int reference, unsigned int mask)
{
    const CStateSet& s = *m_cache->cachedStateSet;
    // Function, reference and mask share one backend call, so they are skipped only when all three
    // are unchanged. The write mask is separate and has its own setter.
    if (function == s.GetStencilFunction() && reference == s.GetStencilReference() && mask == s.GetStencilMask())
        return;
    CountStateChange();
    SetStencilFunctionImpl(function, reference, mask);
    m_cache->cachedStateSet->SetStencilFunction(function, reference, mask);
}

void CGraphicsDevice::SetStencilOperation(EnStencilTestOperation first, EnStencilTestOperation second,
                                          EnStencilTestOperation third)
{
    // This refers to the state set's own storage, so the comparison has to be finished before
    // SetStencilOperation overwrites it below.
    const auto& operations = m_cache->cachedStateSet->GetStencilOperations();
    if (first == operations[0] && second == operations[1] && third == operations[2])
        return;
    CountStateChange();
    SetStencilOperationImpl(first, second, third);
    m_cache->cachedStateSet->SetStencilOperation(first, second, third);
}

void CGraphicsDevice::SetColourBufferWriteEnabled(bool enabled)
{
    if (enabled == m_cache->cachedStateSet->GetColorWriteEnabled())
        return;
    CountStateChange();
    SetColourBufferWriteEnabledImpl(enabled);
    m_cache->cachedStateSet->SetColorWriteEnabled(enabled);
}

void CGraphicsDevice::SetBlendColor(const CColor& colour)
{
    if (colour == m_cache->cachedStateSet->GetBlendColor())
        return;
    CountStateChange();
    SetBlendColorImpl(colour);
    m_cache->cachedStateSet->SetBlendColor(colour);
}

void CGraphicsDevice::SetSceneBlending(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                                       EnSceneBlendOperation operation)
{
    const CStateSet& s = *m_cache->cachedStateSet;
    // The blend colour is not part of this comparison; SetBlendColor tracks it by itself.
    if (source == s.GetSourceBlendFactor() && destination == s.GetDestBlendFactor() &&
        operation == s.GetSceneBlendingOperation())
        return;
    CountStateChange();
    SetSceneBlendingImpl(source, destination, operation);
    // The state set takes factors and operation through two setters. Both are needed, or the next
    // comparison would run against a half-old record.
    m_cache->cachedStateSet->SetSceneBlending(source, destination);
    m_cache->cachedStateSet->SetSceneBlendingOperation(operation);
}

void CGraphicsDevice::SetAlphaTestSettings(EnFragTestFunc function, float value)
{
    // The function must match exactly, while the value may differ by less than the tolerance.
    if (function == m_cache->cachedStateSet->GetAlphaTestFunction() &&
        IsEqual(value, m_cache->cachedStateSet->GetAlphaTestValue()))
        return;
    CountStateChange();
    SetAlphaTestSettingsImpl(function, value);
    m_cache->cachedStateSet->SetAlphaTestFunction(function);
    m_cache->cachedStateSet->SetAlphaTestReferenceValue(value);
}

void CGraphicsDevice::SetFog(EnFogMode mode, const CColor& colour, float density, float start, float end)
{
    if (mode == m_cache->cachedFog.mode && colour == m_cache->cachedFog.colour &&
        IsEqual(density, m_cache->cachedFog.density) && IsEqual(start, m_cache->cachedFog.start) &&
        IsEqual(end, m_cache->cachedFog.end))
        return;
    CountStateChange();
    SetFogImpl(mode, colour, density, start, end);
    // The whole record is replaced, including values that were within tolerance, so it holds
    // exactly what the backend was last sent.
    m_cache->cachedFog = {mode, colour, density, start, end};
}

void CGraphicsDevice::SetLogicOperation(EnLogicOperationMode mode, EnLogicOperationCode code)
{
    if (mode == m_cache->cachedStateSet->GetLogicOperationMode() &&
        code == m_cache->cachedStateSet->GetLogicOperationCode())
        return;
    CountStateChange();
    SetLogicOperationImpl(mode, code);
    m_cache->cachedStateSet->SetLogicOperationMode(mode);
    m_cache->cachedStateSet->SetLogicOperationCode(code);
}

// Binds a texture to a unit and then sends the unit's parameters through the setters below, most
// of which skip unchanged values. It is the entry point that checks the unit for all of them.
void CGraphicsDevice::ApplyTextureState(std::size_t unit, const CTextureState* state)
{
    // Checked here although SetTexture checks too: SetTexture would merely return, and the setters
    // after it would then throw from at().
    if (unit >= m_cache->textureUnits.size()) {
        LogTooManyTextureUnits();
        return;
    }
    CTexture* texture = state ? state->GetTexture() : nullptr;
    // A null state, or a state without a texture, unbinds the unit and stops there. The unit's
    // other parameters stay as they were, both in the records and on the backend.
    SetTexture(unit, texture);
    if (!texture)
        return;
    SetTextureFiltering(unit, state->GetFilter(CTextureState::FP_MIN), state->GetFilter(CTextureState::FP_MAG),
                        state->GetFilter(CTextureState::FP_ANISOTROPY));
    // The third wrap direction goes first, because SetTextureWrapping stores its first argument in
    // wrap[2].
    SetTextureWrapping(unit, state->GetWrap(CTextureState::WP_THIRD), state->GetWrap(CTextureState::WP_FIRST),
                       state->GetWrap(CTextureState::WP_SECOND));
    SetTextureEnvironment(unit, state->GetEnvironmentMode(), state->GetEnvironmentColor());
    SetTextureBorderColour(unit, state->GetTextureBorderColour());
    // The matrix comes from the texture, whereas the other parameters come from the texture state.
    SetTextureMatrix(unit, texture->GetUseTranform());
    SetTextureCoordSetIndex(unit, state->GetTextureCoordSet());
}

void CGraphicsDevice::SetTexture(std::size_t unit, CTexture* texture)
{
    if (unit >= m_cache->textureUnits.size()) {
        LogTooManyTextureUnits();
        return;
    }
    CDeviceStateCache::TextureUnitRecord& record = m_cache->textureUnits[unit];
    // Textures are compared by address, and null is an ordinary value that means nothing is bound.
    // Unbinding an empty unit therefore costs nothing.
    if (texture == record.texture)
        return;
    CountStateChange();
    SetTextureImpl(unit, texture);
    record.texture = texture;
}

void CGraphicsDevice::SetTextureEnvironment(std::size_t unit, CTextureState::EnEnvironmentMode mode,
                                            const CColor& colour)
{
    // at() throws std::out_of_range for a unit beyond the table, where SetTexture logs and
    // returns.
    CDeviceStateCache::TextureUnitRecord& record = m_cache->textureUnits.at(unit);
    if (mode == record.environmentMode && colour == record.environmentColour)
        return;
    CountStateChange();
    SetTextureEnvironmentImpl(unit, mode, colour);
    record.environmentMode = mode;
    record.environmentColour = colour;
}

void CGraphicsDevice::SetTextureWrapping(std::size_t unit, CTextureState::EnWrapMode first,
                                         CTextureState::EnWrapMode second, CTextureState::EnWrapMode third)
{
    CDeviceStateCache::TextureUnitRecord& record = m_cache->textureUnits.at(unit);
    // The arguments are stored rotated: first in wrap[2], second in wrap[0], third in wrap[1].
    // Called from ApplyTextureState, this puts WP_FIRST, WP_SECOND and WP_THIRD in slots 0, 1 and
    // 2. The comparison and the assignments below must use the same rotation.
    if (first == record.wrap[2] && second == record.wrap[0] && third == record.wrap[1])
        return;
    CountStateChange();
    SetTextureWrappingImpl(unit, first, second, third);
    record.wrap[2] = first;
    record.wrap[0] = second;
    record.wrap[1] = third;
}

// Sent and counted on every call, since no record of the filters is consulted. The unit is not
// checked here either; ApplyTextureState does that before calling.
void CGraphicsDevice::SetTextureFiltering(std::size_t unit, CTextureState::EnFilterMode minification,
                                          CTextureState::EnFilterMode magnification,
                                          CTextureState::EnFilterMode anisotropy)
{
    CountStateChange();
    SetTextureFilteringImpl(unit, minification, magnification, anisotropy);
}

void CGraphicsDevice::SetTextureBorderColour(std::size_t unit, const CColor& colour)
{
    CDeviceStateCache::TextureUnitRecord& record = m_cache->textureUnits.at(unit);
    if (colour == record.borderColour)
        return;
    CountStateChange();
    SetTextureBorderColourImpl(unit, colour);
    record.borderColour = colour;
}

void CGraphicsDevice::SetTextureMatrix(std::size_t unit, const CMatrix4<float>* matrix)
{
    CDeviceStateCache::TextureUnitRecord& record = m_cache->textureUnits.at(unit);
    // The address is compared, not the contents, so a matrix altered in place counts as unchanged.
    if (matrix == record.matrix)
        return;
    CountStateChange();
    SetTextureMatrixImpl(unit, matrix);
    record.matrix = matrix;
}

void CGraphicsDevice::SetTextureCoordSetIndex(std::size_t unit, unsigned int coordSet)
{
    CDeviceStateCache::TextureUnitRecord& record = m_cache->textureUnits.at(unit);
    // The record keeps 16 bits, so the argument is narrowed in the same way before comparing.
    // Indices must stay below 65536 to be told apart: 65537 would compare as 1.
    if (std::uint16_t(coordSet) == record.coordSet)
        return;
    CountStateChange();
    SetTextureCoordSetIndexImpl(unit, coordSet);
    record.coordSet = std::uint16_t(coordSet);
}

void CGraphicsDevice::SetShaderProgram(CShaderProgram* program)
{
    // The bound program is tracked in the cached state set, and a null program is compared like
    // the others.
    if (program == m_cache->cachedStateSet->GetShaderProgram())
        return;
    CountStateChange();
    SetShaderProgramImpl(program);
    m_cache->cachedStateSet->SetShaderProgram(program);
}

// Unbinds the units left over from the previous call. With 4 units in use, a call with 2 clears
// units 2 and 3 and records 2; a following call with 5 clears nothing and records 5. The caller
// passes the number of units it is using itself.
void CGraphicsDevice::DisableTextureFrom(std::uint64_t first)
{
    // The old count must be read before the next line replaces it. The cap keeps the loop bounded
    // whatever count was recorded earlier.
    const std::uint64_t inUse = std::min<std::uint64_t>(m_cache->textureUnitsInUse, c_maxTextureUnits);
    m_cache->textureUnitsInUse = first;
    for (std::uint64_t unit = first; unit < inUse; ++unit)
        SetTexture(std::size_t(unit), nullptr);
}

// Only stores the planes. They reach the backend on the next SetClipPlaneEnable(true), which the
// flag set below keeps from returning early.
void CGraphicsDevice::SetGlobalClipPlane(const ClipPlaneMap& planes)
{
    // The caller may pass back the reference it got from GetGlobalClipPlane; copying the map onto
    // itself is then skipped.
    if (&planes != &m_cache->globalClipPlanes)
        m_cache->globalClipPlanes = planes;
    m_cache->clipPlanesGiven = true;
}

void CGraphicsDevice::SetLocalClipPlane(const ClipPlaneMap& planes, bool enable)
{
    // Does not switch local planes off: with enable false nothing happens, and planes sent earlier
    // stay in force.
    if (!enable)
        return;
    // Sends the planes at once, without touching the global map. Indices of 6 and above are passed
    // over, since SetClipPlane would throw, and planes the map does not name keep their values.
    for (const auto& [index, plane] : planes)
        if (index < c_clipPlaneCount)
            SetClipPlane(index, plane);
    // Marks the backend's planes as possibly different from the global ones, so that the next
    // SetClipPlaneEnable goes through all of them again.
    m_cache->clipPlanesGiven = true;
}

void CGraphicsDevice::SetClipPlaneEnable(bool enable)
{
    // Returning early takes both an unchanged switch and no planes given. Otherwise the loop runs,
    // which stays cheap because SetClipPlane compares each plane, and it also lets a moved
    // reference origin reach the backend.
    if (!m_cache->clipPlanesGiven && m_cache->globalClipPlanesEnabled == enable)
        return;
    const CVec4<double> zero;
    const bool global = enable && !m_cache->globalClipPlanes.empty();
    for (std::uint32_t i = 0; i < c_clipPlaneCount; ++i) {
        // With planes 0 and 2 in the map, enabling sends those two and zeroes 1, 3, 4 and 5. When
        // global planes are off or the map is empty, the iterator is end() for each index and all
        // six become zero, local planes included.
        const auto it = global ? m_cache->globalClipPlanes.find(i) : m_cache->globalClipPlanes.end();
        SetClipPlane(i, it != m_cache->globalClipPlanes.end() ? it->second : zero);
    }
    m_cache->globalClipPlanesEnabled = enable;
}

void CGraphicsDevice::DisableGlobalClipPlane()
{
    // Unlike SetClipPlaneEnable(false), which keeps the map for later, this drops the planes:
    // enabling afterwards sends zero planes until new ones are given.
    m_cache->globalClipPlanes.clear();
    m_cache->globalClipPlanesEnabled = false;
    // Runs whatever the switch was, so planes from SetLocalClipPlane are cleared too.
    for (std::uint32_t i = 0; i < c_clipPlaneCount; ++i)
        SetClipPlane(i, CVec4<double>());
}

void CGraphicsDevice::SetGlobalFogParams(EnFogMode mode, const CColor& colour, float density, float start, float end)
{
    // Only remembered here; the backend sees these values when SetGlobalFogEnable is called.
    m_cache->globalFog = {mode, colour, density, start, end};
}

void CGraphicsDevice::SetGlobalFogEnable()
{
    // Goes through SetFog, so nothing is sent if the global fog is already in force. Call it again
    // to bring the global fog back after other code has set its own.
    SetFog(m_cache->globalFog.mode, m_cache->globalFog.colour, m_cache->globalFog.density, m_cache->globalFog.start,
           m_cache->globalFog.end);
}

// Draws nothing at this level, and both arguments are ignored.
void CGraphicsDevice::DrawRenderStream(const CStreamRenderable* /*renderable*/, bool /*highlight*/)
{ }

bool CGraphicsDevice::isQueryDone(unsigned int /*queryId*/)
{
    // No query is kept here, so the answer is false whatever the id; code that waits for true
    // would not finish with this version.
    return false;
}

bool CGraphicsDevice::isQueryOcclued(unsigned int /*queryId*/)
{
    // False regardless of the id, so a caller treats nothing as hidden.
    return false;
}

// Leaves both arrays untouched, so the caller cannot expect query ids to be filled in or used
// here.
void CGraphicsDevice::DrawOccluedItem(float* /*vertices*/, unsigned int* /*queryIds*/, int /*verticesPerItem*/,
                                      int /*itemCount*/)
{ }

} // namespace kbe
