#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kbe {

class CGraphicsDevice;
class CReflectionPlane;
class CShaderUniform;
class CShaderUniformAutoLinker;
class CTexture;

// Render-state codes: the one table of their names. The engine passes them to the device
// unchanged and a backend maps each name to its graphics API (the OpenGL backend checks its
// table against these values at compile time). The numbers are part of the interface: stored
// state streams and hosts write them, so a value never changes.

/// Depth, stencil and alpha-test comparisons: the fragment passes when its value compares so
/// with the stored one.
enum EnFragTestFunc : std::int32_t
{
    FTF_NEVER = 0,
    FTF_LESS = 1,
    FTF_EQUAL = 2,
    FTF_LESS_EQUAL = 3,
    FTF_GREATER = 4,
    FTF_NOT_EQUAL = 5,
    FTF_GREATER_EQUAL = 6,
    FTF_ALWAYS_PASS = 7
};
/// What a stencil test does to the stored value; increment and decrement stop at the ends,
/// their wrapping forms wrap around.
enum EnStencilTestOperation : std::int32_t
{
    STO_KEEP = 0,
    STO_ZERO = 1,
    STO_REPLACE = 2,
    STO_INCREMENT = 3,
    STO_DECREMENT = 4,
    STO_INVERT = 5,
    STO_INCREMENT_WRAP = 6,
    STO_DECREMENT_WRAP = 7
};
/// The factors a blend multiplies the source and destination colours with. The four that
/// read the destination (SBF_DEST_ALPHA to SBF_ONE_MINUS_DEST_COLOUR) make a set transparent
/// even with destination factor SBF_ZERO.
enum EnSceneBlendFactor : std::int32_t
{
    SBF_DEST_ALPHA = 0,
    SBF_DEST_COLOUR = 1,
    SBF_ONE = 2,
    SBF_ONE_MINUS_DEST_ALPHA = 3,
    SBF_ONE_MINUS_DEST_COLOUR = 4,
    SBF_ONE_MINUS_SOURCE_ALPHA = 5,
    SBF_ONE_MINUS_SOURCE_COLOUR = 6,
    SBF_SOURCE_ALPHA = 7,
    SBF_SOURCE_ALPHA_SATURATE = 8,
    SBF_SOURCE_COLOUR = 9,
    SBF_ZERO = 10
};
enum EnSceneBlendOperation : std::int32_t
{
    SBO_ADD = 0,
    SBO_SUBTRACT = 1,
    SBO_REVERSE_SUBTRACT = 2,
    SBO_MIN = 3,
    SBO_MAX = 4
};
/// Shorthands for blend-factor pairs (see CStateSet::SetSceneBlending); any type other than
/// the first four replaces, as SBT_REPLACE does.
enum EnSceneBlendType : std::int32_t
{
    SBT_TRANSPARENT_ALPHA = 0, ///< (SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA)
    SBT_TRANSPARENT_COLOUR = 1, ///< (SBF_SOURCE_COLOUR, SBF_ONE_MINUS_SOURCE_COLOUR)
    SBT_ADD = 2, ///< (SBF_ONE, SBF_ONE)
    SBT_MODULATE = 3, ///< (SBF_DEST_COLOUR, SBF_ZERO)
    SBT_REPLACE = 4 ///< (SBF_ONE, SBF_ZERO): opaque, the default
};
enum EnFogMode : std::int32_t
{
    FOG_NONE = 0,
    FOG_EXP = 1,
    FOG_EXP2 = 2,
    FOG_LINEAR = 3
};
enum EnLogicOperationMode : std::int32_t
{
    LOM_OFF = 0,
    LOM_ON = 1
};
enum EnLogicOperationCode : std::int32_t
{
    LOC_CLEAR = 0,
    LOC_SET = 1,
    LOC_COPY = 2,
    LOC_COPY_INVERTED = 3,
    LOC_NOOP = 4,
    LOC_INVERT = 5,
    LOC_AND = 6,
    LOC_NAND = 7,
    LOC_OR = 8,
    LOC_NOR = 9,
    LOC_XOR = 10,
    LOC_EQUIVALENT = 11,
    LOC_AND_REVERSE = 12,
    LOC_AND_INVERTED = 13,
    LOC_OR_REVERSE = 14,
    LOC_OR_INVERTED = 15
};
/// How polygons are rasterised: their corners, their edges or filled.
enum EnPolygonMode : std::int32_t
{
    PM_POINTS = 0,
    PM_LINES = 1,
    PM_FILL = 2
};
/// Polygon stipple: none, three built-in 32 x 32 masks, or the state set's own bytes.
enum EnPolygonFillPattern : std::int32_t
{
    PFP_SOLID = 0,
    PFP_GRID = 1,
    PFP_DIAGONAL_HATCH = 2,
    PFP_DOTS = 3,
    PFP_CUSTOM = 4
};
/// The bits of a vertex-colour tracking (CStateSet::SetVertexColourTracking): the material
/// colours that vertex colours replace while lighting is on.
enum EnColourTrackingBit : std::int32_t
{
    CTB_AMBIENT = 1,
    CTB_DIFFUSE = 2,
    CTB_SPECULAR = 4,
    CTB_EMISSIVE = 8
};

