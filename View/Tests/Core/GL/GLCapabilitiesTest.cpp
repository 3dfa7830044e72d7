// The capabilities record of the OpenGL backend: filled from the running driver when the
// factory is made, and the rules that read the driver's texts.

#include "Support/GL/GLTestBackend.h"

#include <BrannickGL/GLDriverStrings.h>

#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kbe::test {
namespace {

// Reads from whichever context is current on the calling thread, so the fixture's constructor has
// to run first. The value starts at 0 because a refused name writes nothing and would otherwise
// return garbage. It suits only names that have a single value.
GLint Integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// glGetString gives null without a current context or for a name it does not know, and a
// std::string cannot be built from null, so call this only once the fixture has made its context
// current.
std::string Text(GLenum name)
{
    return reinterpret_cast<const char*>(glGetString(name));
}

class GLCapabilities : public GLBackendTest
{
protected:
    // The context is made current before the record is fetched and before a test body runs, so
    // Integer and Text ask the same driver context that the record describes.
    GLCapabilities()
    {
        CResourceContext::GetInstance()->MakeCurrent();
        m_caps = CResourceContext::GetInstance()->GetRenderCapabilities();
    }

    // Borrowed from the resource context and not deleted here.
    const CRenderEngineCapabilities* m_caps = nullptr;
};

TEST_F(GLCapabilities, CountsAndTextsComeFromTheDriver)
{
    ASSERT_NE(m_caps, nullptr);
    EXPECT_EQ(m_caps->GetDeviceName(), Text(GL_RENDERER));
    // The record caps sizes at 0xFFFF: a driver reporting 16384 is expected unchanged, one
    // reporting 131072 is expected as 65535.
    EXPECT_EQ(m_caps->GetMaxTextureSize(), std::min(Integer(GL_MAX_TEXTURE_SIZE), 0xFFFF));
    EXPECT_EQ(m_caps->GetMaxRenderBufferSize(), std::min(Integer(GL_MAX_RENDERBUFFER_SIZE), 0xFFFF));
    EXPECT_EQ(m_caps->GetNumTextureUnits(), Integer(GL_MAX_TEXTURE_IMAGE_UNITS));
    EXPECT_EQ(m_caps->GetNumMultiRenderTargets(), Integer(GL_MAX_DRAW_BUFFERS));
    EXPECT_EQ(m_caps->GetNumMaxSamples(), Integer(GL_MAX_SAMPLES));
    EXPECT_EQ(m_caps->GetStencilBufferBitDepth(), 8);
    // OpenGL counts single components while the record counts groups of four floats, so 4096
    // components are expected as 1024.
    EXPECT_EQ(m_caps->GetVertexProgramConstantFloatCount(), Integer(GL_MAX_VERTEX_UNIFORM_COMPONENTS) / 4);
    EXPECT_GT(m_caps->GetMaxPointSize(), 1.0f);
    // This machine draws with Mesa; the engine's Mesa rules depend on the flag.
    EXPECT_TRUE(m_caps->IsGLVersionMesa());

    std::uint32_t major = 0, minor = 0;
    m_caps->GetShadingLanguageVersion(major, minor);
    // The driver's text may go on after the number, as in "4.60 NVIDIA", so only its first four
    // characters count. The minor version is held as two digits: 4 and 60 join to "4.60".
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor), Text(GL_SHADING_LANGUAGE_VERSION).substr(0, 4));
}

TEST_F(GLCapabilities, ProfilesNameTheDesktopGlslVersions)
{
    std::uint32_t major = 0, minor = 0;
    m_caps->GetShadingLanguageVersion(major, minor);
    // Version 4 and 60 becomes "glsl460".
    const std::string newest = "glsl" + std::to_string(major * 100 + minor);
    // "" is the profile of a stage that names none.
    for (const char* profile : {"", "glsl", "glsl110", "glsl120", "glsl330", newest.c_str()})
        EXPECT_TRUE(m_caps->IsShaderProfileSupported(profile)) << "'" << profile << "'";
    // These numbers belong to GLSL ES. They lie below a desktop driver's newest version, so
    // support cannot be decided by comparing numbers alone.
    for (const char* profile : {"glsl100", "glsl300", "glsl320"})
        EXPECT_FALSE(m_caps->IsShaderProfileSupported(profile)) << profile;
    // Comparing as text works because the numbered profiles share a prefix and have three digits:
    // "glsl330" sorts before "glsl460".
    for (const std::string& profile : m_caps->GetSupportedShaderProfiles())
        EXPECT_TRUE(profile.empty() || profile == "glsl" || profile <= newest)
            << profile << " is newer than the driver's GLSL";
}

