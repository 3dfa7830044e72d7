/*
 * Keeps a plain in-memory record of what a GPU and its driver offer: version, vendor, numeric
 * limits, shader profiles and yes/no capabilities. A backend writes it through the setters and the
 * engine reads it back through the getters; the inline setters store what they are given, with no
 * range check and no effect on related fields. Capabilities are packed: each enumerator carries
 * its category in the top four bits and its flag below, and Category and Mask split it again to
 * address one word per category. Nothing here locks, so filling the record has to be finished
 * before other threads read it.
 */
#pragma once

#include <Brannick/BrannickExport.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

namespace kbe {

/// A driver version as major.minor.release.build.
struct BRANNICK_API DriverVersion
{
    // The four numbers run from most to least significant, and a default-made version is 0.0.0.0.
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t release = 0;
    std::int32_t build = 0;

    std::string ToString() const;
    friend bool operator==(const DriverVersion&, const DriverVersion&) = default;
};

// The values run from 0 without gaps, so they can index a table of GPU_VENDOR_COUNT entries.
enum EnGPUVendor : std::int32_t
{
    GPU_UNKNOWN = 0,
    GPU_NVIDIA = 1,
    GPU_ATI = 2,
    GPU_INTEL = 3,
    GPU_S3 = 4,
    GPU_MATROX = 5,
    GPU_3DLABS = 6,
    GPU_SIS = 7,
    GPU_IMAGINATION_TECHNOLOGIES = 8,
    GPU_APPLE = 9,
    GPU_NOKIA = 10,
    GPU_MS_SOFTWARE = 11,
    GPU_MS_WARP = 12,
    // One past the last vendor, not a vendor itself. It is a written-out number, so a vendor added
    // before it means raising it by hand.
    GPU_VENDOR_COUNT = 13
};

/// A capability: the top four bits are its category (0 to 3), the low 28 bits its one-bit
/// mask within the category's word.
enum EnCapabilities : std::uint32_t
{
    // Category 0.
    CAP_HW_MIPMAP_GENERATION = 1u << 0,
    CAP_TEXTURE_BLENDING = 1u << 1,
    CAP_ANISOTROPIC_FILTERING = 1u << 2,
    CAP_DOT_PRODUCT_TEXTURE = 1u << 3,
    CAP_CUBE_MAPPING = 1u << 4,
    CAP_HW_STENCIL = 1u << 5,
    // Bit 6 is unused in this category, as are bits 8 and 25. A flag's bit can therefore not be
    // worked out from its place in the list.
    CAP_HW_VERTEX_INDEX_BUFFERS = 1u << 7,
    CAP_VERTEX_PROGRAMS = 1u << 9,
    CAP_FRAGMENT_PROGRAMS = 1u << 10,
    CAP_SCISSOR_RECTANGLE = 1u << 11,
    CAP_TWO_SIDED_STENCIL = 1u << 12,
    CAP_WRAP_STENCIL = 1u << 13,
    CAP_HW_OCCLUSION_QUERY = 1u << 14,
    CAP_USER_CLIP_PLANES = 1u << 15,
    CAP_VERTEX_ELEMENT_UBYTE4 = 1u << 16,
    CAP_INFINITE_FAR_PLANE = 1u << 17,
    CAP_HW_RENDER_TO_TEXTURE = 1u << 18,
    CAP_FLOAT_TEXTURES = 1u << 19,
    CAP_NON_POWER_OF_TWO_TEXTURES = 1u << 20,
    CAP_VOLUME_TEXTURES = 1u << 21,
    CAP_POINT_SPRITES = 1u << 22,
    CAP_EXTENDED_POINT_PARAMETERS = 1u << 23,
    CAP_VERTEX_TEXTURE_FETCH = 1u << 24,
    CAP_GEOMETRY_PROGRAMS = 1u << 26,
    // Bit 27 is the highest a flag can take. A further flag at 1u << 28 would fall into the
    // category bits and read as category 1 with an empty mask.
    CAP_RENDER_TO_VERTEX_BUFFER = 1u << 27,
    // Category 1.
    CAP_TEXTURE_COMPRESSION = (1u << 28) | (1u << 0),
    // Worked out, this is 0x10000002: Category gives 1 and Mask gives 0x2. CAP_TEXTURE_BLENDING
    // has the same mask 0x2 but category 0, so a mask means nothing without its category.
    CAP_TEXTURE_COMPRESSION_DXT = (1u << 28) | (1u << 1),
    CAP_TEXTURE_COMPRESSION_VTC = (1u << 28) | (1u << 2),
    CAP_TEXTURE_COMPRESSION_PVRTC = (1u << 28) | (1u << 3),
    CAP_FIXED_FUNCTION = (1u << 28) | (1u << 4),
    CAP_MRT_DIFFERENT_BIT_DEPTHS = (1u << 28) | (1u << 5),
    /// Blend operations other than adding (0); techniques that use one need it.
    CAP_ADVANCED_BLEND_OPERATIONS = (1u << 28) | (1u << 7),
    // Category 2 (render-system specific).
    CAP_PER_STAGE_CONSTANTS = (2u << 28) | (1u << 0),
    // Category 3 (render-system specific).
    CAP_GL15_NO_VBO_WORKAROUND = (3u << 28) | (1u << 1),
    // Never join flags of different categories with a bitwise or, because the category bits merge
    // too: category 1 with category 2 gives 3, and the result reads as a flag of this category.
    CAP_FRAME_BUFFER_OBJECTS = (3u << 28) | (1u << 2),
    CAP_FRAME_BUFFER_OBJECTS_ARB = (3u << 28) | (1u << 3),
    CAP_FRAME_BUFFER_OBJECTS_ATI = (3u << 28) | (1u << 4),
    CAP_PBUFFER = (3u << 28) | (1u << 5),
    CAP_GL15_NO_HW_OCCLUSION_WORKAROUND = (3u << 28) | (1u << 6),
    CAP_SEPARATE_SHADER_OBJECTS = (3u << 28) | (1u << 9),
};

/// The driver's threaded-optimisation setting, passed through unchanged.
enum EnNvThreadOptimization : std::int32_t
{
    // These numbers reach the driver as they stand, so they must not be renumbered.
    NV_THREAD_OPTIMIZATION_AUTO = 0,
    NV_THREAD_OPTIMIZATION_ON = 1,
    NV_THREAD_OPTIMIZATION_OFF = 2,
    NV_THREAD_OPTIMIZATION_UNKNOWN = 3 ///< reading failed; setting it does nothing
};

/// What the GPU and driver behind the selected backend can do. The backend creates one
/// record in its resource context and fills it before the device caches its states and
/// before shaders are made; the engine reads it.
class BRANNICK_API CRenderEngineCapabilities
{
public:
    // Sizes both the capability words and the relevance flags. A fifth category needs this raised
    // and a starting value added for it in m_categoryRelevant, which would otherwise be false.
    static constexpr int c_categoryCount = 4;

