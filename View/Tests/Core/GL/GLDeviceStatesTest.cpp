// The OpenGL device's states: a fresh device holds the states its cache starts from, every
// protected state operation reaches the driver with the meaning the code table gives its
// codes, unknown codes change nothing, and the fixed-function states draw what they mean.

#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/LogCapture.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLight.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include <Quillon/CMatrix4.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

using CValues = std::vector<double>;

// Reads of the device context's state, each in a scope of its own.
using CRead = std::function<CValues(CGraphicsDevice&)>;

// The name and count are captured by value, so a reader can sit in a table built before the device
// it will be run on exists.
CRead Integers(GLenum name, int count = 1)
{
    return [=](CGraphicsDevice& device) {
        const CRawGL gl(device);
        // The driver writes as many values as the state has, whatever count says. Sixteen slots
        // leave room for a whole matrix; count only picks how many of them are returned.
        GLint values[16] = {};
        glGetIntegerv(name, values);
        return CValues(values, values + count);
    };
}

// Needed beside Integers because an integer query rounds 0.25 to 0 and stretches colour components
// over the whole integer range.
CRead Floats(GLenum name, int count = 1)
{
    return [=](CGraphicsDevice& device) {
        const CRawGL gl(device);
        GLfloat values[16] = {};
        glGetFloatv(name, values);
        return CValues(values, values + count);
    };
}

// A switch becomes 1 or 0 so that it fits the same list of numbers as the other readers.
CRead IsOn(GLenum capability)
{
    return [=](CGraphicsDevice& device) {
        const CRawGL gl(device);
        return CValues{glIsEnabled(capability) ? 1.0 : 0.0};
    };
}

// A value of texture unit 0: its environment, its texture matrix or its sampler.
CRead Environment(GLenum name, int count = 1)
{
    return [=](CGraphicsDevice& device) {
        const CRawGL gl(device);
        // Environment, texture matrix and sampler binding belong to the active unit, so unit 0 has
        // to be selected before the query.
        glActiveTexture(GL_TEXTURE0);
        GLfloat values[4] = {};
        glGetTexEnvfv(GL_TEXTURE_ENV, name, values);
        return CValues(values, values + count);
    };
}

// Returns the sixteen values in the driver's own order, column after column, so a translation is
// found at indices 12 to 14.
CRead TextureMatrix()
{
    return [](CGraphicsDevice& device) {
        const CRawGL gl(device);
        glActiveTexture(GL_TEXTURE0);
        GLfloat values[16] = {};
        glGetFloatv(GL_TEXTURE_MATRIX, values);
        return CValues(values, values + 16);
    };
}

// The device keeps wrapping, filtering and border in a sampler object, not in the texture, so the
// sampler bound to unit 0 is looked up first and its parameter read second. Without a bound
// sampler the name is 0, the query fails and the values stay 0.
CRead Sampler(GLenum name, int count = 1)
{
    return [=](CGraphicsDevice& device) {
        const CRawGL gl(device);
        glActiveTexture(GL_TEXTURE0);
        GLint sampler = 0;
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        GLfloat values[4] = {};
        glGetSamplerParameterfv(GLuint(sampler), name, values);
        return CValues(values, values + count);
    };
}

// One row of a state table. The number of expected values must match the count its reader was made
// with. OpenGL's constants fit into a double exactly, so they can share the list with real
// fractions.
struct CCheck
{
    const char* what;
    CRead read;
    CValues expected;
};

// Runs the readers in table order and compares each result with its row. A size mismatch ends this
// function only, so the calling test goes on without the remaining rows.
void ExpectStates(CGraphicsDevice& device, const std::vector<CCheck>& checks)
{
    for (const CCheck& check : checks) {
        const CValues actual = check.read(device);
        // Checked before the loop below, which indexes both lists by the size of the first.
        ASSERT_EQ(actual.size(), check.expected.size()) << check.what;
        // The tolerance is there for fractions such as 51 / 255, which a float holds only near
        // 0.2. Constants and switches differ by whole numbers, so it cannot hide a wrong one.
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], check.expected[i], 1e-5) << check.what << " [" << i << "]";
    }
}

// Turns a bare number into any of the state enumerations. Tests can so name a state by its code,
// and also pass codes that no enumerator has, such as 42.
template <class T>
T Code(int value)
{
    return T(value);
}

class GLDeviceStates : public GLDrawingTest
{ };

