// The device's raster, depth, stencil, blending, alpha-test, fog and logic-operation states.

#include "GLGraphicsDevice.h"

#include "GLTranslate.h"

#include <GL/glext.h>

#include <algorithm>
#include <utility>

namespace kbe {
namespace {

void Switch(GLenum capability, bool on)
{
    (on ? glEnable : glDisable)(capability);
}

GLboolean ToGLBoolean(bool value)
{
    return value ? GL_TRUE : GL_FALSE;
}

} // namespace

void CGLGraphicsDevice::SetViewportImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    // OpenGL calls act on the context current to the calling thread, so every setter here calls
    // Bind before its first OpenGL call. Those that translate codes do so before Bind, and an
    // unknown code returns with the context untouched.
    Bind();
    glViewport(GLint(x), GLint(y), GLsizei(width), GLsizei(height));
}

void CGLGraphicsDevice::SetMultiSampleEnabledImpl(bool enabled)
{
    Bind();
    Switch(GL_MULTISAMPLE, enabled);
}

void CGLGraphicsDevice::SetPointSizeImpl(float size)
{
    Bind();
    // OpenGL refuses sizes of 0 and less; they draw points of one pixel.
    glPointSize(size > 0.0f ? size : 1.0f);
}

void CGLGraphicsDevice::SetLineWidthImpl(float width)
{
    Bind();
    glLineWidth(width);
}

void CGLGraphicsDevice::SetLineModeImpl(int pattern, int factor)
{
    Bind();
    // Only the low 16 bits form the pattern: -1 gives 0xFFFF just as 65535 does. With all bits set
    // the line has no gaps, so stippling is switched off and the factor is not used; 0x00FF keeps
    // it on and draws dashes of 8 pixels at a factor of 1.
    const GLushort bits = GLushort(pattern & 0xFFFF);
    Switch(GL_LINE_STIPPLE, bits != 0xFFFF);
    if (bits != 0xFFFF)
        glLineStipple(std::clamp(factor, 1, 256), bits);
}

void CGLGraphicsDevice::SetLineSmoothingImpl(bool enabled)
{
    Bind();
    Switch(GL_LINE_SMOOTH, enabled);
}

void CGLGraphicsDevice::SetPolygonStippleImpl(EnPolygonFillPattern pattern, const unsigned char* bytes)
{
    Bind();
    // glPolygonStipple reads a mask of 32 by 32 bits from the pointer, so a pattern that comes
    // without bytes is drawn solid.
    const bool on = pattern != PFP_SOLID && bytes;
    Switch(GL_POLYGON_STIPPLE, on);
    if (on)
        glPolygonStipple(bytes);
}

void CGLGraphicsDevice::SetPolygonOffsetImpl(float factor, float units)
{
    Bind();
    const bool on = factor != 0.0f || units != 0.0f;
    // OpenGL has one switch for each way of drawing polygons. Setting all three together keeps the
    // offset working whichever mode SetPolygonModeImpl chooses, before or after this call.
    for (GLenum mode : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT})
        Switch(mode, on);
    glPolygonOffset(factor, units);
}

void CGLGraphicsDevice::SetFaceModeImpl(EnFaceMode mode)
{
    // Empty means a code without a translation, GL_NONE no culling. glCullFace does not take
    // GL_NONE, so that value only turns the switch off.
    const std::optional<GLenum> culled = ToGLCulledFaces(mode);
    if (!culled)
        return LogUnknownCode(L"face mode", mode);
    Bind();
    Switch(GL_CULL_FACE, *culled != GL_NONE);
    if (*culled != GL_NONE)
        glCullFace(*culled);
}

void CGLGraphicsDevice::SetPolygonModeImpl(EnPolygonMode mode)
{
    const std::optional<GLenum> gl = ToGL(mode);
    if (!gl)
        return LogUnknownCode(L"polygon mode", mode);
    Bind();
    glPolygonMode(GL_FRONT_AND_BACK, *gl);
}

void CGLGraphicsDevice::SetDepthTestEnabledImpl(bool enabled)
{
    Bind();
    Switch(GL_DEPTH_TEST, enabled);
}

void CGLGraphicsDevice::SetDepthWriteEnabledImpl(bool enabled)
{
    Bind();
    glDepthMask(ToGLBoolean(enabled));
    m_depthWrite = enabled;
}

void CGLGraphicsDevice::SetDepthTestFunctionImpl(EnFragTestFunc function)
{
    const std::optional<GLenum> gl = ToGL(function);
    if (!gl)
        return LogUnknownCode(L"depth function", function);
    Bind();
    glDepthFunc(*gl);
}

void CGLGraphicsDevice::SetStencilTestEnabledImpl(bool enabled)
{
    Bind();
    Switch(GL_STENCIL_TEST, enabled);
}