/// User clip planes (a, b, c, d) by plane index.
using ClipPlaneMap = std::map<std::uint32_t, CVec4<double>>;

/// The clip plane (a, b, c, d) through the point with the normal scaled to unit length (a
/// normal shorter than 1.1920929e-07 becomes zero), d = −(point · normal) computed in float.
BRANNICK_API CVec4<double> MakeClipPlane(const CVec3<float>& point, const CVec3<float>& normal);

/// All render state of one draw: depth, stencil, blending, alpha test, fog, logic operation,
/// polygon and line state, clip planes, material colours, up to 16 texture states, the
/// uniforms the set owns and its shader program. Renderables, nodes, techniques and passes
/// hold sets by reference; equal sets are shared through CStateSetManager. Three hashes
/// (render state, textures, shader) are computed on request for the parts marked pending.
///
/// The set owns its texture states and stipple bytes and holds references to its program,
/// uniforms and reflection plane. Frame thread only; a set shared between renderables must
/// not change while another thread draws with it.
class BRANNICK_API CStateSet : public CReferenced
{
public:
    enum EnHashDirtyFlag : std::uint8_t
    {
        HDF_RENDER_STATE = 1,
        HDF_TEXTURE = 2,
        HDF_SHADER = 4
    };

    /// The size of an own stipple mask: 32 rows of 4 bytes.
    static constexpr std::size_t c_polygonStippleBytes = 128;

    using TextureStateList = std::vector<CRefPtr<CTextureState>>;

    CStateSet();
    /// Copies go through Clone or Set, which give the copy texture states of its own.
    CStateSet(const CStateSet&) = delete;
    CStateSet& operator=(const CStateSet&) = delete;
    ~CStateSet() override;

    /// While a frame holds the scene (from its preparation until it is finished), the last
    /// reference keeps the object alive until the frame is finished: the frame's queues may
    /// still point to it.
    int Unref() const noexcept override;

    /// The object's bytes plus one pointer per slot of the texture-state list's capacity.
    virtual std::uint64_t GetManageredMemBytes() const;

    // Depth and stencil (the render hash becomes pending).
    void SetDepthTestEnabled(bool enabled);
    void SetDepthWriteEnabled(bool enabled);
    void SetDepthTestFunction(EnFragTestFunc function);
    bool GetDepthTestEnabled() const { return m_values.depthTest; }
    bool GetDepthWriteEnabled() const { return m_values.depthWrite; }
    EnFragTestFunc GetDepthTestFunction() const { return m_values.depthFunction; }
    CStateSet* SetStencilTestEnabled(bool enabled);
    CStateSet* SetStencilWriteMask(unsigned int mask);
    CStateSet* SetStencilFunction(EnFragTestFunc function, int reference, unsigned int mask);
    CStateSet* SetStencilOperation(EnStencilTestOperation first, EnStencilTestOperation second,
                                   EnStencilTestOperation third);
    bool GetStencilTestEnabled() const { return m_values.stencilTest; }
    unsigned int GetStencilWriteMask() const { return m_values.stencilWriteMask; }
    EnFragTestFunc GetStencilFunction() const { return m_values.stencilFunction; }
    int GetStencilReference() const { return m_values.stencilReference; }
    unsigned int GetStencilMask() const { return m_values.stencilMask; }
    /// The three operations in the order SetStencilOperation takes them.
    const std::array<EnStencilTestOperation, 3>& GetStencilOperations() const { return m_values.stencilOperations; }

