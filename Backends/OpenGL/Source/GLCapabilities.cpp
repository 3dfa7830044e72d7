/*
 * Turns the answers of the OpenGL context current on the calling thread into the engine's
 * capabilities record. FillCapabilities drives the work in a fixed order: the driver's texts
 * first, then the counts, then the capability bits, which read one of those counts back out of the
 * record, then the shader profiles and the dedicated memory. The small helpers at the top turn raw
 * driver answers into values that fit the record, so a query that yields nothing ends as an empty
 * text or a 0. ApplyDriverStrings holds the parsing rules and works on texts alone, so it needs no
 * context.
 */
#include "GLCapabilities.h"

#include <BrannickGL/GLDriverStrings.h>

#include <Brannick/GRenderEngineCapabilities.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace kbe {
namespace {

// What the record keeps when the driver cannot say how much memory the GPU has (a software
// rasteriser has none of its own): the budget the engine plans its buffers with.
constexpr std::uint32_t c_memoryBudgetKB = 1024 * 1024;

// GL_NVX_gpu_memory_info's query of the dedicated video memory, in KB.
constexpr GLenum c_dedicatedVideoMemoryNVX = 0x9047;

// glGetString answers null on an error, and a std::string must not be built from null, so that
// case becomes the empty text.
std::string Text(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

GLint Integer(GLenum name)
{
    // glGetIntegerv leaves the variable untouched when it rejects the name, so the initial 0 is
    // what callers then see.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// A plain cast would keep only the low 16 bits, so a limit of 65536 would be recorded as 0.
// Clamped, it becomes 65535, and a negative answer becomes 0.
std::uint16_t Clamp16(GLint value)
{
    return std::uint16_t(std::clamp<GLint>(value, 0, 0xFFFF));
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Tries the whole text before its first word, so a vendor known by several words is not cut short.
// "NVIDIA Corporation", if unknown as a whole, is looked up again as "nvidia".
EnGPUVendor VendorOf(const std::string& vendorText)
{
    const std::string whole = Lower(vendorText);
    EnGPUVendor vendor = CRenderEngineCapabilities::VendorFromString(whole);
    if (vendor != GPU_UNKNOWN)
        return vendor;
    // Without a separator find_first_of gives npos, and substr then keeps the whole text. An empty
    // text stays empty.
    const std::string firstWord = whole.substr(0, whole.find_first_of(" /,"));
    if (firstWord == "amd")
        return GPU_ATI;
    return CRenderEngineCapabilities::VendorFromString(firstWord);
}

std::string DriverVersionText(const std::string& versionText)
{
    std::istringstream words(versionText);
    std::string word, last;
    // Each later match replaces the earlier one: in "4.5 (Compatibility Profile) Mesa 22.3.6" the
    // word 4.5 is taken first, the bracketed words and Mesa are passed over, and 22.3.6 stays.
    // Extraction yields no empty words, so word[0] exists. A text without such a word gives an
    // empty result.
    while (words >> word)
        if (std::isdigit(static_cast<unsigned char>(word[0])))
            last = word;
    return last;
}

// Collects the names in a set so that a lookup matches a whole name; a search in one joined text
// would also find a name that merely begins another.
std::set<std::string> Extensions()
{
    std::set<std::string> names;
    const GLint count = Integer(GL_NUM_EXTENSIONS);
    for (GLint i = 0; i < count; ++i)
        names.insert(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))));
    return names;
}

// The driver lists each GLSL version it compiles: "450", "" for 1.10 without a #version
// line, and the ES versions ("100", "300 es"), which a desktop render system does not offer.
// A stage that names no profile (the empty one, every stage's default) is GLSL of whatever
// version its own text asks for: whether the driver takes it shows when it compiles.
void AddShaderProfiles(CRenderEngineCapabilities& capabilities)
{
    capabilities.AddShaderProfile("");
    capabilities.AddShaderProfile("glsl");
    const GLint count = Integer(GL_NUM_SHADING_LANGUAGE_VERSIONS);
    for (GLint i = 0; i < count; ++i) {
        const std::string entry = reinterpret_cast<const char*>(glGetStringi(GL_SHADING_LANGUAGE_VERSION, GLuint(i)));
        // Handled before the number is parsed: strtol finds no digits in an empty entry, and the
        // test below would drop it.
        if (entry.empty()) {
            capabilities.AddShaderProfile("glsl110");
            continue;
        }
        char* rest = nullptr;
        const long version = std::strtol(entry.c_str(), &rest, 10);
        // "450" parses to 450 with nothing left over and becomes "glsl450". "300 es" leaves " es"
        // and is skipped. "100" carries no suffix, so it is told by its number. An entry without
        // leading digits leaves rest at its start and is skipped too.
        if (rest == entry.c_str() || version == 100 || std::string(rest).find("es") != std::string::npos)
            continue;
        capabilities.AddShaderProfile("glsl" + std::to_string(version));
    }
}

void SetCounts(CRenderEngineCapabilities& capabilities)
{
    capabilities.SetNumTextureUnits(Clamp16(Integer(GL_MAX_TEXTURE_IMAGE_UNITS)));
    capabilities.SetNumVertexTextureUnits(Clamp16(Integer(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS)));
    // OpenGL draws every stage's samplers from one pool of texture image units.
    capabilities.SetVertexTextureUnitsShared(true);
    // The window surfaces are made with 8 stencil bits.
    capabilities.SetStencilBufferBitDepth(8);
    capabilities.SetMaxTextureSize(Clamp16(Integer(GL_MAX_TEXTURE_SIZE)));
    capabilities.SetMaxRenderBufferSize(Clamp16(Integer(GL_MAX_RENDERBUFFER_SIZE)));
    capabilities.SetNumMultiRenderTargets(Clamp16(Integer(GL_MAX_DRAW_BUFFERS)));
    capabilities.SetNumMaxSamples(Clamp16(Integer(GL_MAX_SAMPLES)));
    capabilities.SetNumMaxIntegerSamples(Clamp16(Integer(GL_MAX_INTEGER_SAMPLES)));
    // The query writes two values, the smallest and the largest size, so the array must hold two;
    // the record takes the second. Should the query fail, the size stays 1.
    GLfloat pointSizes[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, pointSizes);
    capabilities.SetMaxPointSize(pointSizes[1]);
    capabilities.SetGeometryProgramNumOutputVertices(Integer(GL_MAX_GEOMETRY_OUTPUT_VERTICES));

    // GLSL takes uniforms of every type from one budget of components per stage; the
    // record counts four-component constants.
    const std::uint16_t vertex = Clamp16(Integer(GL_MAX_VERTEX_UNIFORM_COMPONENTS) / 4);
    // The three counts are the same budget seen three ways, not three budgets: 4096 components
    // give 1024 constants of one type, and a stage that mixes types shares those 1024 among them.
    capabilities.SetVertexProgramConstantFloatCount(vertex);
    capabilities.SetVertexProgramConstantIntCount(vertex);
    capabilities.SetVertexProgramConstantBoolCount(vertex);
    const std::uint16_t geometry = Clamp16(Integer(GL_MAX_GEOMETRY_UNIFORM_COMPONENTS) / 4);
    capabilities.SetGeometryProgramConstantFloatCount(geometry);
    capabilities.SetGeometryProgramConstantIntCount(geometry);
    capabilities.SetGeometryProgramConstantBoolCount(geometry);
    const std::uint16_t fragment = Clamp16(Integer(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS) / 4);
    capabilities.SetFragmentProgramConstantFloatCount(fragment);
    capabilities.SetFragmentProgramConstantIntCount(fragment);
    capabilities.SetFragmentProgramConstantBoolCount(fragment);
}

void SetCapabilityBits(CRenderEngineCapabilities& capabilities, const std::set<std::string>& extensions)
{
    // What every OpenGL 4.5 compatibility-profile context offers.
    for (EnCapabilities c : {CAP_HW_MIPMAP_GENERATION,
                             CAP_TEXTURE_BLENDING,
                             CAP_DOT_PRODUCT_TEXTURE,
                             CAP_CUBE_MAPPING,
                             CAP_HW_STENCIL,
                             CAP_HW_VERTEX_INDEX_BUFFERS,
                             CAP_VERTEX_PROGRAMS,
                             CAP_FRAGMENT_PROGRAMS,
                             CAP_SCISSOR_RECTANGLE,
                             CAP_TWO_SIDED_STENCIL,
                             CAP_WRAP_STENCIL,
                             CAP_HW_OCCLUSION_QUERY,
                             CAP_USER_CLIP_PLANES,
                             CAP_VERTEX_ELEMENT_UBYTE4,
                             CAP_INFINITE_FAR_PLANE,
                             CAP_HW_RENDER_TO_TEXTURE,
                             CAP_FLOAT_TEXTURES,
                             CAP_NON_POWER_OF_TWO_TEXTURES,
                             CAP_VOLUME_TEXTURES,
                             CAP_POINT_SPRITES,
                             CAP_EXTENDED_POINT_PARAMETERS,
                             CAP_GEOMETRY_PROGRAMS,
                             CAP_RENDER_TO_VERTEX_BUFFER,
                             CAP_TEXTURE_COMPRESSION,
                             CAP_FIXED_FUNCTION,
                             CAP_MRT_DIFFERENT_BIT_DEPTHS,
                             CAP_ADVANCED_BLEND_OPERATIONS,
                             CAP_GL15_NO_VBO_WORKAROUND,
                             CAP_FRAME_BUFFER_OBJECTS,
                             CAP_GL15_NO_HW_OCCLUSION_WORKAROUND,
                             CAP_SEPARATE_SHADER_OBJECTS})
        capabilities.SetCapability(c);
    // Reads the count SetCounts stored, so the record must have its counts before this function
    // runs.
    if (capabilities.GetNumVertexTextureUnits() > 0)
        capabilities.SetCapability(CAP_VERTEX_TEXTURE_FETCH);

    // Two names may lead to one bit: either anisotropy extension is enough, and setting the bit
    // for both does no harm. A further extension needs only a row here.
    const struct
    {
        const char* extension;
        EnCapabilities capability;
    } byExtension[] = {
        {"GL_EXT_texture_filter_anisotropic", CAP_ANISOTROPIC_FILTERING},
        {"GL_ARB_texture_filter_anisotropic", CAP_ANISOTROPIC_FILTERING},
        {"GL_EXT_texture_compression_s3tc", CAP_TEXTURE_COMPRESSION_DXT},
        {"GL_NV_texture_compression_vtc", CAP_TEXTURE_COMPRESSION_VTC},
        {"GL_IMG_texture_compression_pvrtc", CAP_TEXTURE_COMPRESSION_PVRTC},
        {"GL_ARB_framebuffer_object", CAP_FRAME_BUFFER_OBJECTS_ARB},
    };
    for (const auto& entry : byExtension)
        if (extensions.count(entry.extension))
            capabilities.SetCapability(entry.capability);
    capabilities.SetCategoryRelevant(3, true);
}

} // namespace