    // A fresh record claims as little as possible: unknown vendor, no capability, no shader
    // profile, and limits of 0, or 1 for render targets and samples.
    CRenderEngineCapabilities() = default;

    const DriverVersion& GetDriverVersion() const { return m_driverVersion; }
    void SetDriverVersion(const DriverVersion& v) { m_driverVersion = v; }
    /// Reads up to four numbers separated by single characters ("4.5.13" gives 4.5.13.0).
    void ParseDriverVersionFromString(const std::string& text);
    /// True when the recorded version is below v (major, minor, release, build).
    bool IsDriverOlderThanVersion(const DriverVersion& v) const;

    EnGPUVendor GetVendor() const { return m_vendor; }
    void SetVendor(EnGPUVendor v) { m_vendor = v; }
    /// The vendor whose name equals the text in lower case; GPU_UNKNOWN when none.
    static EnGPUVendor VendorFromString(const std::string& text);
    static std::string VendorToString(EnGPUVendor vendor);
    // Text that matches no vendor stores GPU_UNKNOWN, replacing any vendor recorded before.
    void ParseVendorFromString(const std::string& text) { m_vendor = VendorFromString(text); }

    std::uint16_t GetNumWorldMatrices() const { return m_numWorldMatrices; }
    void SetNumWorldMatrices(std::uint16_t n) { m_numWorldMatrices = n; }
    std::uint16_t GetNumTextureUnits() const { return m_numTextureUnits; }
    void SetNumTextureUnits(std::uint16_t n) { m_numTextureUnits = n; }
    std::uint16_t GetStencilBufferBitDepth() const { return m_stencilBufferBitDepth; }
    void SetStencilBufferBitDepth(std::uint16_t n) { m_stencilBufferBitDepth = n; }
    std::uint16_t GetNumVertexBlendMatrices() const { return m_numVertexBlendMatrices; }
    void SetNumVertexBlendMatrices(std::uint16_t n) { m_numVertexBlendMatrices = n; }

    /// Capabilities of a category beyond the four known ones are never held.
    bool HasCapability(EnCapabilities c) const;
    void SetCapability(EnCapabilities c);
    void UnsetCapability(EnCapabilities c);
    static bool IsCapabilityRenderSystemSpecific(EnCapabilities c);
    bool IsCategoryRelevant(int category) const;
    void SetCategoryRelevant(int category, bool relevant);

    // Refers to the record's own string, so it lasts no longer than the record and shows a later
    // SetDeviceName.
    const std::string& GetDeviceName() const { return m_deviceName; }
    void SetDeviceName(const std::string& name) { m_deviceName = name; }

