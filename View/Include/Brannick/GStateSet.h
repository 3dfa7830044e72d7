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
#include <vector>

namespace kbe {

class CGraphicsDevice;
class CReflectionPlane;
class CShaderUniform;
class CShaderUniformAutoLinker;
class CTexture;

// Render-state codes. The engine passes them to the device unchanged; the backend gives them
// meaning, except where a value is named here.

/// Depth, stencil and alpha-test comparisons.
enum EnFragTestFunc : std::int32_t
{
    FTF_LESS_EQUAL = 3,
    FTF_ALWAYS_PASS = 7
};
enum EnStencilTestOperation : std::int32_t
{
};
enum EnSceneBlendFactor : std::int32_t
{
};
enum EnSceneBlendOperation : std::int32_t
{
};
/// Shorthands for blend-factor pairs (see CStateSet::SetSceneBlending).
enum EnSceneBlendType : std::int32_t
{
};
enum EnFogMode : std::int32_t
{
};
enum EnLogicOperationMode : std::int32_t
{
};
enum EnLogicOperationCode : std::int32_t
{
};
enum EnPolygonMode : std::int32_t
{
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

    /// The object's bytes plus one pointer per slot of the texture-state list's capacity.
    virtual std::uint64_t GetManageredMemBytes() const;

    // Depth and stencil (the render hash becomes pending).
    void SetDepthTestEnabled(bool enabled);
    void SetDepthWriteEnabled(bool enabled);
    void SetDepthTestFunction(EnFragTestFunc function);
    bool GetDepthTestEnabled() const { return m_depthTest; }
    bool GetDepthWriteEnabled() const { return m_depthWrite; }
    EnFragTestFunc GetDepthTestFunction() const { return m_depthFunction; }
    CStateSet* SetStencilTestEnabled(bool enabled);
    CStateSet* SetStencilWriteMask(unsigned int mask);
    CStateSet* SetStencilFunction(EnFragTestFunc function, int reference, unsigned int mask);
    CStateSet* SetStencilOperation(EnStencilTestOperation first, EnStencilTestOperation second,
                                   EnStencilTestOperation third);
    bool GetStencilTestEnabled() const { return m_stencilTest; }
    unsigned int GetStencilWriteMask() const { return m_stencilWriteMask; }
    EnFragTestFunc GetStencilFunction() const { return m_stencilFunction; }
    int GetStencilReference() const { return m_stencilReference; }
    unsigned int GetStencilMask() const { return m_stencilMask; }
    /// The three operations in the order SetStencilOperation takes them.
    const std::array<EnStencilTestOperation, 3>& GetStencilOperations() const { return m_stencilOperations; }

    // Colour, blending and alpha test.
    void SetColorWriteEnabled(bool enabled);
    bool GetColorWriteEnabled() const { return m_colourWrite; }
    void SetBlendColor(const CColor& colour);
    const CColor& GetBlendColor() const { return m_blendColour; }
    void SetSceneBlending(EnSceneBlendFactor source, EnSceneBlendFactor destination);
    /// 0 gives (7, 5), 1 (9, 6), 2 (2, 2), 3 (1, 10), any other type (2, 10).
    void SetSceneBlending(EnSceneBlendType type);
    /// No hash becomes pending.
    void SetSceneBlendingOperation(EnSceneBlendOperation operation) { m_blendOperation = operation; }
    EnSceneBlendFactor GetSourceBlendFactor() const { return m_sourceBlend; }
    EnSceneBlendFactor GetDestBlendFactor() const { return m_destinationBlend; }
    EnSceneBlendOperation GetSceneBlendingOperation() const { return m_blendOperation; }
    /// The destination factor is not 10, or it is and the source factor is 0, 1, 3 or 4.
    bool IsTransparent() const;
    void SetAlphaTestFunction(EnFragTestFunc function);
    EnFragTestFunc GetAlphaTestFunction() const { return m_alphaFunction; }
    void SetAlphaTestReferenceValue(float value) { m_alphaReference = value; }
    float GetAlphaTestValue() const { return m_alphaReference; }