void ApplyDriverStrings(const CGLDriverStrings& strings, CRenderEngineCapabilities& capabilities)
{
    capabilities.SetVendor(VendorOf(strings.vendor));
    capabilities.SetDeviceName(strings.renderer);
    capabilities.ParseDriverVersionFromString(DriverVersionText(strings.version));
    unsigned major = 0, minor = 0;
    std::istringstream shadingLanguage(strings.shadingLanguageVersion);
    char dot = 0;
    // Reading stops at the first character that is no digit, so text after "4.50" is ignored. With
    // a text that does not start with a number, or an empty one, all three variables end as 0 and
    // the version is recorded as 0 and 0.
    shadingLanguage >> major >> dot >> minor;
    // The minor number counts only behind a dot; "4" alone gives 4 and 0.
    capabilities.SetShadingLanguageVersion(major, dot == '.' ? minor : 0);
    capabilities.SetGLVersionMesa(strings.version.find("Mesa") != std::string::npos ||
                                  strings.vendor.find("Mesa") != std::string::npos);
}

// Needs a context current on the calling thread, since everything except the string rules asks the
// driver.
void FillCapabilities(CRenderEngineCapabilities& capabilities)
{
    ApplyDriverStrings({Text(GL_VENDOR), Text(GL_RENDERER), Text(GL_VERSION), Text(GL_SHADING_LANGUAGE_VERSION)},
                       capabilities);
    // Must come before SetCapabilityBits, which decides on vertex texture fetch from the count
    // stored here.
    SetCounts(capabilities);
    const std::set<std::string> extensions = Extensions();
    SetCapabilityBits(capabilities, extensions);
    AddShaderProfiles(capabilities);
    // The enum is known only to drivers with this extension; asking others would leave a GL error
    // behind in the context for a later error check to find.
    const GLint dedicatedKB = extensions.count("GL_NVX_gpu_memory_info") ? Integer(c_dedicatedVideoMemoryNVX) : 0;
    // A failed query reads as 0 and falls back to the budget, 1048576 KB, as does a negative
    // answer, which the unsigned cast would turn into a huge size.
    capabilities.SetDedicatedVRAMKB(dedicatedKB > 0 ? std::uint32_t(dedicatedKB) : c_memoryBudgetKB);
}

} // namespace kbe