TEST_F(GLCapabilities, BitsOfACompatibilityContext)
{
    for (EnCapabilities c : {CAP_VERTEX_PROGRAMS, CAP_FRAGMENT_PROGRAMS, CAP_GEOMETRY_PROGRAMS,
                             CAP_HW_VERTEX_INDEX_BUFFERS, CAP_HW_OCCLUSION_QUERY, CAP_USER_CLIP_PLANES,
                             CAP_NON_POWER_OF_TWO_TEXTURES, CAP_FLOAT_TEXTURES, CAP_TWO_SIDED_STENCIL, CAP_WRAP_STENCIL,
                             CAP_HW_STENCIL, CAP_HW_RENDER_TO_TEXTURE, CAP_FIXED_FUNCTION, CAP_FRAME_BUFFER_OBJECTS})
        EXPECT_TRUE(m_caps->HasCapability(c)) << std::hex << c;
    // Nothing here draws into pixel buffers or with Direct3D's constants.
    EXPECT_FALSE(m_caps->HasCapability(CAP_PBUFFER));
    EXPECT_FALSE(m_caps->HasCapability(CAP_PER_STAGE_CONSTANTS));
    EXPECT_TRUE(m_caps->IsCategoryRelevant(3));
    EXPECT_FALSE(m_caps->IsCategoryRelevant(2));
}

TEST_F(GLCapabilities, DedicatedMemoryIsABudgetWhenGLCannotTell)
{
    bool reportsMemory = false;
    // Names are compared whole, one index at a time, so an extension whose name merely contains
    // this one does not count.
    for (GLint i = 0, n = Integer(GL_NUM_EXTENSIONS); i < n; ++i)
        reportsMemory |= std::string(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)))) ==
            "GL_NVX_gpu_memory_info";
    if (reportsMemory)
        GTEST_SKIP() << "the driver reports its dedicated memory; the budget is not used";
    // 1024 * 1024 KB is 1 GiB, the fixed figure used when the driver offers no such query.
    EXPECT_EQ(m_caps->GetDedicatedVRAMKB(), 1024u * 1024u);
}

// The texts of drivers other than the one here.
TEST(GLDriverStrings, VendorVersionsAndMesaFromTheTexts)
{
    // The driver version is the one after the vendor's or Mesa's own text, not the leading OpenGL
    // version: "4.6.0 NVIDIA 535.54.03" gives 535, 54, 3, 0. With no other number, "3.3 (Core
    // Profile)" gives 3, 3, 0, 0. The LLVM and DRM numbers in a renderer text must not be picked
    // up. Mesa may show in the version text or, as in the softpipe row, in the vendor text alone.
    const struct
    {
        CGLDriverStrings strings;
        EnGPUVendor vendor;
        DriverVersion driver;
        std::uint32_t glslMajor, glslMinor;
        bool mesa;
    } cases[] = {
        {{"NVIDIA Corporation", "NVIDIA GeForce RTX 3060/PCIe/SSE2", "4.6.0 NVIDIA 535.54.03", "4.60 NVIDIA"},
         GPU_NVIDIA,
         {535, 54, 3, 0},
         4,
         60,
         false},
        {{"ATI Technologies Inc.", "AMD Radeon RX 580", "4.6.14761 Compatibility Profile Context 21.40.1", "4.60"},
         GPU_ATI,
         {21, 40, 1, 0},
         4,
         60,
         false},
        {{"AMD", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", "4.6 (Compatibility Profile) Mesa 22.3.6",
          "4.60"},
         GPU_ATI,
         {22, 3, 6, 0},
         4,
         60,
         true},
        {{"Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "4.6 (Compatibility Profile) Mesa 23.0.4", "4.60"},
         GPU_INTEL,
         {23, 0, 4, 0},
         4,
         60,
         true},
        {{"Intel Open Source Technology Center", "Mesa DRI Intel(R) HD Graphics", "3.0 Mesa 10.1.3", "1.30"},
         GPU_INTEL,
         {10, 1, 3, 0},
         1,
         30,
         true},
        {{"Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", "4.50"},
         GPU_UNKNOWN,
         {22, 3, 6, 0},
         4,
         50,
         true},
        {{"Mesa", "softpipe", "3.3 (Core Profile)", "3.30"}, GPU_UNKNOWN, {3, 3, 0, 0}, 3, 30, true},
        {{"", "", "", ""}, GPU_UNKNOWN, {0, 0, 0, 0}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strings.vendor + " | " + c.strings.version);
        // A new record for each row, so a value left by the row before cannot make this one pass.
        CRenderEngineCapabilities caps;
        ApplyDriverStrings(c.strings, caps);
        EXPECT_EQ(caps.GetVendor(), c.vendor);
        EXPECT_EQ(caps.GetDeviceName(), c.strings.renderer);
        EXPECT_EQ(caps.GetDriverVersion(), c.driver) << caps.GetDriverVersion().ToString();
        // No row expects 9, so the last row proves that empty texts really yield version 0, 0 and
        // not an untouched variable.
        std::uint32_t major = 9, minor = 9;
        caps.GetShadingLanguageVersion(major, minor);
        EXPECT_EQ(major, c.glslMajor);
        EXPECT_EQ(minor, c.glslMinor);
        EXPECT_EQ(caps.IsGLVersionMesa(), c.mesa);
    }
}

} // namespace
} // namespace kbe::test