    // Colour, blending and alpha test.
    void SetColorWriteEnabled(bool enabled);
    bool GetColorWriteEnabled() const { return m_values.colourWrite; }
    void SetBlendColor(const CColor& colour);
    const CColor& GetBlendColor() const { return m_values.blendColour; }
    void SetSceneBlending(EnSceneBlendFactor source, EnSceneBlendFactor destination);
    /// The pair of the type (see EnSceneBlendType).
    void SetSceneBlending(EnSceneBlendType type);
    /// No hash becomes pending.
    void SetSceneBlendingOperation(EnSceneBlendOperation operation) { m_values.blendOperation = operation; }
    EnSceneBlendFactor GetSourceBlendFactor() const { return m_values.sourceBlend; }
    EnSceneBlendFactor GetDestBlendFactor() const { return m_values.destinationBlend; }
    EnSceneBlendOperation GetSceneBlendingOperation() const { return m_values.blendOperation; }
    /// The destination factor is not SBF_ZERO, or the source factor reads the destination.
    bool IsTransparent() const;
    void SetAlphaTestFunction(EnFragTestFunc function);
    EnFragTestFunc GetAlphaTestFunction() const { return m_values.alphaFunction; }
    void SetAlphaTestReferenceValue(float value) { m_values.alphaReference = value; }
    float GetAlphaTestValue() const { return m_values.alphaReference; }

    // Faces, polygons, lines and points.
    void SetFaceMode(EnFaceMode mode);
    EnFaceMode GetFaceMode() const { return m_values.faceMode; }
    void SetPolygonMode(EnPolygonMode mode);
    EnPolygonMode GetPolygonMode() const { return m_values.polygonMode; }
    void SetPolygonModeOverrideable(bool overrideable) { m_values.polygonModeOverrideable = overrideable; }
    bool GetPolygonModeOverrideable() const { return m_values.polygonModeOverrideable; }
    /// Copies 128 bytes into the set's own mask and selects it; null does nothing.
    void SetPolygonStipple(const unsigned char* bytes);
    /// Selects a pattern; the own mask is dropped unless the pattern is PFP_CUSTOM.
    void SetPolygonStippleByFillPattern(EnPolygonFillPattern pattern);
    EnPolygonFillPattern GetPolygonFillPattern() const { return m_values.fillPattern; }
    /// The mask of the fill pattern: null for solid or an unknown pattern, a built-in mask for
    /// 1 to 3, the own bytes (possibly null) for PFP_CUSTOM.
    const unsigned char* GetPolygonStipple() const;
    /// The 128-byte mask of a built-in pattern (1 to 3); null for every other pattern.
    static const unsigned char* GetBuiltInPolygonStipple(EnPolygonFillPattern pattern);
    void SetPolygonOffset(float factor, float units)
    {
        m_values.polygonOffsetFactor = factor;
        m_values.polygonOffsetUnits = units;
    }
    float GetPolygonOffsetFactor() const { return m_values.polygonOffsetFactor; }
    float GetPolygonOffsetUnits() const { return m_values.polygonOffsetUnits; }
    void SetPointSize(float size) { m_values.pointSize = size; }
    float GetPointSize() const { return m_values.pointSize; }
    void SetLineWidth(float width);
    float GetLineWidth() const { return m_values.lineWidth; }
    void SetLineStipple(int factor, int pattern);
    int GetLineStippleFactor() const { return m_values.lineStippleFactor; }
    int GetLineStipplePattern() const { return m_values.lineStipplePattern; }
    void SetLineSmoothing(bool enabled);
    bool GetLineSmoothing() const { return m_values.lineSmoothing; }