// What the cache believes the driver holds when nothing was set yet: the initial state set,
// the device's fog, texture-unit records, viewport and ambient light.
TEST_F(GLDeviceStates, AFreshDeviceHoldsTheStatesItsCacheStartsFrom)
{
    // A device of its own, so the result does not depend on what the fixture has done to the
    // shared one.
    CGLTestDevice fresh;
    // Several of these values are not OpenGL's own defaults: a plain context starts with depth
    // testing, culling and lighting off, GL_LESS as depth function and GL_MODULATE as environment
    // mode. The device must therefore send them itself; if it did not, the cache would take a
    // later request for them as already done and skip it.
    ExpectStates(fresh.Device(),
                 {
                     {"depth test", IsOn(GL_DEPTH_TEST), {1}},
                     {"depth function 3", Integers(GL_DEPTH_FUNC), {GL_LEQUAL}},
                     {"depth write", Integers(GL_DEPTH_WRITEMASK), {1}},
                     {"blending (2, 10) is opaque", IsOn(GL_BLEND), {0}},
                     {"blend factors", Integers(GL_BLEND_SRC_RGB), {GL_ONE}},
                     {"blend factors", Integers(GL_BLEND_DST_RGB), {GL_ZERO}},
                     {"blend operation", Integers(GL_BLEND_EQUATION_RGB), {GL_FUNC_ADD}},
                     {"face mode 0 culls back faces", IsOn(GL_CULL_FACE), {1}},
                     {"face mode 0 culls back faces", Integers(GL_CULL_FACE_MODE), {GL_BACK}},
                     {"polygon mode 2", Integers(GL_POLYGON_MODE, 2), {GL_FILL, GL_FILL}},
                     {"lighting", IsOn(GL_LIGHTING), {1}},
                     {"fog mode 0", IsOn(GL_FOG), {0}},
                     {"alpha function 7", IsOn(GL_ALPHA_TEST), {0}},
                     {"stencil test", IsOn(GL_STENCIL_TEST), {0}},
                     {"stencil function 7", Integers(GL_STENCIL_FUNC), {GL_ALWAYS}},
                     {"stencil operations 0", Integers(GL_STENCIL_FAIL), {GL_KEEP}},
                     {"stencil write mask", Integers(GL_STENCIL_WRITEMASK), {0xFF}},
                     {"logic operation mode 0", IsOn(GL_COLOR_LOGIC_OP), {0}},
                     {"logic operation code 2", Integers(GL_LOGIC_OP_MODE), {GL_COPY}},
                     {"line stipple all ones", IsOn(GL_LINE_STIPPLE), {0}},
                     {"solid polygons", IsOn(GL_POLYGON_STIPPLE), {0}},
                     {"no polygon offset", IsOn(GL_POLYGON_OFFSET_FILL), {0}},
                     {"multisampling", IsOn(GL_MULTISAMPLE), {1}},
                     {"no clip planes", IsOn(GL_CLIP_PLANE0), {0}},
                     {"viewport 0, 0, 1, 1", Integers(GL_VIEWPORT, 4), {0, 0, 1, 1}},
                     {"black ambient light", Floats(GL_LIGHT_MODEL_AMBIENT, 4), {0, 0, 0, 1}},
                     {"environment mode 1", Environment(GL_TEXTURE_ENV_MODE), {GL_REPLACE}},
                     {"white environment colour", Environment(GL_TEXTURE_ENV_COLOR, 4), {1, 1, 1, 1}},
                     {"wrap mode 2", Sampler(GL_TEXTURE_WRAP_S), {GL_REPEAT}},
                     {"wrap mode 2", Sampler(GL_TEXTURE_WRAP_R), {GL_REPEAT}},
                     {"black border", Sampler(GL_TEXTURE_BORDER_COLOR, 4), {0, 0, 0, 1}},
                     {"no program", Integers(GL_CURRENT_PROGRAM), {0}},
                 });
}