    std::uint16_t GetVertexProgramConstantFloatCount() const { return m_vertexFloatConstants; }
    // The constant counts are 16 bits wide, and a larger driver value is cut down silently on the
    // way in: 65536 arrives as 0. Limit the value before passing it.
    void SetVertexProgramConstantFloatCount(std::uint16_t n) { m_vertexFloatConstants = n; }
    std::uint16_t GetVertexProgramConstantIntCount() const { return m_vertexIntConstants; }
    void SetVertexProgramConstantIntCount(std::uint16_t n) { m_vertexIntConstants = n; }
    std::uint16_t GetVertexProgramConstantBoolCount() const { return m_vertexBoolConstants; }
    void SetVertexProgramConstantBoolCount(std::uint16_t n) { m_vertexBoolConstants = n; }
    std::uint16_t GetGeometryProgramConstantFloatCount() const { return m_geometryFloatConstants; }
    void SetGeometryProgramConstantFloatCount(std::uint16_t n) { m_geometryFloatConstants = n; }
    std::uint16_t GetGeometryProgramConstantIntCount() const { return m_geometryIntConstants; }
    void SetGeometryProgramConstantIntCount(std::uint16_t n) { m_geometryIntConstants = n; }
    std::uint16_t GetGeometryProgramConstantBoolCount() const { return m_geometryBoolConstants; }
    void SetGeometryProgramConstantBoolCount(std::uint16_t n) { m_geometryBoolConstants = n; }
    std::uint16_t GetFragmentProgramConstantFloatCount() const { return m_fragmentFloatConstants; }
    void SetFragmentProgramConstantFloatCount(std::uint16_t n) { m_fragmentFloatConstants = n; }
    std::uint16_t GetFragmentProgramConstantIntCount() const { return m_fragmentIntConstants; }
    void SetFragmentProgramConstantIntCount(std::uint16_t n) { m_fragmentIntConstants = n; }
    std::uint16_t GetFragmentProgramConstantBoolCount() const { return m_fragmentBoolConstants; }
    void SetFragmentProgramConstantBoolCount(std::uint16_t n) { m_fragmentBoolConstants = n; }

    std::uint16_t GetNumMultiRenderTargets() const { return m_numMultiRenderTargets; }
    void SetNumMultiRenderTargets(std::uint16_t n) { m_numMultiRenderTargets = n; }
    float GetMaxPointSize() const { return m_maxPointSize; }
    void SetMaxPointSize(float s) { m_maxPointSize = s; }
    bool GetNonPOW2TexturesLimited() const { return m_nonPow2TexturesLimited; }
    // Independent of CAP_NON_POWER_OF_TWO_TEXTURES: setting one leaves the other as it was, so a
    // backend has to keep the two consistent itself.
    void SetNonPOW2TexturesLimited(bool limited) { m_nonPow2TexturesLimited = limited; }
    std::uint16_t GetNumVertexTextureUnits() const { return m_numVertexTextureUnits; }
    void SetNumVertexTextureUnits(std::uint16_t n) { m_numVertexTextureUnits = n; }
    bool GetVertexTextureUnitsShared() const { return m_vertexTextureUnitsShared; }
    void SetVertexTextureUnitsShared(bool shared) { m_vertexTextureUnitsShared = shared; }
    std::int32_t GetGeometryProgramNumOutputVertices() const { return m_geometryOutputVertices; }
    void SetGeometryProgramNumOutputVertices(std::int32_t n) { m_geometryOutputVertices = n; }
    std::uint16_t GetNumMaxIntegerSamples() const { return m_numMaxIntegerSamples; }
    void SetNumMaxIntegerSamples(std::uint16_t n) { m_numMaxIntegerSamples = n; }
    std::uint16_t GetNumMaxSamples() const { return m_numMaxSamples; }
    void SetNumMaxSamples(std::uint16_t n) { m_numMaxSamples = n; }

    // Profiles form a set, so adding one twice keeps a single entry and one removal takes it out.
    // Removing an unknown profile does nothing.
    void AddShaderProfile(const std::string& profile) { m_shaderProfiles.insert(profile); }
    void RemoveShaderProfile(const std::string& profile) { m_shaderProfiles.erase(profile); }
    // The name must match exactly, including upper and lower case.
    bool IsShaderProfileSupported(const std::string& profile) const { return m_shaderProfiles.count(profile) != 0; }
    // The live set rather than a copy, in sorted order. Adding or removing profiles while
    // iterating over it changes what the loop sees, and removing the current one invalidates its
    // iterator.
    const std::set<std::string>& GetSupportedShaderProfiles() const { return m_shaderProfiles; }