    // Lighting and material (no hash becomes pending for the material).
    void SetLightingEnabled(bool enabled);
    bool GetLightingEnabled() const { return m_values.lighting; }
    void SetLightModelTwoSided(bool twoSided);
    bool GetLightModelTwoSided() const { return m_values.lightModelTwoSided; }
    void SetAmbient(const CColor& colour) { m_values.ambient = colour; }
    /// Alpha stays.
    void SetAmbient(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    /// Also the value of the fragment-stage uniform "baseColor" when the set has one that
    /// holds a colour (four floats) or no value yet; a uniform of another type stays as it is.
    void SetDiffuse(const CColor& colour);
    void SetDiffuse(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void SetSpecular(const CColor& colour) { m_values.specular = colour; }
    void SetSpecular(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void SetEmissive(const CColor& colour) { m_values.emissive = colour; }
    /// Alpha becomes 255.
    void SetEmissive(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    /// Ambient and diffuse (with "baseColor" as SetDiffuse).
    void SetMaterial(const CColor& colour);
    void SetShininess(float shininess) { m_values.shininess = shininess; }
    void SetVertexColourTracking(int tracking) { m_values.vertexColourTracking = tracking; }
    const CColor& GetAmbient() const { return m_values.ambient; }
    const CColor& GetDiffuse() const { return m_values.diffuse; }
    const CColor& GetSpecular() const { return m_values.specular; }
    const CColor& GetEmissive() const { return m_values.emissive; }
    float GetShininess() const { return m_values.shininess; }
    int GetVertexColourTracking() const { return m_values.vertexColourTracking; }

    // Fog.
    /// The override switch always; the other values only when enabling. The render hash
    /// becomes pending.
    void SetFog(bool enable, EnFogMode mode, const CColor& colour, float density, float start, float end);
    /// Off: the set draws with the device's global fog.
    bool GetFogOverride() const { return m_values.fogOverride; }
    EnFogMode GetFogMode() const { return m_values.fogMode; }
    const CColor& GetFogColour() const { return m_values.fogColour; }
    float GetFogStart() const { return m_values.fogStart; }
    float GetFogEnd() const { return m_values.fogEnd; }
    float GetFogDensity() const { return m_values.fogDensity; }

    // Logic operation.
    void SetLogicOperationMode(EnLogicOperationMode mode);
    void SetLogicOperationCode(EnLogicOperationCode code);
    EnLogicOperationMode GetLogicOperationMode() const { return m_values.logicMode; }
    EnLogicOperationCode GetLogicOperationCode() const { return m_values.logicCode; }

    // Switches read by shaders (no hash becomes pending).
    void EnableBump(bool enable) { m_values.bump = enable; }
    bool IsBumpEnabled() const { return m_values.bump; }
    /// On: UpdateFinish applies the fragment-stage uniform "enableNormal".
    void EnableNormal(bool enable) { m_values.normal = enable; }
    bool IsNormalEnabled() const { return m_values.normal; }

    // Clip planes. Adding or removing a plane marks no hash pending.
    void SetClipPlaneEnabled(bool enabled);
    bool GetClipPlaneEnabled() const { return m_values.clipPlanesEnabled; }
    void SetClipVolumeEnabled(bool enabled) { m_values.clipVolumeEnabled = enabled; }
    bool GetClipVolumeEnabled() const { return m_values.clipVolumeEnabled; }
    void EnableClipPlaneFillFace(bool enable) { m_values.clipPlaneFillFace = enable; }
    bool IsClipPlaneFillFaceEnabled() const { return m_values.clipPlaneFillFace; }
    /// Inserts or replaces.
    void AddClipPlane(std::uint32_t index, const CVec4<double>& plane);
    /// The plane through the point with the normal, normalised (a normal shorter than
    /// 1.1920929e-07 becomes zero).
    void AddClipPlane(std::uint32_t index, const CVec3<float>& point, const CVec3<float>& normal);
    void RemoveClipPlane(std::uint32_t index) { m_clipPlanes.erase(index); }
    /// The stored plane, or a zero plane.
    const CVec4<double>& GetClipPlane(std::uint32_t index) const;
    const ClipPlaneMap& GetClipPlanes() const { return m_clipPlanes; }
    /// The device's clip-plane switch, then the set's planes, both from the set's switch.
    void SetClipPlaneToDevice(CGraphicsDevice* device) const;

    // Texture states (the texture hash becomes pending on every change).
    /// Takes ownership of a state that belongs to no other set (one without a parent is
    /// adopted); null does nothing. Throws CErrorException when the set already holds the
    /// number of texture units the engine drives (min(GPU units, 16)) or when the state
    /// belongs to another set.
    void AddTextureState(CTextureState* state);
    CTextureState* CreateTextureState();
    /// A copy of other under this set.
    CTextureState* CreateTextureState(const CTextureState& other);
    /// With the texture manager's (mipmapped) texture of the file.
    CTextureState* CreateTextureState(const std::wstring& fileName, unsigned int coordSet);
    /// Null for a null texture; filters (2, 2) for a render-target texture.
    CTextureState* CreateTextureState(CTexture* texture, unsigned short coordSet);
    /// Null (logged) for a unit beyond the list.
    CTextureState* GetTextureState(std::size_t unit);
    const CTextureState* GetTextureState(std::size_t unit) const;
    /// The first state whose texture has exactly this name, or null.
    CTextureState* GetTextureState(const std::wstring& name) const;
    /// Deletes the state; later units move down one. Throws std::out_of_range for a unit
    /// beyond the list.
    void RemoveTextureState(std::size_t unit);
    void RemoveAllTextureStates();
    const TextureStateList& GetTextureStates() const { return m_textureStates; }
    /// The unit whose texture the environment map replaces at apply; -1 for none.
    void SetEnvironmentMapIdx(int unit);
    int GetEnvironmentMapIdx() const { return m_values.environmentMapUnit; }
    /// 0 or more gives the set a plane reflection at its first apply with an auto-linker; -1
    /// for none.
    void SetReflectionEffect(int effect);
    int GetReflectionEffect() const { return m_values.reflectionEffect; }
    CReflectionPlane* GetReflectionPlane() const { return m_reflectionPlane.get(); }

    // Program and uniforms.
    /// Marks the shader hash pending, also for the program already set.
    void SetShaderProgram(CShaderProgram* program);
    CShaderProgram* GetShaderProgram() const { return m_program.get(); }
    /// Stores an internal uniform of the vertex (0) or fragment (1) stage under its name;
    /// null, auto-linked uniforms and other stages are ignored.
    void AddUniform(CShader::EnShaderType stage, CShaderUniform* uniform);
    void RemoveUniform(CShader::EnShaderType stage, const std::string& name);
    void RemoveAllUniforms();
    /// The fragment stage's for 1, the vertex stage's for any other value.
    const CShader::UniformMap& GetUniforms(CShader::EnShaderType stage) const;

    // Hashes, computed on request for the parts marked pending.
    /// A sort key of the fixed-function state; different sets may share it.
    std::uint64_t GetRenderStateHash() const;
    std::uint64_t GetTextureRenderHash() const;
    std::uint64_t GetShaderRenderHash() const;
    /// The set's address: its identity.
    std::uint64_t GetBatchHash() const { return std::uint64_t(reinterpret_cast<std::uintptr_t>(this)); }
    bool IsHashDirty(EnHashDirtyFlag flag) const { return (m_hashes.dirty & flag) != 0; }
    bool IsHashDirty() const { return m_hashes.dirty != 0; }

    /// A new set (reference count 0) equal to this one.
    CStateSet* Clone() const;
    /// Makes this set a copy of other: own copies of the texture states, clip planes and
    /// stipple bytes, the program and uniform objects shared. The reflection plane stays this
    /// set's own. Null or this set itself changes nothing.
    void Set(const CStateSet* other);
    /// Whether the two sets draw the same: every field that reaches the device or the shaders
    /// (uniforms by value), and the stored hashes and pending flags as they stand. False for
    /// null.
    bool EqualTo(const CStateSet* other) const;

    /// Sends the whole state through the device's caching setters, makes the set's program
    /// current and, when it is complete, fills its automatically linked uniforms (with a
    /// linker) and applies the set's own uniforms. With a linker, the texture state of the
    /// environment-map unit gets the linker's environment map. Throws std::out_of_range,
    /// after the fixed-function state is sent, when the environment-map unit is beyond the
    /// texture states. The linker may be null.
    void Apply(CGraphicsDevice* device, CShaderUniformAutoLinker* linker);
    /// With a program: makes it the linker's current program, then fills and applies the
    /// uniforms as Apply does.
    void UpdateShaderParameters(CShaderUniformAutoLinker* linker);
    /// For the set applied last, applied again: sends to its complete program those of its own
    /// uniforms whose value changed since the set last sent them.
    void UpdateChangedUniforms();
    /// Ends a draw's set-up: with the normal switch on, applies "enableNormal".
    void UpdateFinish(CShaderUniformAutoLinker* linker);
    /// Loads, when needed, the textures and the program.
    void Touch();

protected:
    friend class CTextureState;

    void DirtyHash(EnHashDirtyFlag flag) const { m_hashes.dirty |= flag; }
    /// Recomputes the pending hashes and clears every pending flag.
    void RecaculateHash() const;
    void UpdateUniforms(CShaderUniformAutoLinker* linker);

private:
    /// The set's plain values, copied as one. A field added here fails the size checks beside
    /// EqualTo, Apply and the render-state key until each of them has been looked at.
    struct StateValues
    {
        CColor ambient = CColor::White;
        CColor diffuse = CColor::White;
        CColor specular = CColor::Black;
        CColor emissive = CColor::Black;
        CColor blendColour = CColor::Zero;
        CColor fogColour = CColor::White;
        float shininess = 16.0f;
        float alphaReference = 0.0f;
        float fogStart = 0.0f;
        float fogEnd = 1.0f;
        float fogDensity = 0.001f;
        float pointSize = 1.0f;
        float lineWidth = 1.0f;
        float polygonOffsetFactor = 0.0f;
        float polygonOffsetUnits = 0.0f;
        int environmentMapUnit = -1;
        int reflectionEffect = -1;
        int vertexColourTracking = 0;
        int stencilReference = 0;
        int lineStipplePattern = -1;
        int lineStippleFactor = 1;
        unsigned int stencilWriteMask = 0xFF;
        unsigned int stencilMask = 0xFF;
        EnSceneBlendFactor sourceBlend = SBF_ONE;
        EnSceneBlendFactor destinationBlend = SBF_ZERO;
        EnSceneBlendOperation blendOperation = SBO_ADD;
        EnFragTestFunc depthFunction = FTF_LESS_EQUAL;
        EnFragTestFunc stencilFunction = FTF_ALWAYS_PASS;
        EnFragTestFunc alphaFunction = FTF_ALWAYS_PASS;
        EnFaceMode faceMode = FM_FRONT;
        EnFogMode fogMode = FOG_NONE;
        EnPolygonMode polygonMode = PM_FILL;
        EnPolygonFillPattern fillPattern = PFP_SOLID;
        EnLogicOperationMode logicMode = LOM_OFF;
        EnLogicOperationCode logicCode = LOC_COPY;
        std::array<EnStencilTestOperation, 3> stencilOperations{STO_KEEP, STO_KEEP, STO_KEEP};
        bool depthTest = true;
        bool depthWrite = true;
        bool stencilTest = false;
        bool colourWrite = true;
        bool lighting = true;
        bool fogOverride = false;
        bool bump = false;
        bool normal = false;
        bool lineSmoothing = false;
        bool polygonModeOverrideable = true;
        bool clipPlanesEnabled = true;
        bool lightModelTwoSided = false;
        bool clipPlaneFillFace = false;
        bool clipVolumeEnabled = true;
    };
    static_assert(std::is_trivially_copyable_v<StateValues>);
    /// The stored hashes and their pending flags (EnHashDirtyFlag bits).
    struct Hashes
    {
        std::uint8_t dirty = 0;
        std::uint64_t shader = 0;
        std::uint64_t texture = 0;
        std::uint64_t renderState = 0;
    };

    template <class T>
    void Change(T& field, const T& value, EnHashDirtyFlag flag)
    {
        field = value;
        DirtyHash(flag);
    }
    /// Every plain value alike, floats within 1e-5.
    static bool SameValues(const StateValues& a, const StateValues& b);
    std::uint64_t ComputeRenderStateHash() const;
    std::uint64_t ComputeTextureHash() const;
    std::uint64_t ComputeShaderHash() const;
    /// "baseColor" follows the diffuse colour.
    void UpdateBaseColour();
    CShader::UniformMap& Uniforms(CShader::EnShaderType stage);

    TextureStateList m_textureStates;
    ClipPlaneMap m_clipPlanes;
    CRefPtr<CShaderProgram> m_program;
    CShader::UniformMap m_vertexUniforms;
    CShader::UniformMap m_fragmentUniforms;
    std::unique_ptr<unsigned char[]> m_stippleBytes;
    mutable Hashes m_hashes;
    StateValues m_values;
    CRefPtr<CReflectionPlane> m_reflectionPlane;
    /// CShaderUniform::GetLatestRevision when the own uniforms were last sent; 0 makes the
    /// next update send them all.
    std::uint64_t m_uniformsSentAt = 0;
};

} // namespace kbe