// Each protected operation, reached through its public setter with values other than the
// defaults, leaves the driver in the state its codes mean.
TEST_F(GLDeviceStates, EveryStateReachesTheDriver)
{
    // Declared outside the table because two rows capture it and the stipple by reference; both
    // must live until the loop has run.
    const CMatrix4f textureMatrix = CMatrix4f::MakeTranslation(CVec3f(0.25f, 0.5f, 0));
    // The remaining bytes are zero. The row using it checks only that stippling is switched on,
    // not the pattern.
    const unsigned char stipple[CStateSet::c_polygonStippleBytes] = {0x55};
    // A row changes a device through set and then compares what the driver holds with checks.
    struct Case
    {
        const char* name;
        std::function<void(CGraphicsDevice&)> set;
        std::vector<CCheck> checks;
    };
    // Comparison codes are shared by the depth, stencil and alpha tests: 1 is GL_LESS, 2 GL_EQUAL,
    // 3 GL_LEQUAL, 6 GL_GEQUAL and 7 GL_ALWAYS. A face mode names the faces that are shown, while
    // OpenGL names those that are culled, so FM_BACK is expected as GL_FRONT.
    const Case cases[] = {
        {"depth",
         [](CGraphicsDevice& d) { d.SetDepthBuffer(false, false, Code<EnFragTestFunc>(1)); },
         {{"test", IsOn(GL_DEPTH_TEST), {0}},
          {"write", Integers(GL_DEPTH_WRITEMASK), {0}},
          {"function", Integers(GL_DEPTH_FUNC), {GL_LESS}}}},
        {"stencil",
         [](CGraphicsDevice& d) {
             // Write mask, reference and compare mask are three different numbers, so swapped
             // arguments would show.
             d.SetStencilTestEnabled(true);
             d.SetStencilWriteMask(0x0F);
             d.SetStencilFunction(Code<EnFragTestFunc>(2), 5, 0x3);
             // The operations come in the order stencil fails, depth fails, both pass. Code 1 is
             // GL_ZERO, 2 is GL_REPLACE and 6 is GL_INCR_WRAP.
             d.SetStencilOperation(Code<EnStencilTestOperation>(1), Code<EnStencilTestOperation>(2),
                                   Code<EnStencilTestOperation>(6));
         },
         {{"test", IsOn(GL_STENCIL_TEST), {1}},
          {"write mask", Integers(GL_STENCIL_WRITEMASK), {0x0F}},
          {"function", Integers(GL_STENCIL_FUNC), {GL_EQUAL}},
          {"reference", Integers(GL_STENCIL_REF), {5}},
          {"mask", Integers(GL_STENCIL_VALUE_MASK), {3}},
          {"stencil fails", Integers(GL_STENCIL_FAIL), {GL_ZERO}},
          {"depth fails", Integers(GL_STENCIL_PASS_DEPTH_FAIL), {GL_REPLACE}},
          {"both pass", Integers(GL_STENCIL_PASS_DEPTH_PASS), {GL_INCR_WRAP}}}},
        {"colour write",
         [](CGraphicsDevice& d) { d.SetColourBufferWriteEnabled(false); },
         {{"mask", Integers(GL_COLOR_WRITEMASK, 4), {0, 0, 0, 0}}}},
        {"blend colour",
         [](CGraphicsDevice& d) { d.SetBlendColor(CColor(255, 0, 51, 0)); },
         {{"colour", Floats(GL_BLEND_COLOR, 4), {1, 0, 0.2, 0}}}},
        {"alpha blending, subtracted",
         [](CGraphicsDevice& d) {
             // No call switches blending on: it follows from the factors. The opaque pair 2 and
             // 10, one and zero, leaves it off, and this pair turns it on.
             d.SetSceneBlending(Code<EnSceneBlendFactor>(7), Code<EnSceneBlendFactor>(5),
                                Code<EnSceneBlendOperation>(1));
         },
         {{"on", IsOn(GL_BLEND), {1}},
          {"source", Integers(GL_BLEND_SRC_RGB), {GL_SRC_ALPHA}},
          {"destination", Integers(GL_BLEND_DST_RGB), {GL_ONE_MINUS_SRC_ALPHA}},
          {"operation", Integers(GL_BLEND_EQUATION_RGB), {GL_FUNC_SUBTRACT}}}},
        {"destination factors, maximum",
         [](CGraphicsDevice& d) {
             // Factors and operations have separate code tables: 4 is GL_ONE_MINUS_DST_COLOR as a
             // factor and GL_MAX as an operation.
             d.SetSceneBlending(Code<EnSceneBlendFactor>(0), Code<EnSceneBlendFactor>(4),
                                Code<EnSceneBlendOperation>(4));
         },
         {{"source", Integers(GL_BLEND_SRC_RGB), {GL_DST_ALPHA}},
          {"destination", Integers(GL_BLEND_DST_RGB), {GL_ONE_MINUS_DST_COLOR}},
          {"operation", Integers(GL_BLEND_EQUATION_RGB), {GL_MAX}}}},
        {"alpha test",
         [](CGraphicsDevice& d) { d.SetAlphaTestSettings(Code<EnFragTestFunc>(6), 0.25f); },
         {{"on", IsOn(GL_ALPHA_TEST), {1}},
          {"function", Integers(GL_ALPHA_TEST_FUNC), {GL_GEQUAL}},
          {"reference", Floats(GL_ALPHA_TEST_REF), {0.25}}}},
        {"back faces",
         [](CGraphicsDevice& d) { d.SetFaceMode(FM_BACK); },
         {{"culling", IsOn(GL_CULL_FACE), {1}}, {"culled", Integers(GL_CULL_FACE_MODE), {GL_FRONT}}}},
        {"both faces",
         [](CGraphicsDevice& d) { d.SetFaceMode(FM_FRONT_AND_BACK); },
         {{"culling", IsOn(GL_CULL_FACE), {0}}}},
        {"polygon lines",
         [](CGraphicsDevice& d) { d.SetPolygonMode(Code<EnPolygonMode>(1)); },
         {{"mode", Integers(GL_POLYGON_MODE, 2), {GL_LINE, GL_LINE}}}},
        {"points and lines",
         [](CGraphicsDevice& d) {
             d.SetPointSize(4);
             d.SetLineWidth(3);
             // Stippling follows from the pattern: all ones means a solid line and leaves it off,
             // any gap such as here turns it on. The factor 2 draws each pattern bit twice.
             d.SetLineMode(0x00FF, 2);
             d.SetLineSmoothing(true);
         },
         {{"point size", Floats(GL_POINT_SIZE), {4}},
          {"line width", Floats(GL_LINE_WIDTH), {3}},
          {"stipple", IsOn(GL_LINE_STIPPLE), {1}},
          {"pattern", Integers(GL_LINE_STIPPLE_PATTERN), {0x00FF}},
          {"factor", Integers(GL_LINE_STIPPLE_REPEAT), {2}},
          {"smoothing", IsOn(GL_LINE_SMOOTH), {1}}}},
        {"polygon offset and stipple",
         [&](CGraphicsDevice& d) {
             // The slope factor comes first and the constant units second. Values other than zero
             // switch the offset on.
             d.SetPolygonOffset(1.5f, 2);
             d.SetPolygonStipple(PFP_CUSTOM, stipple);
         },
         {{"offset", IsOn(GL_POLYGON_OFFSET_FILL), {1}},
          {"factor", Floats(GL_POLYGON_OFFSET_FACTOR), {1.5}},
          {"units", Floats(GL_POLYGON_OFFSET_UNITS), {2}},
          {"stipple", IsOn(GL_POLYGON_STIPPLE), {1}}}},
        {"lighting",
         [](CGraphicsDevice& d) {
             d.SetLightingEnabled(false);
             // Each component is divided by 255: 51, 102 and 153 become 0.2, 0.4 and 0.6.
             d.SetAmbientLight(CColor(51, 102, 153));
             d.SetLightModel(true);
         },
         {{"off", IsOn(GL_LIGHTING), {0}},
          {"ambient", Floats(GL_LIGHT_MODEL_AMBIENT, 4), {0.2, 0.4, 0.6, 1}},
          {"two-sided", Integers(GL_LIGHT_MODEL_TWO_SIDE), {1}}}},
        {"linear fog",
         [](CGraphicsDevice& d) { d.SetFog(Code<EnFogMode>(3), CColor(0, 51, 255), 0.1f, 2, 8); },
         {{"on", IsOn(GL_FOG), {1}},
          {"mode", Integers(GL_FOG_MODE), {GL_LINEAR}},
          {"colour", Floats(GL_FOG_COLOR, 4), {0, 0.2, 1, 1}},
          {"density", Floats(GL_FOG_DENSITY), {0.1}},
          {"start", Floats(GL_FOG_START), {2}},
          {"end", Floats(GL_FOG_END), {8}}}},
        {"squared exponential fog",
         [](CGraphicsDevice& d) { d.SetFog(Code<EnFogMode>(2), CColor::White, 0.5f, 0, 1); },
         {{"mode", Integers(GL_FOG_MODE), {GL_EXP2}}}},
        {"logic operation",
         [](CGraphicsDevice& d) { d.SetLogicOperation(Code<EnLogicOperationMode>(1), Code<EnLogicOperationCode>(10)); },
         {{"on", IsOn(GL_COLOR_LOGIC_OP), {1}}, {"operation", Integers(GL_LOGIC_OP_MODE), {GL_XOR}}}},
        {"multisampling",
         [](CGraphicsDevice& d) { d.SetMultiSampleEnabled(false); },
         {{"off", IsOn(GL_MULTISAMPLE), {0}}}},
        {"viewport",
         [](CGraphicsDevice& d) { d.SetViewport(1, 2, 30, 40); },
         {{"rectangle", Integers(GL_VIEWPORT, 4), {1, 2, 30, 40}}}},
        {"clip plane",
         [](CGraphicsDevice& d) { d.SetClipPlane(2, CVec4<double>(0, 1, 0, 0.5)); },
         {{"on", IsOn(GL_CLIP_PLANE2), {1}}, {"others off", IsOn(GL_CLIP_PLANE1), {0}}}},
        {"clip plane off again",
         [](CGraphicsDevice& d) {
             // The plane has to be set first. It starts off, so the clearing call alone would
             // prove nothing.
             d.SetClipPlane(2, CVec4<double>(0, 1, 0, 0.5));
             d.SetClipPlane(2, CVec4<double>());
         },
         {{"off", IsOn(GL_CLIP_PLANE2), {0}}}},
        {"texture environment",
         [](CGraphicsDevice& d) {
             // Code 3 differs from the starting code 1, GL_REPLACE, and the alpha of 51 shows that
             // the fourth component arrives as 0.2.
             d.SetTextureEnvironment(0, Code<CTextureState::EnEnvironmentMode>(3), CColor(255, 0, 0, 51));
         },
         {{"mode", Environment(GL_TEXTURE_ENV_MODE), {GL_MODULATE}},
          {"colour", Environment(GL_TEXTURE_ENV_COLOR, 4), {1, 0, 0, 0.2}}}},
        {"texture wrapping",
         [](CGraphicsDevice& d) {
             using W = CTextureState::EnWrapMode;
             // Three different codes, none of them the starting code 2, so a direction that was
             // swapped or left out would show.
             d.SetTextureWrapping(0, Code<W>(0), Code<W>(1), Code<W>(3));
         },
         {{"third direction", Sampler(GL_TEXTURE_WRAP_R), {GL_CLAMP_TO_BORDER}},
          {"first direction", Sampler(GL_TEXTURE_WRAP_S), {GL_CLAMP_TO_EDGE}},
          {"second direction", Sampler(GL_TEXTURE_WRAP_T), {GL_MIRRORED_REPEAT}}}},
        {"texture filtering",
         [](CGraphicsDevice& d) {
             // Anisotropy is asked for here, yet the expected maximum stays at 1, which means off,
             // because the other two filters take the nearest texel.
             d.SetTextureFiltering(0, CTextureState::FM_NEAREST_MIPMAP_LINEAR, CTextureState::FM_NEAREST,
                                   CTextureState::FM_ANISOTROPIC_2);
         },
         {{"minification", Sampler(GL_TEXTURE_MIN_FILTER), {GL_NEAREST_MIPMAP_LINEAR}},
          {"magnification", Sampler(GL_TEXTURE_MAG_FILTER), {GL_NEAREST}},
          {"no anisotropy without linear levels", Sampler(GL_TEXTURE_MAX_ANISOTROPY_EXT), {1}}}},
        {"texture border and matrix",
         [&](CGraphicsDevice& d) {
             d.SetTextureBorderColour(0, CColor::Red);
             // Passed by address. The matrix outlives the device made in the loop, so the pointer
             // stays valid for as long as the device could use it.
             d.SetTextureMatrix(0, &textureMatrix);
         },
         {{"border", Sampler(GL_TEXTURE_BORDER_COLOR, 4), {1, 0, 0, 1}},
          {"matrix", TextureMatrix(), CValues(textureMatrix.m, textureMatrix.m + 16)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each row starts from the known states, so rows may come in any order
        // and a plane or mask left on by one cannot affect the next.
        CGLTestDevice device;
        c.set(device.Device());
        ExpectStates(device.Device(), c.checks);
        // OpenGL keeps an error until it is asked for, so one query at the end covers the setter
        // and the reads. Without it a constant refused by the driver could pass for a state left
        // unchanged on purpose.
        EXPECT_EQ(TakeGLError(device.Device()), GLenum(GL_NO_ERROR));
    }
}

// A code outside the table is logged and leaves the driver's state as it was.
TEST_F(GLDeviceStates, AnUnknownCodeChangesNothing)
{
    // Has to exist before the calls below, whose messages it is to catch.
    CLogCapture log;
    // Both switches are given their starting values, so the function is the only part of the call
    // that could change anything.
    Device().SetDepthBuffer(true, true, Code<EnFragTestFunc>(42));
    // The source factor 7 is valid and only the destination is not. Blending must stay off and the
    // source must stay GL_ONE: a call is taken whole or not at all.
    Device().SetSceneBlending(Code<EnSceneBlendFactor>(7), Code<EnSceneBlendFactor>(99),
                              Code<EnSceneBlendOperation>(0));
    // Only the middle code is unknown, yet the check below expects the third direction to keep
    // GL_REPEAT as well.
    Device().SetTextureWrapping(0, Code<CTextureState::EnWrapMode>(1), Code<CTextureState::EnWrapMode>(17),
                                Code<CTextureState::EnWrapMode>(1));
    EXPECT_TRUE(
        log.Contains(L"OpenGL: depth function code 42 has no meaning on this render system; the state stays as it was.",
                     LL_INVALID_ARGUMENT));
    EXPECT_TRUE(
        log.Contains(L"OpenGL: blend factor code 99 has no meaning on this render system; the state stays as it was.",
                     LL_INVALID_ARGUMENT));
    EXPECT_TRUE(
        log.Contains(L"OpenGL: wrap mode code 17 has no meaning on this render system; the state stays as it was.",
                     LL_INVALID_ARGUMENT));
    // These are the values a fresh device holds, as nothing before the refused calls has changed
    // them.
    ExpectStates(Device(),
                 {{"depth function", Integers(GL_DEPTH_FUNC), {GL_LEQUAL}},
                  {"blending", IsOn(GL_BLEND), {0}},
                  {"blend source", Integers(GL_BLEND_SRC_RGB), {GL_ONE}},
                  {"wrapping", Sampler(GL_TEXTURE_WRAP_R), {GL_REPEAT}}});
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// A clear asks for whole buffers: write masks a state set left behind do not keep it out.
TEST_F(GLDeviceStates, ClearsIgnoreTheWriteMasks)
{
    Device().SetColourBufferWriteEnabled(false);
    // Depth testing stays on with function code 3; only the writing of depth is turned off.
    Device().SetDepthBuffer(true, false, Code<EnFragTestFunc>(3));
    // glClear obeys the write masks, so the device has to open them for the clear. The green
    // colour and the depth of 0.25 can reach the buffers only if it does.
    Device().ClearFrameBuffer(c_colourBit | c_depthBit, &CColor::Green, 0.25f, 0);
    const CDepthStencil depth = ReadDepthStencil(Device(), c_size, c_size);
    EXPECT_NEAR(depth.depth.front(), 0.25f, 1e-6f);
    EXPECT_TRUE(IsFilledWith(Present(), CColor::Green, 0));
    // The masks must be closed again after the clear, or later draws would write to buffers that
    // their state keeps out.
    ExpectStates(Device(),
                 {{"colour writes stay off", Integers(GL_COLOR_WRITEMASK, 4), {0, 0, 0, 0}},
                  {"depth writes stay off", Integers(GL_DEPTH_WRITEMASK), {0}}});
}

// A directional light lights a face by the cosine of its angle; switched off, the face is
// dark, as no ambient light reaches it.
TEST_F(GLDeviceStates, LightsShadeByTheirAngle)
{
    // At 60 degrees the cosine is 0.5, so this material is expected as (100, 50, 25). The
    // components differ to show that each is scaled by itself.
    const CColor material(200, 100, 50);
    CLight light(nullptr, L"slanted");
    light.SetType(CLight::LT_DIRECTIONAL);
    light.SetDiffuse(CColor::White);
    const float angle = std::numbers::pi_v<float> / 3;
    // The direction in which the light travels: towards the face, slanted along x, with length 1.
    // Against the normal (0, 0, 1) it gives cos 60° = 0.5.
    light.SetDirection(CVec3f(std::sin(angle), 0, -std::cos(angle)));
    const CRefPtr<CStateSet> states = PlainStateSet(material);
    states->SetLightingEnabled(true);
    // With no ambient part, the picture without the light must be exactly black and not merely
    // darker.
    states->SetAmbient(CColor::Black);
    CShapeArrays arrays = RectangleArrays(-1, -1, 1, 1);
    // One normal for each of the four corners. They are equal, so the per-vertex light is even
    // over the whole quad.
    arrays.normals.assign(4, CVec3f(0, 0, 1));
    CTestShape quad(arrays, OT_TRIANGLE_STRIP);

    // The light is set on the device and not in the state set, so it stays for later draws until
    // its slot is given null.
    Device().SetLight(0, &light);
    Draw(*states, quad);
    EXPECT_TRUE(IsFilledWith(Present(), CColor(100, 50, 25), 1, "lit"));
    // Gray sets the background apart from the expected black, so a quad that was not drawn at all
    // cannot pass as a dark one.
    Clear(CColor::Gray);
    // Null empties the slot. It also takes the local light off the device before it is destroyed.
    Device().SetLight(0, nullptr);
    Draw(*states, quad);
    EXPECT_TRUE(IsFilledWith(Present(), CColor::Black, 0, "dark"));
}

// A spot light's outer angle spans its whole cone: a point half that angle or less off the
// axis is lit, a point beyond it is dark. Each point is a small patch, so the per-vertex
// lighting of all its corners sees the same angle.
TEST_F(GLDeviceStates, SpotLightsLightTheirConeOnly)
{
    CLight light(nullptr, L"spot");
    light.SetType(CLight::LT_SPOT);
    light.SetDiffuse(CColor::White);
    // One unit in front of the patches and looking straight at them, so a patch at x lies atan(x)
    // off the axis.
    light.SetPosition(CVec3f(0, 0, 1));
    light.SetDirection(CVec3f(0, 0, -1));
    // OpenGL takes the half angle, so 40 must reach it as 20: 18 degrees is lit and 25 is dark.
    // Handed on unhalved, it would light 25 and 35 degrees too.
    light.SetSpotOuterAngle(40.0f);
    // An exponent of 0 gives no falloff towards the rim, so a point just inside the cone is still
    // clearly lit.
    light.SetSpotExponent(0.0f);
    const CRefPtr<CStateSet> states = PlainStateSet(CColor::White);
    states->SetLightingEnabled(true);
    states->SetAmbient(CColor::Black);
    Device().SetLight(0, &light);

    const struct
    {
        float degreesOffAxis;
        bool lit;
    } cases[] = {{10.0f, true}, {18.0f, true}, {25.0f, false}, {35.0f, false}};
    for (const auto& c : cases) {
        // Gray has red in it, so in the dark cases the check on red fails unless the patch was
        // really drawn over the background.
        Clear(CColor::Gray);
        const float x = std::tan(c.degreesOffAxis * std::numbers::pi_v<float> / 180.0f);
        // The half width of 0.02 keeps a patch on one side of the rim: at 18 degrees x is about
        // 0.325 and the corners lie between roughly 17 and 19 degrees, all below 20.
        CShapeArrays arrays = RectangleArrays(x - 0.02f, -0.02f, x + 0.02f, 0.02f);
        arrays.normals.assign(4, CVec3f(0, 0, 1));
        CTestShape patch(arrays, OT_TRIANGLE_STRIP);
        Draw(*states, patch);
        // Maps x from -1..1 to the 64 columns: 0.325 gives column 42. The patch is 1.28 pixels
        // wide, enough to cover the centre of the column read in each of the four cases.
        const CColor centre = Present().Pixel(unsigned((x + 1.0f) * 32.0f), 32);
        EXPECT_EQ(centre.r > 0, c.lit) << c.degreesOffAxis << " degrees off the axis: red " << int(centre.r);
    }
    // The light is a local variable, so it is taken off the device before it goes out of scope.
    Device().SetLight(0, nullptr);
}

// Linear fog mixes in the fog colour by the eye distance between its start and end.
TEST_F(GLDeviceStates, LinearFogMixesByDistance)
{
    const CRefPtr<CStateSet> states = PlainStateSet(CColor::Red);
    // Start 0 and end 2. Linear fog does not use the density, which is why it can be 0.
    states->SetFog(true, Code<EnFogMode>(3), CColor::White, 0.0f, 0.0f, 2.0f);
    // The quad lies half a unit from the eye, so f = (2 - 0.5) / 2 = 0.75. White adds a quarter:
    // green and blue become 0.25 * 255, about 64, and red stays 255.
    CTestShape quad(RectangleArrays(-1, -1, 1, 1, -0.5f), OT_TRIANGLE_STRIP);
    Draw(*states, quad);
    // f = (end - distance) / (end - start) = 0.75 of the quad's colour.
    EXPECT_TRUE(IsFilledWith(Present(), CColor(255, 64, 64), 2));
}

// A quad that only writes the stencil buffer masks the next one to its own shape.
TEST_F(GLDeviceStates, TheStencilBufferMasksLaterDraws)
{
    const CRefPtr<CStateSet> mask = PlainStateSet();
    // Without colour writes the mask leaves its shape in the stencil buffer and nothing in the
    // picture.
    mask->SetColorWriteEnabled(false);
    mask->SetStencilTestEnabled(true);
    mask->SetStencilFunction(FTF_ALWAYS_PASS, 1, 0xFF);
    // Code 0 keeps the value and 2 replaces it by the reference, so a 1 is written wherever the
    // quad passes both tests.
    mask->SetStencilOperation(Code<EnStencilTestOperation>(0), Code<EnStencilTestOperation>(0),
                              Code<EnStencilTestOperation>(2));
    const CRefPtr<CStateSet> masked = PlainStateSet();
    masked->SetStencilTestEnabled(true);
    // Code 2 passes where the buffer equals the reference 1, which is only where the mask was
    // drawn.
    masked->SetStencilFunction(Code<EnFragTestFunc>(2), 1, 0xFF);
    CTestShape left(RectangleArrays(-1, -1, 0, 1), OT_TRIANGLE_STRIP),
        all(RectangleArrays(-1, -1, 1, 1), OT_TRIANGLE_STRIP);
    // The mask has to be drawn first, as the second quad is tested against what it left. Its right
    // edge at x = 0 falls between columns 31 and 32.
    Draw(*mask, left);
    Draw(*masked, all);
    EXPECT_TRUE(MatchesPicture(
        Present(), [](unsigned x, unsigned) { return x < 32 ? CColor::White : CColor::Black; }, 0));
}

// A clip plane of a state set keeps the side its equation holds positive, in the world: when
// the camera moves, the plane stays where it was in the scene.
TEST_F(GLDeviceStates, ClipPlanesStayInTheWorld)
{
    const CRefPtr<CStateSet> states = PlainStateSet();
    states->AddClipPlane(0, CVec4<double>(1, 0, 0, 0)); // keeps x >= 0
    CTestShape quad(RectangleArrays(-1, -1, 1, 1), OT_TRIANGLE_STRIP);
    Draw(*states, quad);
    EXPECT_TRUE(MatchesPicture(
        Present(), [](unsigned x, unsigned) { return x >= 32 ? CColor::White : CColor::Black; }, 0, "still camera"));
    // The camera moves a quarter of the window right: the world's x = 0 is now at pixel 16.
    Clear();
    // The window is 2 units and 64 pixels wide, so half a unit is 16 pixels. The plane moves from
    // column 32 to 16 and the quad's right edge from 64 to 48, which leaves columns 16 to 47
    // white.
    Device().SetViewMatrix(CMatrix4f::MakeTranslation(CVec3f(-0.5f, 0, 0)));
    // OpenGL turns a clip plane into eye space with the matrix in force when the plane is given.
    // The device must therefore give it again after the view changed; a plane kept from the first
    // draw would still cut at column 32.
    Draw(*states, quad);
    EXPECT_TRUE(MatchesPicture(
        Present(), [](unsigned x, unsigned) { return x >= 16 && x < 48 ? CColor::White : CColor::Black; }, 0,
        "moved camera"));
}

// PM_POINTS draws the corners alone; the grid stipple lets through every eighth column
// and every eighth row.
TEST_F(GLDeviceStates, PolygonModeAndStippleShapeTheFill)
{
    // Corners at pixel centres: columns and rows 8 and 55, counted from the bottom left.
    const float near = (8 + 0.5f) / 32 - 1, far = (55 + 0.5f) / 32 - 1;
    const CRefPtr<CStateSet> points = PlainStateSet();
    // Code 0 draws points. Each corner sits on a pixel centre, so a point of size 1 covers exactly
    // one pixel with no doubt about rounding.
    points->SetPolygonMode(Code<EnPolygonMode>(0));
    CTestShape corners(RectangleArrays(near, near, far, far), OT_TRIANGLE_STRIP);
    Draw(*points, corners);
    EXPECT_TRUE(MatchesPicture(
        Present(),
        [](unsigned x, unsigned y) {
            // Rows need no flipping here: 8 and 55 add up to 63, so counting from the top or from
            // the bottom names the same two rows.
            const bool corner = (x == 8 || x == 55) && (y == 8 || y == 55);
            return corner ? CColor::White : CColor::Black;
        },
        0, "points"));

    Clear();
    const CRefPtr<CStateSet> grid = PlainStateSet();
    grid->SetPolygonStippleByFillPattern(PFP_GRID);
    CTestShape quad(RectangleArrays(-1, -1, 1, 1), OT_TRIANGLE_STRIP);
    Draw(*grid, quad);
    EXPECT_TRUE(MatchesPicture(
        Present(),
        [](unsigned x, unsigned y) {
            // Frame row y = 56 is row 7 from the bottom, the first full line of the grid.
            const unsigned row = c_size - 1 - y; // the stipple counts rows from the bottom
            // Lines fall on columns and rows 7, 15, 23 and so on up to 63. The stipple repeats
            // every 32 pixels, a multiple of 8, so the grid runs on unbroken from one tile to the
            // next.
            return x % 8 == 7 || row % 8 == 7 ? CColor::White : CColor::Black;
        },
        0, "grid"));
}

} // namespace
} // namespace kbe::test
