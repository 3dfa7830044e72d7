/*
 * Records what a graphics device can do, prints it to the log, and reads or writes one NVIDIA
 * driver setting. Capabilities are bits in per-category words, which the Set, Unset and Has
 * methods reach through the category and mask taken from the enum value. Driver versions are
 * parsed from text into four numbers and compared part by part. The NVIDIA calls go through one
 * helper that opens a driver-settings session, runs the given operation and closes the session
 * again.
 */
#include <Brannick/GRenderEngineCapabilities.h>

#include <Nvapi/DriverSettings.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStringUtil.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>

namespace kbe {

namespace {
// Indexed by EnGPUVendor, so the order must follow the enum. The names are lower case because
// VendorFromString lowers its input before comparing. A new vendor needs its name here, or its
// slot holds a null pointer that both conversions would use as text.
const char* const c_vendorNames[GPU_VENDOR_COUNT] = {
    "unknown", "nvidia", "ati",         "intel",   "s3", "matrox", "3dlabs", "sis", "imagination technologies",
    "apple",   "nokia",  "ms software", "ms warp",
};

constexpr std::uint32_t c_threadOptimizationSetting = 0x20C1221E;
constexpr std::uint32_t c_settingVersion = 0x13020;

// Turns a driver status into its message and logs it. A message too long for the buffer is cut to
// fit, with its terminator kept.
void LogNvapiError(Nvapi::Status status)
{
    char text[256];
    std::snprintf(text, sizeof text, "NVAPI error: %s", Nvapi::GetErrorMessage(status));
    CSingleton<CLogManager>::GetInstance().Log(std::string(text), LL_FAILED_OPERATION);
}

// Runs one driver-settings operation on the base profile inside a session that is always
// destroyed once created. Answers false after logging the first failing call.
template <class Operation>
bool WithBaseProfile(Operation&& operation)
{
    // Initialization and session creation return straight away on failure, because there is no
    // session to destroy yet. From CreateSession on, control must reach DestroySession, so an
    // operation should report failure through its status and not by throwing.
    Nvapi::Status status = Nvapi::Initialize();
    if (status != Nvapi::STATUS_OK) {
        LogNvapiError(status);
        return false;
    }
    Nvapi::SessionHandle session = nullptr;
    status = Nvapi::CreateSession(&session);
    if (status != Nvapi::STATUS_OK) {
        LogNvapiError(status);
        return false;
    }
    Nvapi::ProfileHandle profile = nullptr;
    bool ok = false;
    // The chain stops at the first call that fails and leaves that call's status in the variable,
    // so the logged message belongs to the step that broke. Settings must be loaded before the
    // base profile is fetched, and the operation needs both.
    if ((status = Nvapi::LoadSettings(session)) != Nvapi::STATUS_OK ||
        (status = Nvapi::GetBaseProfile(session, &profile)) != Nvapi::STATUS_OK ||
        (status = operation(session, profile)) != Nvapi::STATUS_OK)
        LogNvapiError(status);
    else
        ok = true;
    Nvapi::DestroySession(session);
    return ok;
}
} // namespace

std::string DriverVersion::ToString() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." +
        std::to_string(build);
}

void CRenderEngineCapabilities::ParseDriverVersionFromString(const std::string& text)
{
    // Filled separately and stored at the end, so parts absent from this text do not keep values
    // from an earlier parse.
    DriverVersion v;
    std::int32_t* parts[4] = {&v.major, &v.minor, &v.release, &v.build};
    std::size_t pos = 0;
    for (int i = 0; i < 4 && pos < text.size(); ++i) {
        if (i > 0)
            ++pos; // one separator character
        const std::size_t begin = pos;
        bool negative = false;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
            negative = text[pos++] == '-';
        std::int64_t value = 0;
        // Reading stops once the value passes INT32_MAX, which keeps the 64-bit sum from
        // overflowing however many digits follow; the clamp below then stores 2147483647.
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && value <= INT32_MAX)
            value = value * 10 + (text[pos++] - '0');
        // A sign with no digit after it counts as no number, the same as a position that did not
        // advance.
        if (pos == begin || (pos == begin + 1 && (text[begin] == '-' || text[begin] == '+')))
            break; // no number here: the remaining parts stay 0
        *parts[i] = std::int32_t(std::min<std::int64_t>(value, INT32_MAX)) * (negative ? -1 : 1);
    }
    m_driverVersion = v;
}

