/*
 * Checks the record of what a render system can do: its defaults, the parsing of vendor and
 * driver-version text, the capability bits kept per category, and the report it writes to the log.
 * Each test fills a record of its own, so none depends on another having run. The report tests
 * open a log capture before calling Log, then pass the entries through one helper that checks
 * their level and returns the text. The last test reads the log as well, but for the failures
 * reported when the vendor's driver library cannot be found.
 */
#include "Support/LogCapture.h"

#include <Brannick/GRenderEngineCapabilities.h>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

// Reduces captured entries to their text, in the order logged. The level is checked with EXPECT
// because an ASSERT cannot be used in a function that returns a value; an entry at another level
// fails the test, yet its line is still returned.
std::vector<std::wstring> Lines(const CLogCapture& log)
{
    std::vector<std::wstring> lines;
    for (const auto& e : log.Entries()) {
        EXPECT_EQ(e.level, LL_REPORT);
        lines.push_back(e.message);
    }
    return lines;
}

TEST(CRenderEngineCapabilities, Defaults)
{
    CRenderEngineCapabilities caps;
    EXPECT_EQ(caps.GetNumMultiRenderTargets(), 1);
    EXPECT_EQ(caps.GetNumMaxSamples(), 1);
    EXPECT_EQ(caps.GetNumMaxIntegerSamples(), 1);
    // Categories 0 and 1 count from the start, while 2 and 3 must be switched on with
    // SetCategoryRelevant. That is why the plain report further down has no lines for the last
    // two.
    EXPECT_TRUE(caps.IsCategoryRelevant(0));
    EXPECT_TRUE(caps.IsCategoryRelevant(1));
    EXPECT_FALSE(caps.IsCategoryRelevant(2));
    EXPECT_FALSE(caps.IsCategoryRelevant(3));
    EXPECT_EQ(caps.GetDriverVersion(), DriverVersion{});
}