    // Faces, polygons, lines and points.
    void SetFaceMode(EnFaceMode mode);
    EnFaceMode GetFaceMode() const { return m_faceMode; }
    void SetPolygonMode(EnPolygonMode mode);
    EnPolygonMode GetPolygonMode() const { return m_polygonMode; }
    void SetPolygonModeOverrideable(bool overrideable) { m_polygonModeOverrideable = overrideable; }
    bool GetPolygonModeOverrideable() const { return m_polygonModeOverrideable; }
    /// Copies 128 bytes into the set's own mask and selects it; null does nothing.
    void SetPolygonStipple(const unsigned char* bytes);
    /// Selects a pattern; the own mask is dropped unless the pattern is PFP_CUSTOM.
    void SetPolygonStippleByFillPattern(EnPolygonFillPattern pattern);
    EnPolygonFillPattern GetPolygonFillPattern() const { return m_fillPattern; }
    /// The mask of the fill pattern: null for solid or an unknown pattern, a built-in mask for
    /// 1 to 3, the own bytes (possibly null) for PFP_CUSTOM.
    const unsigned char* GetPolygonStipple() const;
    /// The 128-byte mask of a built-in pattern (1 to 3); null for every other pattern.
    static const unsigned char* GetBuiltInPolygonStipple(EnPolygonFillPattern pattern);
    void SetPolygonOffset(float factor, float units)
    {
        m_polygonOffsetFactor = factor;
        m_polygonOffsetUnits = units;
    }
    float GetPolygonOffsetFactor() const { return m_polygonOffsetFactor; }
    float GetPolygonOffsetUnits() const { return m_polygonOffsetUnits; }
    void SetPointSize(float size) { m_pointSize = size; }
    float GetPointSize() const { return m_pointSize; }
    void SetLineWidth(float width);
    float GetLineWidth() const { return m_lineWidth; }
    void SetLineStipple(int factor, int pattern);
    int GetLineStippleFactor() const { return m_lineStippleFactor; }
    int GetLineStipplePattern() const { return m_lineStipplePattern; }
    void SetLineSmoothing(bool enabled);
    bool GetLineSmoothing() const { return m_lineSmoothing; }