bool CRenderEngineCapabilities::IsDriverOlderThanVersion(const DriverVersion& v) const
{
    // The tuples compare from left to right, so a later part counts only when the earlier ones are
    // equal: 31.0.15.9000 is older than 31.0.16.1. An equal version is not older.
    const auto& d = m_driverVersion;
    return std::tie(d.major, d.minor, d.release, d.build) < std::tie(v.major, v.minor, v.release, v.build);
}

EnGPUVendor CRenderEngineCapabilities::VendorFromString(const std::string& text)
{
    // The whole text must match a name, apart from case: "NVIDIA" is found, while "NVIDIA
    // Corporation" gives GPU_UNKNOWN. The lambda takes an unsigned char because tolower is
    // undefined for negative values.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (int i = 0; i < GPU_VENDOR_COUNT; ++i)
        if (lower == c_vendorNames[i])
            return EnGPUVendor(i);
    return GPU_UNKNOWN;
}

std::string CRenderEngineCapabilities::VendorToString(EnGPUVendor vendor)
{
    // A value outside the enum's range is named like GPU_UNKNOWN and does not index past the
    // table.
    return (vendor >= 0 && vendor < GPU_VENDOR_COUNT) ? c_vendorNames[vendor] : c_vendorNames[GPU_UNKNOWN];
}

bool CRenderEngineCapabilities::HasCapability(EnCapabilities c) const
{
    // A category beyond the table reads as an absent capability; SetCapability and UnsetCapability
    // ignore such a value in the same way, without reporting it.
    const int category = Category(c);
    return category < c_categoryCount && (m_capabilities[std::size_t(category)] & Mask(c)) != 0;
}

void CRenderEngineCapabilities::SetCapability(EnCapabilities c)
{
    const int category = Category(c);
    if (category < c_categoryCount)
        m_capabilities[std::size_t(category)] |= Mask(c);
}

void CRenderEngineCapabilities::UnsetCapability(EnCapabilities c)
{
    const int category = Category(c);
    if (category < c_categoryCount)
        m_capabilities[std::size_t(category)] &= ~Mask(c);
}

bool CRenderEngineCapabilities::IsCapabilityRenderSystemSpecific(EnCapabilities c)
{
    // These are the two categories whose entries Log prints only when they are marked relevant: 3
    // for the GL lines and 2 for the DirectX line.
    const int category = Category(c);
    return category == 2 || category == 3;
}

bool CRenderEngineCapabilities::IsCategoryRelevant(int category) const
{
    return category >= 0 && category < c_categoryCount && m_categoryRelevant[std::size_t(category)];
}

void CRenderEngineCapabilities::SetCategoryRelevant(int category, bool relevant)
{
    if (category >= 0 && category < c_categoryCount)
        m_categoryRelevant[std::size_t(category)] = relevant;
}

bool CRenderEngineCapabilities::IsInstancedGeometrySupported() const
{
    // The minor version is counted in two digits, so 3.30 must be stored as major 3 and minor 30;
    // a minor of 3 would fail. 3.20 is refused and 4.0 passes whatever its minor.
    return m_shadingLanguageMajor > 3 || (m_shadingLanguageMajor == 3 && m_shadingLanguageMinor >= 30);
}

EnNvThreadOptimization CRenderEngineCapabilities::GetNVidiaThreadOptimization() const
{
    Nvapi::Setting setting;
    setting.version = c_settingVersion;
    // The lambda fills the local setting by reference, and its value is used only when every
    // driver call succeeded. Each query opens and closes its own session, so this is not something
    // to call per frame.
    const bool ok = WithBaseProfile([&](Nvapi::SessionHandle session, Nvapi::ProfileHandle profile) {
        return Nvapi::GetSetting(session, profile, c_threadOptimizationSetting, &setting);
    });
    return ok ? EnNvThreadOptimization(setting.currentValue) : NV_THREAD_OPTIMIZATION_UNKNOWN;
}