// The whole text has to match, whatever its case: "ati" and "NVIDIA" are both found, but "Nvidia
// Corporation" is not, since a known name at the start is not enough. Text that matches nothing,
// the empty string included, gives GPU_UNKNOWN.
TEST(CRenderEngineCapabilities, VendorNames)
{
    struct Case
    {
        const char* text;
        EnGPUVendor vendor;
    };
    const Case cases[] = {
        {"NVIDIA", GPU_NVIDIA},
        {"Nvidia Corporation", GPU_UNKNOWN},
        {"ati", GPU_ATI},
        {"Intel", GPU_INTEL},
        {"Imagination Technologies", GPU_IMAGINATION_TECHNOLOGIES},
        {"MS WARP", GPU_MS_WARP},
        {"", GPU_UNKNOWN},
        {"Mesa", GPU_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRenderEngineCapabilities::VendorFromString(c.text), c.vendor) << c.text;
    EXPECT_EQ(CRenderEngineCapabilities::VendorToString(GPU_SIS), "sis");
    // 99 lies outside the named vendors and must yield a usable name.
    EXPECT_EQ(CRenderEngineCapabilities::VendorToString(static_cast<EnGPUVendor>(99)), "unknown");
}

TEST(CRenderEngineCapabilities, DriverVersionParsingAndOrder)
{
    struct Parse
    {
        const char* text;
        DriverVersion version;
    };
    const Parse parses[] = {
        {"4.5.13", {4, 5, 13, 0}},
        {"1.2.3.4", {1, 2, 3, 4}},
        {"10", {10, 0, 0, 0}},
        {"4.5 Mesa", {4, 5, 0, 0}},
        {"", {}},
        {"x.1", {}},
        {"3_1-2:9", {3, 1, 2, 9}},
    };
    for (const Parse& p : parses) {
        CRenderEngineCapabilities caps;
        caps.SetDriverVersion({7, 7, 7, 7});
        caps.ParseDriverVersionFromString(p.text);
        EXPECT_EQ(caps.GetDriverVersion(), p.version) << p.text;
    }

    struct Order
    {
        DriverVersion have, other;
        bool older;
    };
    const Order orders[] = {
        {{4, 5, 13, 0}, {4, 5, 13, 1}, true},
        {{4, 5, 13, 0}, {4, 5, 13, 0}, false},
        {{5, 0, 0, 0}, {4, 9, 9, 9}, false},
        {{4, 9, 9, 9}, {5, 0, 0, 0}, true},
    };
    for (const Order& o : orders) {
        CRenderEngineCapabilities caps;
        caps.SetDriverVersion(o.have);
        EXPECT_EQ(caps.IsDriverOlderThanVersion(o.other), o.older) << o.have.ToString() << " vs " << o.other.ToString();
    }
}

TEST(CRenderEngineCapabilities, InstancedGeometryNeedsShadingLanguage330)
{
    struct Case
    {
        unsigned major, minor;
        bool supported;
    };
    // The minor number counts only when the major is 3. 4.0 passes although 0 is below 30, and
    // 1.50 fails although 50 is above it, so comparing the minor alone would get both wrong.
    for (const Case& c : {Case{3, 20, false}, Case{3, 30, true}, Case{4, 0, true}, Case{1, 50, false}}) {
        CRenderEngineCapabilities caps;
        caps.SetShadingLanguageVersion(c.major, c.minor);
        EXPECT_EQ(caps.IsInstancedGeometrySupported(), c.supported) << c.major << "." << c.minor;
    }
}

TEST(CRenderEngineCapabilities, CapabilityWordsPerCategory)
{
    // A capability value carries its category in the top four bits and its flag below them, and
    // each category has a word of its own. Both capabilities used first are bit 0 of their word,
    // so they would overwrite each other if the category were ignored.
    CRenderEngineCapabilities caps;
    caps.SetCapability(CAP_TEXTURE_COMPRESSION); // category 1, bit 0
    EXPECT_TRUE(caps.HasCapability(CAP_TEXTURE_COMPRESSION));
    EXPECT_FALSE(caps.HasCapability(CAP_HW_MIPMAP_GENERATION)) << "category 0 bit 0 is another word";
    caps.SetCapability(CAP_HW_MIPMAP_GENERATION);
    // Clearing bit 0 of category 1 must leave bit 0 of category 0 set.
    caps.UnsetCapability(CAP_TEXTURE_COMPRESSION);
    EXPECT_TRUE(caps.HasCapability(CAP_HW_MIPMAP_GENERATION));
    EXPECT_FALSE(caps.HasCapability(CAP_TEXTURE_COMPRESSION));

    EXPECT_TRUE(CRenderEngineCapabilities::IsCapabilityRenderSystemSpecific(CAP_FRAME_BUFFER_OBJECTS));
    EXPECT_TRUE(CRenderEngineCapabilities::IsCapabilityRenderSystemSpecific(CAP_PER_STAGE_CONSTANTS));
    EXPECT_FALSE(CRenderEngineCapabilities::IsCapabilityRenderSystemSpecific(CAP_FIXED_FUNCTION));

    // Categories beyond the four words are never held and never written.
    const auto beyond = EnCapabilities((9u << 28) | 1u);
    // A copy taken before the write. The value above names category 9, and setting it must not
    // spill into a category that exists.
    const CRenderEngineCapabilities before = caps;
    caps.SetCapability(beyond);
    EXPECT_FALSE(caps.HasCapability(beyond));
    for (EnCapabilities c : {CAP_HW_MIPMAP_GENERATION, CAP_TEXTURE_COMPRESSION, CAP_PER_STAGE_CONSTANTS, CAP_PBUFFER})
        EXPECT_EQ(caps.HasCapability(c), before.HasCapability(c));
}

TEST(CRenderEngineCapabilities, ShaderProfilesAreAnOrderedSet)
{
    CRenderEngineCapabilities caps;
    caps.AddShaderProfile("glsl");
    caps.AddShaderProfile("arbfp1");
    caps.AddShaderProfile("glsl");
    // Adding "glsl" twice stores it once, and the names come back sorted rather than in the order
    // added. A single removal is therefore enough to drop it.
    EXPECT_EQ(caps.GetSupportedShaderProfiles(), (std::set<std::string>{"arbfp1", "glsl"}));
    caps.RemoveShaderProfile("glsl");
    EXPECT_FALSE(caps.IsShaderProfileSupported("glsl"));
    EXPECT_TRUE(caps.IsShaderProfileSupported("arbfp1"));
}

// Compares the complete report, so wording, order and spacing are all fixed here. Sub-lines that
// depend on a capability, such as the stencil depth, are absent because no capability is set.
TEST(CRenderEngineCapabilities, LogOfAPlainRecord)
{
    CRenderEngineCapabilities caps;
    caps.SetDeviceName("llvmpipe");
    caps.SetVendor(GPU_INTEL);
    caps.SetDriverVersion({4, 5, 0, 2});
    caps.SetNumTextureUnits(16);
    CLogCapture log;
    caps.Log();
    const std::vector<std::wstring> expected = {
        L"RenderSystem capabilities",
        L"-------------------------",
        L"GPU Vendor: intel",
        L"Device Name: llvmpipe",
        L"Driver Version: 4.5.0.2",
        L" * Fixed function pipeline: 0",
        L" * Hardware generation of mipmaps: 0",
        L" * Texture blending: 0",
        L" * Anisotropic texture filtering: 0",
        L" * Dot product texture operation: 0",
        L" * Cube mapping: 0",
        L" * Hardware stencil buffer: 0",
        L" * Hardware vertex / index buffers: 0",
        L" * Vertex programs: 0",
        L" * Number of floating-point constants for vertex programs: 0",
        L" * Number of integer constants for vertex programs: 0",
        L" * Number of boolean constants for vertex programs: 0",
        L" * Fragment programs: 0",
        L" * Number of floating-point constants for fragment programs: 0",
        L" * Number of integer constants for fragment programs: 0",
        L" * Number of boolean constants for fragment programs: 0",
        L" * Geometry programs: 0",
        L" * Number of floating-point constants for geometry programs: 0",
        L" * Number of integer constants for geometry programs: 0",
        L" * Number of boolean constants for geometry programs: 0",
        L" * Supported Shader Profiles:",
        L" * Texture Compression: 0",
        L" * Scissor Rectangle: 0",
        L" * Hardware Occlusion Query: 0",
        L" * User clip planes: 0",
        L" * VET_UBYTE4 vertex element type: 0",
        L" * Infinite far plane projection: 0",
        L" * Hardware render-to-texture: 0",
        L" * Floating point textures: 0",
        L" * Non-power-of-two textures: 0",
        L" * Volume textures: 0",
        L" * Multiple Render Targets: 1",
        L"   - With different bit depths: 0",
        L" * Point Sprites: 0",
        L" * Extended point parameters: 0",
        L" * Vertex texture fetch: 0",
        L" * Number of world matrices: 0",
        L" * Number of texture units: 16",
        L" * Stencil buffer depth: 0",
        L" * Number of vertex blend matrices: 0",
        L" * Render to Vertex Buffer : 0",
    };
    EXPECT_EQ(Lines(log), expected);
}

// Sets the capabilities that open further lines in the report and gives each group a value to
// show. Flags left unset inside an opened group still print as 0, as with wrapping stencil values,
// VTC and PVRTC.
TEST(CRenderEngineCapabilities, LogShowsEveryConditionalGroup)
{
    CRenderEngineCapabilities caps;
    for (EnCapabilities c : {CAP_HW_STENCIL, CAP_TWO_SIDED_STENCIL, CAP_TEXTURE_COMPRESSION,
                             CAP_TEXTURE_COMPRESSION_DXT, CAP_POINT_SPRITES, CAP_VERTEX_TEXTURE_FETCH,
                             CAP_NON_POWER_OF_TWO_TEXTURES, CAP_FRAME_BUFFER_OBJECTS, CAP_PER_STAGE_CONSTANTS})
        caps.SetCapability(c);
    caps.SetStencilBufferBitDepth(8);
    caps.SetNonPOW2TexturesLimited(true);
    caps.SetMaxPointSize(64.5f);
    caps.SetNumVertexTextureUnits(4);
    caps.SetVertexTextureUnitsShared(true);
    caps.AddShaderProfile("glsl");
    caps.AddShaderProfile("glsl150");
    // Without this the two categories stay irrelevant, as they are by default, and their groups
    // would not be expected in the report.
    caps.SetCategoryRelevant(2, true);
    caps.SetCategoryRelevant(3, true);
    CLogCapture log;
    caps.Log();
    const std::vector<std::wstring> lines = Lines(log);
    // Matches whole lines, so a changed indent or suffix such as "(limited)" counts as missing.
    auto has = [&](const std::wstring& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    for (const wchar_t* line :
         {L"   - Stencil depth: 8", L"   - Two sided stencil support: 1", L"   - Wrap stencil values: 0",
          L" * Supported Shader Profiles: glsl glsl150", L"   - DXT: 1", L"   - VTC: 0", L"   - PVRTC: 0",
          L" * Non-power-of-two textures: 1 (limited)", L" * Max Point Size: 64.5", L"   - Max vertex textures: 4",
          L"   - Vertex textures shared: 1", L" * Frame Buffer objects: 1", L" * Separate shader objects: 0",
          L" * DirectX per stage constants: 1"})
        EXPECT_TRUE(has(line)) << std::wstring(line);
    EXPECT_EQ(lines.back(), L" * DirectX per stage constants: 1") << "category 2 comes after category 3";
    // The 46 lines of the plain report, then 3 for stencil, 3 for compression, 1 for point size, 2
    // for vertex textures, 7 for category 3 and 1 for category 2: 63 in all. A new line in the
    // report changes this sum.
    EXPECT_EQ(lines.size(), 46u + 3 + 3 + 1 + 2 + 7 + 1);
}

// Expects a machine where the NVAPI library cannot be loaded. Reading the setting then answers
// UNKNOWN and logs one failed operation instead of stopping the program.
TEST(CRenderEngineCapabilities, DriverSettingIsUnknownWithoutTheDriver)
{
    CRenderEngineCapabilities caps;
    CLogCapture log;
    EXPECT_EQ(caps.GetNVidiaThreadOptimization(), NV_THREAD_OPTIMIZATION_UNKNOWN);
    // Asserted, because the next two checks index the first entry.
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, L"NVAPI error: NVAPI_LIBRARY_NOT_FOUND");
    EXPECT_EQ(log.Entries()[0].level, LL_FAILED_OPERATION);

    // Drops the getter's message, so what follows counts only what the setter logs.
    log.Clear();
    caps.SetNVidiaThreadOptimization(NV_THREAD_OPTIMIZATION_UNKNOWN);
    EXPECT_TRUE(log.Entries().empty()) << "3 calls nothing";
    // A real setting does try the library, so the same failure is reported, and only once.
    caps.SetNVidiaThreadOptimization(NV_THREAD_OPTIMIZATION_ON);
    EXPECT_EQ(log.Count(L"NVAPI error: NVAPI_LIBRARY_NOT_FOUND", LL_FAILED_OPERATION), 1);
}

} // namespace
} // namespace kbe::test