    // Lighting and material (no hash becomes pending for the material).
    void SetLightingEnabled(bool enabled);
    bool GetLightingEnabled() const { return m_lighting; }
    void SetLightModelTwoSided(bool twoSided);
    bool GetLightModelTwoSided() const { return m_lightModelTwoSided; }
    void SetAmbient(const CColor& colour) { m_ambient = colour; }
    /// Alpha stays.
    void SetAmbient(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    /// Also the value of the fragment-stage uniform "baseColor" when the set has one that
    /// holds a colour (four floats) or no value yet; a uniform of another type stays as it is.
    void SetDiffuse(const CColor& colour);
    void SetDiffuse(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void SetSpecular(const CColor& colour) { m_specular = colour; }
    void SetSpecular(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void SetEmissive(const CColor& colour) { m_emissive = colour; }
    /// Alpha becomes 255.
    void SetEmissive(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    /// Ambient and diffuse (with "baseColor" as SetDiffuse).
    void SetMaterial(const CColor& colour);
    void SetShininess(float shininess) { m_shininess = shininess; }
    void SetVertexColourTracking(int tracking) { m_vertexColourTracking = tracking; }
    const CColor& GetAmbient() const { return m_ambient; }
    const CColor& GetDiffuse() const { return m_diffuse; }
    const CColor& GetSpecular() const { return m_specular; }
    const CColor& GetEmissive() const { return m_emissive; }
    float GetShininess() const { return m_shininess; }
    int GetVertexColourTracking() const { return m_vertexColourTracking; }

    // Fog.
    /// The override switch always; the other values only when enabling. The render hash
    /// becomes pending.
    void SetFog(bool enable, EnFogMode mode, const CColor& colour, float density, float start, float end);
    /// Off: the set draws with the device's global fog.
    bool GetFogOverride() const { return m_fogOverride; }
    EnFogMode GetFogMode() const { return m_fogMode; }
    const CColor& GetFogColour() const { return m_fogColour; }
    float GetFogStart() const { return m_fogStart; }
    float GetFogEnd() const { return m_fogEnd; }
    float GetFogDensity() const { return m_fogDensity; }

    // Logic operation.
    void SetLogicOperationMode(EnLogicOperationMode mode);
    void SetLogicOperationCode(EnLogicOperationCode code);
    EnLogicOperationMode GetLogicOperationMode() const { return m_logicMode; }
    EnLogicOperationCode GetLogicOperationCode() const { return m_logicCode; }

    // Switches read by shaders (no hash becomes pending).
    void EnableBump(bool enable) { m_bump = enable; }
    bool IsBumpEnabled() const { return m_bump; }
    /// On: UpdateFinish applies the fragment-stage uniform "enableNormal".
    void EnableNormal(bool enable) { m_normal = enable; }
    bool IsNormalEnabled() const { return m_normal; }

    // Clip planes. Adding or removing a plane marks no hash pending.
    void SetClipPlaneEnabled(bool enabled);
    bool GetClipPlaneEnabled() const { return m_clipPlanesEnabled; }
    void SetClipVolumeEnabled(bool enabled) { m_clipVolumeEnabled = enabled; }
    bool GetClipVolumeEnabled() const { return m_clipVolumeEnabled; }
    void EnableClipPlaneFillFace(bool enable) { m_clipPlaneFillFace = enable; }
    bool IsClipPlaneFillFaceEnabled() const { return m_clipPlaneFillFace; }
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
    int GetEnvironmentMapIdx() const { return m_environmentMapUnit; }
    /// 0 or more gives the set a plane reflection at its first apply with an auto-linker; -1
    /// for none.
    void SetReflectionEffect(int effect);
    int GetReflectionEffect() const { return m_reflectionEffect; }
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
    bool IsHashDirty(EnHashDirtyFlag flag) const { return (m_dirtyHashes & flag) != 0; }
    bool IsHashDirty() const { return m_dirtyHashes != 0; }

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
    /// Ends a draw's set-up: with the normal switch on, applies "enableNormal".
    void UpdateFinish(CShaderUniformAutoLinker* linker);
    /// Loads, when needed, the textures and the program.
    void Touch();

protected:
    friend class CTextureState;

    void DirtyHash(EnHashDirtyFlag flag) const { m_dirtyHashes |= flag; }
    /// Recomputes the pending hashes and clears every pending flag.
    void RecaculateHash() const;
    void UpdateUniforms(CShaderUniformAutoLinker* linker);

private:
    template <class T>
    void Change(T& field, const T& value, EnHashDirtyFlag flag)
    {
        field = value;
        DirtyHash(flag);
    }
    std::uint64_t ComputeRenderStateHash() const;
    std::uint64_t ComputeTextureHash() const;
    std::uint64_t ComputeShaderHash() const;
    /// "baseColor" follows the diffuse colour.
    void UpdateBaseColour();
    CShader::UniformMap& Uniforms(CShader::EnShaderType stage);

    TextureStateList m_textureStates;
    ClipPlaneMap m_clipPlanes;
    int m_environmentMapUnit = -1;
    int m_reflectionEffect = -1;
    CRefPtr<CShaderProgram> m_program;
    CShader::UniformMap m_vertexUniforms;
    CShader::UniformMap m_fragmentUniforms;
    mutable std::uint8_t m_dirtyHashes = 0;
    mutable std::uint64_t m_shaderHash = 0;
    mutable std::uint64_t m_textureHash = 0;
    mutable std::uint64_t m_renderStateHash = 0;
    CColor m_ambient = CColor::White;
    CColor m_diffuse = CColor::White;
    CColor m_specular = CColor::Black;
    CColor m_emissive = CColor::Black;
    float m_shininess = 16.0f;
    int m_vertexColourTracking = 0;
    CColor m_blendColour = CColor::Zero;
    EnSceneBlendFactor m_sourceBlend = EnSceneBlendFactor(2);
    EnSceneBlendFactor m_destinationBlend = EnSceneBlendFactor(10);
    EnSceneBlendOperation m_blendOperation = EnSceneBlendOperation(0);
    bool m_depthTest = true;
    bool m_depthWrite = true;
    EnFragTestFunc m_depthFunction = EnFragTestFunc(3);
    bool m_stencilTest = false;
    unsigned int m_stencilWriteMask = 0xFF;
    EnFragTestFunc m_stencilFunction = FTF_ALWAYS_PASS;
    int m_stencilReference = 0;
    unsigned int m_stencilMask = 0xFF;
    std::array<EnStencilTestOperation, 3> m_stencilOperations{};
    bool m_colourWrite = true;
    EnFragTestFunc m_alphaFunction = FTF_ALWAYS_PASS;
    float m_alphaReference = 0.0f;
    EnFaceMode m_faceMode = FM_FRONT;
    bool m_lighting = true;
    bool m_fogOverride = false;
    EnFogMode m_fogMode = EnFogMode(0);
    CColor m_fogColour = CColor::White;
    float m_fogStart = 0.0f;
    float m_fogEnd = 1.0f;
    float m_fogDensity = 0.001f;
    bool m_bump = false;
    bool m_normal = false;
    float m_pointSize = 1.0f;
    float m_lineWidth = 1.0f;
    int m_lineStipplePattern = -1;
    int m_lineStippleFactor = 1;
    bool m_lineSmoothing = false;
    EnPolygonMode m_polygonMode = EnPolygonMode(2);
    bool m_polygonModeOverrideable = true;
    EnPolygonFillPattern m_fillPattern = PFP_SOLID;
    std::unique_ptr<unsigned char[]> m_stippleBytes;
    float m_polygonOffsetFactor = 0.0f;
    float m_polygonOffsetUnits = 0.0f;
    bool m_clipPlanesEnabled = true;
    bool m_lightModelTwoSided = false;
    bool m_clipPlaneFillFace = false;
    bool m_clipVolumeEnabled = true;
    EnLogicOperationMode m_logicMode = EnLogicOperationMode(0);
    EnLogicOperationCode m_logicCode = EnLogicOperationCode(2);
    CRefPtr<CReflectionPlane> m_reflectionPlane;
};

} // namespace kbe