    std::uint16_t GetMaxTextureSize() const { return m_maxTextureSize; }
    // At 16 bits the largest size that fits is 65535; 16384 is kept as it is, but 65536 would be
    // stored as 0. The render buffer size has the same limit.
    void SetMaxTextureSize(std::uint16_t n) { m_maxTextureSize = n; }
    std::uint16_t GetMaxRenderBufferSize() const { return m_maxRenderBufferSize; }
    void SetMaxRenderBufferSize(std::uint16_t n) { m_maxRenderBufferSize = n; }
    std::uint32_t GetDedicatedVRAMKB() const { return m_dedicatedVRAMKB; }
    // The unit is kilobytes, not bytes: 8 GB is 8388608. In bytes, 32 bits would already overflow
    // at 4 GB.
    void SetDedicatedVRAMKB(std::uint32_t kb) { m_dedicatedVRAMKB = kb; }

    // Both arguments are overwritten on every call, with 0 and 0 while no version has been set.
    void GetShadingLanguageVersion(std::uint32_t& major, std::uint32_t& minor) const
    {
        major = m_shadingLanguageMajor;
        minor = m_shadingLanguageMinor;
    }
    void SetShadingLanguageVersion(std::uint32_t major, std::uint32_t minor)
    {
        m_shadingLanguageMajor = major;
        m_shadingLanguageMinor = minor;
    }
    /// Shading language 3.30 or later.
    bool IsInstancedGeometrySupported() const;

    bool IsGLVersionMesa() const { return m_glVersionMesa; }
    void SetGLVersionMesa(bool mesa) { m_glVersionMesa = mesa; }

    /// The driver's threaded-optimisation setting; NV_THREAD_OPTIMIZATION_UNKNOWN when it
    /// cannot be read (each failing driver call is logged at LL_FAILED_OPERATION).
    EnNvThreadOptimization GetNVidiaThreadOptimization() const;
    /// Writes the setting; does nothing for NV_THREAD_OPTIMIZATION_UNKNOWN.
    void SetNVidiaThreadOptimization(EnNvThreadOptimization value) const;

    /// Writes the record to the engine log at LL_REPORT, one line per item.
    void Log() const;

private:
    // The shift is done on the unsigned value and leaves 0 to 15, while the arrays have only
    // c_categoryCount entries, so the result must be checked before it is used as an index.
    // CAP_FRAME_BUFFER_OBJECTS, 0x30000004, gives 3.
    static int Category(EnCapabilities c) { return int(std::uint32_t(c) >> 28); }
    // Clears the four category bits so that they never enter a capability word; 0x30000004 gives
    // 0x4.
    static std::uint32_t Mask(EnCapabilities c) { return std::uint32_t(c) & 0x0FFFFFFFu; }

    DriverVersion m_driverVersion;
    EnGPUVendor m_vendor = GPU_UNKNOWN;
    std::uint16_t m_numWorldMatrices = 0;
    std::uint16_t m_numTextureUnits = 0;
    std::uint16_t m_stencilBufferBitDepth = 0;
    std::uint16_t m_numVertexBlendMatrices = 0;
    // One word per category, indexed by Category and holding Mask bits. The empty braces matter:
    // without them the words would start with indeterminate values and random capabilities would
    // seem present.
    std::array<std::uint32_t, c_categoryCount> m_capabilities{};
    // The general categories 0 and 1 start as relevant, while the render-system specific 2 and 3
    // start as not relevant until a backend says otherwise.
    std::array<bool, c_categoryCount> m_categoryRelevant{true, true, false, false};
    std::string m_deviceName;
    std::uint16_t m_vertexFloatConstants = 0, m_vertexIntConstants = 0, m_vertexBoolConstants = 0;
    std::uint16_t m_geometryFloatConstants = 0, m_geometryIntConstants = 0, m_geometryBoolConstants = 0;
    std::uint16_t m_fragmentFloatConstants = 0, m_fragmentIntConstants = 0, m_fragmentBoolConstants = 0;
    // Starts at 1, not 0, so an unfilled record still allows a single render target.
    std::uint16_t m_numMultiRenderTargets = 1;
    float m_maxPointSize = 0.0f;
    bool m_nonPow2TexturesLimited = false;
    std::uint16_t m_numVertexTextureUnits = 0;
    bool m_vertexTextureUnitsShared = false;
    std::int32_t m_geometryOutputVertices = 0;
    // Both sample limits start at 1, meaning single-sampled, so code that takes them as an upper
    // bound never gets 0 from an unfilled record.
    std::uint16_t m_numMaxIntegerSamples = 1;
    std::uint16_t m_numMaxSamples = 1;
    std::set<std::string> m_shaderProfiles;
    std::uint16_t m_maxTextureSize = 0;
    std::uint16_t m_maxRenderBufferSize = 0;
    std::uint32_t m_dedicatedVRAMKB = 0;
    std::uint32_t m_shadingLanguageMajor = 0;
    std::uint32_t m_shadingLanguageMinor = 0;
    bool m_glVersionMesa = false;
};

} // namespace kbe