void CRenderEngineCapabilities::SetNVidiaThreadOptimization(EnNvThreadOptimization value) const
{
    // UNKNOWN is what the getter returns on failure, so writing back a failed read leaves the
    // driver's setting alone.
    if (value == NV_THREAD_OPTIMIZATION_UNKNOWN)
        return;
    WithBaseProfile([&](Nvapi::SessionHandle session, Nvapi::ProfileHandle profile) {
        Nvapi::Setting setting;
        setting.version = c_settingVersion;
        setting.settingId = c_threadOptimizationSetting;
        setting.currentValue = std::uint32_t(value);
        const Nvapi::Status status = Nvapi::SetSetting(session, profile, &setting);
        // SetSetting changes the session's copy; without SaveSettings the change would be lost
        // when the helper destroys the session. A failed set skips the save and passes its own
        // status on to be logged.
        return status != Nvapi::STATUS_OK ? status : Nvapi::SaveSettings(session);
    });
}

void CRenderEngineCapabilities::Log() const
{
    // The small lambdas below give every entry the same form, a label followed by a number or by 1
    // or 0, each as its own log line at LL_REPORT.
    CLogManager& log = CSingleton<CLogManager>::GetInstance();
    auto line = [&](const std::string& text) { log.Log(text, LL_REPORT); };
    auto flag = [&](const char* label, EnCapabilities c) { line(std::string(label) + (HasCapability(c) ? "1" : "0")); };
    auto number = [&](const char* label, auto value) { line(std::string(label) + std::to_string(value)); };
    auto boolean = [&](const char* label, bool value) { line(std::string(label) + (value ? "1" : "0")); };

    line("RenderSystem capabilities");
    line("-------------------------");
    line("GPU Vendor: " + VendorToString(m_vendor));
    line("Device Name: " + m_deviceName);
    line("Driver Version: " + m_driverVersion.ToString());
    flag(" * Fixed function pipeline: ", CAP_FIXED_FUNCTION);
    flag(" * Hardware generation of mipmaps: ", CAP_HW_MIPMAP_GENERATION);
    flag(" * Texture blending: ", CAP_TEXTURE_BLENDING);
    flag(" * Anisotropic texture filtering: ", CAP_ANISOTROPIC_FILTERING);
    flag(" * Dot product texture operation: ", CAP_DOT_PRODUCT_TEXTURE);
    flag(" * Cube mapping: ", CAP_CUBE_MAPPING);
    flag(" * Hardware stencil buffer: ", CAP_HW_STENCIL);
    // Indented details are printed only when the capability they belong to is present, here and
    // for texture compression and vertex texture fetch.
    if (HasCapability(CAP_HW_STENCIL)) {
        number("   - Stencil depth: ", m_stencilBufferBitDepth);
        flag("   - Two sided stencil support: ", CAP_TWO_SIDED_STENCIL);
        flag("   - Wrap stencil values: ", CAP_WRAP_STENCIL);
    }
    flag(" * Hardware vertex / index buffers: ", CAP_HW_VERTEX_INDEX_BUFFERS);
    flag(" * Vertex programs: ", CAP_VERTEX_PROGRAMS);
    number(" * Number of floating-point constants for vertex programs: ", m_vertexFloatConstants);
    number(" * Number of integer constants for vertex programs: ", m_vertexIntConstants);
    number(" * Number of boolean constants for vertex programs: ", m_vertexBoolConstants);
    flag(" * Fragment programs: ", CAP_FRAGMENT_PROGRAMS);
    number(" * Number of floating-point constants for fragment programs: ", m_fragmentFloatConstants);
    number(" * Number of integer constants for fragment programs: ", m_fragmentIntConstants);
    number(" * Number of boolean constants for fragment programs: ", m_fragmentBoolConstants);
    flag(" * Geometry programs: ", CAP_GEOMETRY_PROGRAMS);
    number(" * Number of floating-point constants for geometry programs: ", m_geometryFloatConstants);
    number(" * Number of integer constants for geometry programs: ", m_geometryIntConstants);
    number(" * Number of boolean constants for geometry programs: ", m_geometryBoolConstants);
    // The profiles are joined into one line with a space before each, so an empty set still prints
    // the label.
    std::string profiles = " * Supported Shader Profiles:";
    for (const std::string& p : m_shaderProfiles)
        profiles += " " + p;
    line(profiles);
    flag(" * Texture Compression: ", CAP_TEXTURE_COMPRESSION);
    if (HasCapability(CAP_TEXTURE_COMPRESSION)) {
        flag("   - DXT: ", CAP_TEXTURE_COMPRESSION_DXT);
        flag("   - VTC: ", CAP_TEXTURE_COMPRESSION_VTC);
        flag("   - PVRTC: ", CAP_TEXTURE_COMPRESSION_PVRTC);
    }
    flag(" * Scissor Rectangle: ", CAP_SCISSOR_RECTANGLE);
    flag(" * Hardware Occlusion Query: ", CAP_HW_OCCLUSION_QUERY);
    flag(" * User clip planes: ", CAP_USER_CLIP_PLANES);
    flag(" * VET_UBYTE4 vertex element type: ", CAP_VERTEX_ELEMENT_UBYTE4);
    flag(" * Infinite far plane projection: ", CAP_INFINITE_FAR_PLANE);
    flag(" * Hardware render-to-texture: ", CAP_HW_RENDER_TO_TEXTURE);
    flag(" * Floating point textures: ", CAP_FLOAT_TEXTURES);
    // Built by hand because the flag helper has no room for the suffix, which is added even when
    // the flag itself prints 0.
    line(std::string(" * Non-power-of-two textures: ") + (HasCapability(CAP_NON_POWER_OF_TWO_TEXTURES) ? "1" : "0") +
         (m_nonPow2TexturesLimited ? " (limited)" : ""));
    flag(" * Volume textures: ", CAP_VOLUME_TEXTURES);
    number(" * Multiple Render Targets: ", m_numMultiRenderTargets);
    flag("   - With different bit depths: ", CAP_MRT_DIFFERENT_BIT_DEPTHS);
    flag(" * Point Sprites: ", CAP_POINT_SPRITES);
    flag(" * Extended point parameters: ", CAP_EXTENDED_POINT_PARAMETERS);
    if (HasCapability(CAP_POINT_SPRITES))
        line(" * Max Point Size: " + FormatFloat(m_maxPointSize));
    flag(" * Vertex texture fetch: ", CAP_VERTEX_TEXTURE_FETCH);
    number(" * Number of world matrices: ", m_numWorldMatrices);
    number(" * Number of texture units: ", m_numTextureUnits);
    number(" * Stencil buffer depth: ", m_stencilBufferBitDepth);
    number(" * Number of vertex blend matrices: ", m_numVertexBlendMatrices);
    if (HasCapability(CAP_VERTEX_TEXTURE_FETCH)) {
        number("   - Max vertex textures: ", m_numVertexTextureUnits);
        boolean("   - Vertex textures shared: ", m_vertexTextureUnitsShared);
    }
    flag(" * Render to Vertex Buffer : ", CAP_RENDER_TO_VERTEX_BUFFER);
    // These entries mean something for one render system only, so they are left out unless that
    // system's category was marked relevant.
    if (IsCategoryRelevant(3)) {
        flag(" * GL 1.5 without VBO workaround: ", CAP_GL15_NO_VBO_WORKAROUND);
        flag(" * Frame Buffer objects: ", CAP_FRAME_BUFFER_OBJECTS);
        flag(" * Frame Buffer objects (ARB extension): ", CAP_FRAME_BUFFER_OBJECTS_ARB);
        flag(" * Frame Buffer objects (ATI extension): ", CAP_FRAME_BUFFER_OBJECTS_ATI);
        flag(" * PBuffer support: ", CAP_PBUFFER);
        flag(" * GL 1.5 without HW-occlusion workaround: ", CAP_GL15_NO_HW_OCCLUSION_WORKAROUND);
        flag(" * Separate shader objects: ", CAP_SEPARATE_SHADER_OBJECTS);
    }
    if (IsCategoryRelevant(2))
        flag(" * DirectX per stage constants: ", CAP_PER_STAGE_CONSTANTS);
}

} // namespace kbe