void CGLGraphicsDevice::SetStencilWriteMaskImpl(unsigned int mask)
{
    Bind();
    glStencilMask(mask);
    m_stencilWriteMask = mask;
}

void CGLGraphicsDevice::SetStencilFunctionImpl(EnFragTestFunc function, int reference, unsigned int mask)
{
    const std::optional<GLenum> gl = ToGL(function);
    if (!gl)
        return LogUnknownCode(L"stencil function", function);
    Bind();
    glStencilFunc(*gl, reference, mask);
}

void CGLGraphicsDevice::SetStencilOperationImpl(EnStencilTestOperation first, EnStencilTestOperation second,
                                                EnStencilTestOperation third)
{
    // The three operations go, in order, to a failed stencil test, a passed stencil test with a
    // failed depth test, and both passed. All are translated first, so one unknown code leaves the
    // earlier settings whole.
    const std::optional<GLenum> stencilFails = ToGL(first), depthFails = ToGL(second), passes = ToGL(third);
    for (const auto& [gl, code] :
         {std::pair{stencilFails, first}, std::pair{depthFails, second}, std::pair{passes, third}})
        if (!gl)
            return LogUnknownCode(L"stencil operation", code);
    Bind();
    glStencilOp(*stencilFails, *depthFails, *passes);
}

void CGLGraphicsDevice::SetColourBufferWriteEnabledImpl(bool enabled)
{
    Bind();
    const GLboolean write = ToGLBoolean(enabled);
    glColorMask(write, write, write, write);
    m_colourWrite = enabled;
}

void CGLGraphicsDevice::SetBlendColorImpl(const CColor& colour)
{
    Bind();
    float rgba[4];
    colour.MakeFloatArray(rgba);
    glBlendColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void CGLGraphicsDevice::SetSceneBlendingImpl(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                                             EnSceneBlendOperation operation)
{
    const std::optional<GLenum> from = ToGL(source), to = ToGL(destination), how = ToGL(operation);
    if (!from)
        return LogUnknownCode(L"blend factor", source);
    if (!to)
        return LogUnknownCode(L"blend factor", destination);
    if (!how)
        return LogUnknownCode(L"blend operation", operation);
    Bind();
    // One times the source plus zero times the destination is plain replacement, so blending stays
    // off for it. GL_ONE with GL_ONE under GL_FUNC_ADD adds the two and needs it on.
    Switch(GL_BLEND, !(*from == GL_ONE && *to == GL_ZERO && *how == GL_FUNC_ADD));
    glBlendFunc(*from, *to);
    glBlendEquation(*how);
}

void CGLGraphicsDevice::SetAlphaTestSettingsImpl(EnFragTestFunc function, float value)
{
    const std::optional<GLenum> gl = ToGL(function);
    if (!gl)
        return LogUnknownCode(L"alpha-test function", function);
    Bind();
    // GL_ALWAYS lets every fragment through whatever its alpha, so the test is switched off for
    // it.
    Switch(GL_ALPHA_TEST, *gl != GL_ALWAYS);
    glAlphaFunc(*gl, value);
}

void CGLGraphicsDevice::SetFogImpl(EnFogMode mode, const CColor& colour, float density, float start, float end)
{
    const std::optional<GLenum> gl = ToGL(mode);
    if (!gl)
        return LogUnknownCode(L"fog mode", mode);
    Bind();
    // With fog off, the colour and distances stay as they were; a call that switches fog on sets
    // all of them again.
    Switch(GL_FOG, *gl != GL_NONE);
    if (*gl == GL_NONE)
        return;
    float rgba[4];
    colour.MakeFloatArray(rgba);
    glFogi(GL_FOG_MODE, GLint(*gl));
    glFogfv(GL_FOG_COLOR, rgba);
    glFogf(GL_FOG_DENSITY, density);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
}

void CGLGraphicsDevice::SetLogicOperationImpl(EnLogicOperationMode mode, EnLogicOperationCode code)
{
    // The optional holds a bool, so !on asks whether the mode is known, and *on whether it
    // switches the operation on: a known mode that means off passes this check.
    const std::optional<bool> on = ToGL(mode);
    if (!on)
        return LogUnknownCode(L"logic operation mode", mode);
    const std::optional<GLenum> operation = ToGL(code);
    // Switched off, the operation does not matter.
    if (*on && !operation)
        return LogUnknownCode(L"logic operation", code);
    Bind();
    // While this switch is on, OpenGL skips blending, whatever SetSceneBlendingImpl has set.
    Switch(GL_COLOR_LOGIC_OP, *on);
    if (operation)
        glLogicOp(*operation);
}

} // namespace kbe
