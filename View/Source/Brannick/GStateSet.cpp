/*
 * Keeps the full render state of a drawable, applies it to the device, and lets equal sets be
 * recognised. Setters mark one of three hash groups as pending (render state, textures, shader),
 * and the getters of the hashes compute what is pending. The hashes are short keys that can
 * collide, so EqualTo compares the fields themselves. Apply sends the fixed states first, then
 * textures, fog and clip planes, and last the program with its uniforms. Texture states point back
 * to the one set they belong to, while programs and uniforms may be shared between sets.
 */
#include <Brannick/GStateSet.h>

#include "Brannick/GTextureUnits.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GReflectionPlane.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GShaderUniformAutoLinker.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kbe {

namespace {

using StippleMask = std::array<unsigned char, CStateSet::c_polygonStippleBytes>;

// 32 rows of 4 bytes: a grid, a diagonal hatch and dots.
constexpr StippleMask MakeBuiltInStipple(EnPolygonFillPattern pattern)
{
    // Each row repeats one byte four times, so a pattern recurs every 8 pixels across the 32. The
    // grid fills rows 7, 15, 23 and 31 and sets one bit per byte elsewhere. The hatch moves its
    // bit by one per row: 0x01 in row 0, 0x08 in row 3, 0x01 again in row 8. The dots alternate
    // 0x88 and 0x22, which shifts every second row by two pixels.
    StippleMask mask{};
    for (int row = 0; row < 32; ++row) {
        unsigned char bits = 0;
        if (pattern == PFP_GRID)
            bits = row % 8 == 7 ? 0xFF : 0x01;
        else if (pattern == PFP_DIAGONAL_HATCH)
            bits = static_cast<unsigned char>(1u << (row % 8));
        else
            bits = row % 2 == 0 ? 0x88 : 0x22;
        for (int column = 0; column < 4; ++column)
            mask[std::size_t(row * 4 + column)] = bits;
    }
    return mask;
}

constexpr StippleMask c_gridStipple = MakeBuiltInStipple(PFP_GRID);
constexpr StippleMask c_hatchStipple = MakeBuiltInStipple(PFP_DIAGONAL_HATCH);
constexpr StippleMask c_dotsStipple = MakeBuiltInStipple(PFP_DOTS);

// Gives the new set its own bytes, so a later SetPolygonStipple on one set does not change the
// other. Null stays null.
std::unique_ptr<unsigned char[]> CopyStipple(const unsigned char* bytes)
{
    if (!bytes)
        return nullptr;
    auto copy = std::make_unique<unsigned char[]>(CStateSet::c_polygonStippleBytes);
    std::memcpy(copy.get(), bytes, CStateSet::c_polygonStippleBytes);
    return copy;
}

bool SameStipple(const unsigned char* a, const unsigned char* b)
{
    // The right-hand side is reached when at least one is null, so two missing masks are equal and
    // a missing one differs from a present one.
    return a && b ? std::memcmp(a, b, CStateSet::c_polygonStippleBytes) == 0 : a == b;
}

// Within 1e-5, as materials and sizes are compared for sharing.
bool Near(float a, float b)
{
    // An absolute limit: 1.0 and 1.000005 are near, 1.0 and 1.00002 are not. Around 1000
    // neighbouring floats are already about 6e-5 apart, so there it means exact equality. A NaN is
    // near nothing, not even itself.
    return std::fabs(a - b) < 9.9999997e-06f;
}

// Type, array size and sampler type are compared before the bytes, so that blocks of different
// kinds are not compared byte by byte.
bool SameUniformValue(const CShaderUniform* a, const CShaderUniform* b)
{
    if (a == b)
        return true;
    if (!a || !b || a->GetDataType() != b->GetDataType() || a->GetArraySize() != b->GetArraySize() ||
        a->GetSamplerType() != b->GetSamplerType())
        return false;
    // A uniform without data equals only another one without data.
    if (!a->GetData() || !b->GetData())
        return a->GetData() == b->GetData();
    // Compares bits, not numbers: 0.0 and -0.0 count as different.
    return std::memcmp(a->GetData(), b->GetData(), std::size_t(a->GetDataSize())) == 0;
}

bool SameUniforms(const CShader::UniformMap& a, const CShader::UniformMap& b)
{
    // With equal sizes it is enough to find each name of a in b; b can then have no name of its
    // own.
    if (a.size() != b.size())
        return false;
    for (const auto& [name, uniform] : a) {
        const auto it = b.find(name);
        if (it == b.end() || !SameUniformValue(uniform.get(), it->second.get()))
            return false;
    }
    return true;
}

// The comparison's code in the render-state key.
std::uint64_t TestFunctionCode(EnFragTestFunc function)
{
    // Each code fits in 3 bits, which the fields at bits 24 and 27 of the key rely on. Value 2
    // becomes 4 and value 7 becomes 1; a value not listed shares the code 0.
    switch (int(function)) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 3;
    case 4:
        return 7;
    case 5:
        return 5;
    case 6:
        return 6;
    case 7:
        return 1;
    default:
        return 0;
    }
}

// djb2 over the UTF-16 code units, low 31 bits.
std::uint32_t NameHash(const std::wstring& name)
{
    // Works on UTF-16 units, so the hash is the same whether wchar_t has 16 or 32 bits. Overflow
    // wraps, as the type is unsigned. For "a" it is 5381 * 33 + 97 = 177670.
    std::uint32_t hash = 5381;
    for (const char16_t unit : GStdStringTrans::UnicodeToUtf16(name))
        hash = hash * 33 + unit;
    return hash & 0x7FFFFFFFu;
}

// Packs the sampling settings into separate bits: wraps at 0, 2 and 4, environment mode at 6 to 8,
// minification at 9 to 11, magnification at 12, anisotropy at 14 and 15, colour from 16 up. The
// code is not unique; CTextureState::EqualTo has to settle what it leaves open.
std::uint32_t ParameterCode(const CTextureState& state)
{
    std::uint32_t code = 0;
    if (state.GetWrap(CTextureState::WP_FIRST) == 2)
        code += 1;
    if (state.GetWrap(CTextureState::WP_SECOND) == 2)
        code += 4;
    if (state.GetWrap(CTextureState::WP_THIRD) == 2)
        code += 16;
    const int environment = state.GetEnvironmentMode();
    // One is added so that 0 remains for modes outside the range: mode 2 gives 3 << 6, that is
    // 0xC0.
    if (environment >= 0 && environment <= 4)
        code += std::uint32_t(environment + 1) << 6;
    switch (state.GetFilter(CTextureState::FP_MIN)) {
    case CTextureState::FM_NEAREST:
    // Nearest and linear share one code, here and for magnification below, so sets that differ in
    // this alone get the same hash.
    case CTextureState::FM_LINEAR:
        code += 0x200;
        break;
    case CTextureState::FM_NEAREST_MIPMAP_NEAREST:
        code += 0x600;
        break;
    case CTextureState::FM_NEAREST_MIPMAP_LINEAR:
        code += 0x800;
        break;
    case CTextureState::FM_LINEAR_MIPMAP_NEAREST:
        code += 0xA00;
        break;
    case CTextureState::FM_LINEAR_MIPMAP_LINEAR:
        code += 0xC00;
        break;
    default:
        break;
    }
    const CTextureState::EnFilterMode magnification = state.GetFilter(CTextureState::FP_MAG);
    if (magnification == CTextureState::FM_NEAREST || magnification == CTextureState::FM_LINEAR)
        code += 0x1000;
    const CTextureState::EnFilterMode anisotropy = state.GetFilter(CTextureState::FP_ANISOTROPY);
    if (anisotropy == CTextureState::FM_ANISOTROPIC_1)
        code += 0x4000;
    else if (anisotropy == CTextureState::FM_ANISOTROPIC_2)
        code += 0x8000;
    const CColor& colour = state.GetEnvironmentColor();
    // The sum of three bytes is at most 765 and takes 10 bits. Colours with the same sum, such as
    // (10, 20, 30) and (30, 20, 10), give the same code.
    code += std::uint32_t(colour.r + colour.g + colour.b) << 16;
    return code;
}

} // namespace

// The stored hashes are valid whenever nothing is pending, so a new set starts with the key of
// its defaults (no textures and no program hash to 0).
CStateSet::CStateSet()
{
    m_renderStateHash = ComputeRenderStateHash();
}

// Texture states are reference counted and may outlive the set. Clearing the back pointer keeps
// them from pointing to a deleted set and lets another set take them.
CStateSet::~CStateSet()
{
    for (const CRefPtr<CTextureState>& state : m_textureStates)
        state->m_parent = nullptr;
}

// Counts the slots of the list by capacity, not the texture states they refer to.
std::uint64_t CStateSet::GetManageredMemBytes() const
{
    return sizeof(CStateSet) + sizeof(TextureStateList::value_type) * m_textureStates.capacity();
}

// Setters of a single value pass it to Change with the hash group it belongs to. Setters of
// several values assign them and call DirtyHash themselves, also when nothing differs.
void CStateSet::SetDepthTestEnabled(bool enabled)
{
    Change(m_depthTest, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetDepthWriteEnabled(bool enabled)
{
    Change(m_depthWrite, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetDepthTestFunction(EnFragTestFunc function)
{
    Change(m_depthFunction, function, HDF_RENDER_STATE);
}

// The stencil setters return the set, so calls can be chained.
CStateSet* CStateSet::SetStencilTestEnabled(bool enabled)
{
    Change(m_stencilTest, enabled, HDF_RENDER_STATE);
    return this;
}

CStateSet* CStateSet::SetStencilWriteMask(unsigned int mask)
{
    Change(m_stencilWriteMask, mask, HDF_RENDER_STATE);
    return this;
}

// The render-state key has no bits for the stencil values; EqualTo compares them field by field.
CStateSet* CStateSet::SetStencilFunction(EnFragTestFunc function, int reference, unsigned int mask)
{
    m_stencilFunction = function;
    m_stencilReference = reference;
    m_stencilMask = mask;
    DirtyHash(HDF_RENDER_STATE);
    return this;
}

CStateSet* CStateSet::SetStencilOperation(EnStencilTestOperation first, EnStencilTestOperation second,
                                          EnStencilTestOperation third)
{
    m_stencilOperations = {first, second, third};
    DirtyHash(HDF_RENDER_STATE);
    return this;
}

void CStateSet::SetColorWriteEnabled(bool enabled)
{
    Change(m_colourWrite, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetBlendColor(const CColor& colour)
{
    Change(m_blendColour, colour, HDF_RENDER_STATE);
}

void CStateSet::SetSceneBlending(EnSceneBlendFactor source, EnSceneBlendFactor destination)
{
    m_sourceBlend = source;
    m_destinationBlend = destination;
    DirtyHash(HDF_RENDER_STATE);
}

// Turns a blend type into a factor pair. ComputeRenderStateHash has one code for each of these
// five pairs: type 0 gives (7, 5) and code 1, an unlisted type gives (2, 10) and code 5. A pair
// added here needs a code there too, or it shares the 0 of all unknown pairs.
void CStateSet::SetSceneBlending(EnSceneBlendType type)
{
    switch (int(type)) {
    case 0:
        SetSceneBlending(EnSceneBlendFactor(7), EnSceneBlendFactor(5));
        break;
    case 1:
        SetSceneBlending(EnSceneBlendFactor(9), EnSceneBlendFactor(6));
        break;
    case 2:
        SetSceneBlending(EnSceneBlendFactor(2), EnSceneBlendFactor(2));
        break;
    case 3:
        SetSceneBlending(EnSceneBlendFactor(1), EnSceneBlendFactor(10));
        break;
    default:
        SetSceneBlending(EnSceneBlendFactor(2), EnSceneBlendFactor(10));
        break;
    }
}

// Decided by the factors alone; colours and textures are not looked at. The pair (7, 5) is
// transparent through its destination, (1, 10) through its source, and (2, 10) is opaque.
bool CStateSet::IsTransparent() const
{
    if (m_destinationBlend != 10)
        return true;
    return m_sourceBlend == 0 || m_sourceBlend == 1 || m_sourceBlend == 3 || m_sourceBlend == 4;
}

void CStateSet::SetAlphaTestFunction(EnFragTestFunc function)
{
    Change(m_alphaFunction, function, HDF_RENDER_STATE);
}

void CStateSet::SetFaceMode(EnFaceMode mode)
{
    Change(m_faceMode, mode, HDF_RENDER_STATE);
}

void CStateSet::SetPolygonMode(EnPolygonMode mode)
{
    Change(m_polygonMode, mode, HDF_RENDER_STATE);
}

void CStateSet::SetPolygonStipple(const unsigned char* bytes)
{
    // Null is ignored and does not clear the mask; SetPolygonStippleByFillPattern with a built-in
    // pattern does that.
    if (!bytes)
        return;
    m_fillPattern = PFP_CUSTOM;
    if (!m_stippleBytes)
        m_stippleBytes = std::make_unique<unsigned char[]>(c_polygonStippleBytes);
    // Copied, so the caller keeps its buffer, which must hold c_polygonStippleBytes bytes. The
    // hash is marked even if the pattern was custom before, as the bytes may be new.
    std::memcpy(m_stippleBytes.get(), bytes, c_polygonStippleBytes);
    DirtyHash(HDF_RENDER_STATE);
}

void CStateSet::SetPolygonStippleByFillPattern(EnPolygonFillPattern pattern)
{
    if (pattern == m_fillPattern)
        return;
    m_fillPattern = pattern;
    // A built-in pattern has its own table, so the custom bytes are freed. Choosing PFP_CUSTOM
    // here brings no bytes, and GetPolygonStipple returns null until SetPolygonStipple supplies
    // them.
    if (pattern != PFP_CUSTOM)
        m_stippleBytes.reset();
    DirtyHash(HDF_RENDER_STATE);
}

// Points into this set's bytes or into a constant table; a pointer to custom bytes ends when the
// pattern is changed or the set is destroyed. A solid fill has no mask and gives null.
const unsigned char* CStateSet::GetPolygonStipple() const
{
    return m_fillPattern == PFP_CUSTOM ? m_stippleBytes.get() : GetBuiltInPolygonStipple(m_fillPattern);
}

const unsigned char* CStateSet::GetBuiltInPolygonStipple(EnPolygonFillPattern pattern)
{
    switch (pattern) {
    case PFP_GRID:
        return c_gridStipple.data();
    case PFP_DIAGONAL_HATCH:
        return c_hatchStipple.data();
    case PFP_DOTS:
        return c_dotsStipple.data();
    default:
        return nullptr;
    }
}

void CStateSet::SetLineWidth(float width)
{
    Change(m_lineWidth, width, HDF_RENDER_STATE);
}

void CStateSet::SetLineStipple(int factor, int pattern)
{
    m_lineStippleFactor = factor;
    m_lineStipplePattern = pattern;
    DirtyHash(HDF_RENDER_STATE);
}

void CStateSet::SetLineSmoothing(bool enabled)
{
    Change(m_lineSmoothing, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetLightingEnabled(bool enabled)
{
    Change(m_lighting, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetLightModelTwoSided(bool twoSided)
{
    Change(m_lightModelTwoSided, twoSided, HDF_RENDER_STATE);
}

// Keeps the present alpha. The material colours are in none of the three hashes, so their setters
// mark nothing; EqualTo compares the colours directly.
void CStateSet::SetAmbient(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    m_ambient = CColor(r, g, b, m_ambient.a);
}

// All changes of the diffuse colour made by setters come through here, so that a shader reading
// baseColor sees the same colour as the fixed pipeline.
void CStateSet::SetDiffuse(const CColor& colour)
{
    m_diffuse = colour;
    UpdateBaseColour();
}

void CStateSet::SetDiffuse(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    SetDiffuse(CColor(r, g, b, a));
}

void CStateSet::SetSpecular(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    m_specular = CColor(r, g, b, a);
}

void CStateSet::SetEmissive(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    m_emissive = CColor(r, g, b, 255);
}

// Ambient takes the colour with its alpha and diffuse goes through SetDiffuse, so the uniform
// follows. Specular and emissive stay as they are.
void CStateSet::SetMaterial(const CColor& colour)
{
    m_ambient = colour;
    SetDiffuse(colour);
}

// Updates a uniform that was added before; it does not create one. Without an entry named
// baseColor in the fragment map, the colour reaches the device through SetSurfaceParams alone.
void CStateSet::UpdateBaseColour()
{
    const auto it = m_fragmentUniforms.find("baseColor");
    if (it == m_fragmentUniforms.end() || !it->second)
        return;
    CShaderUniform& uniform = *it->second;
    // A value of another type has a block of another size: writing four floats into it would
    // run past it, and the shader would not read them as a colour anyway.
    if (!uniform.GetData())
        uniform.SetDataType(CShaderParameter::DT_FLOAT_VEC4);
    else if (uniform.GetDataType() != CShaderParameter::DT_FLOAT_VEC4)
        return;
    uniform.SetData(m_diffuse);
}

// With enable false the other arguments are ignored and the stored fog values stay. Apply then
// uses the global fog.
void CStateSet::SetFog(bool enable, EnFogMode mode, const CColor& colour, float density, float start, float end)
{
    m_fogOverride = enable;
    if (enable) {
        m_fogMode = mode;
        m_fogColour = colour;
        m_fogDensity = density;
        m_fogStart = start;
        m_fogEnd = end;
    }
    DirtyHash(HDF_RENDER_STATE);
}

void CStateSet::SetLogicOperationMode(EnLogicOperationMode mode)
{
    Change(m_logicMode, mode, HDF_RENDER_STATE);
}

void CStateSet::SetLogicOperationCode(EnLogicOperationCode code)
{
    Change(m_logicCode, code, HDF_RENDER_STATE);
}

void CStateSet::SetClipPlaneEnabled(bool enabled)
{
    Change(m_clipPlanesEnabled, enabled, HDF_RENDER_STATE);
}

// Replaces a plane that has the same index. No hash is marked, because the key holds just the
// enable flag; EqualTo compares the planes.
void CStateSet::AddClipPlane(std::uint32_t index, const CVec4<double>& plane)
{
    m_clipPlanes[index] = plane;
}

// Builds the plane as unit normal and negative distance, so that a point on it gives 0. For the
// point (0, 0, 5) and the normal (0, 0, 2) the result is (0, 0, 1, -5): z = 5 gives 0 and z = 7
// gives 2, on the side the normal points to.
CVec4<double> MakeClipPlane(const CVec3<float>& point, const CVec3<float>& normal)
{
    const CVec3<float> unit = normal.Normalized();
    return {unit.x, unit.y, unit.z, -unit.Dot(point)};
}

void CStateSet::AddClipPlane(std::uint32_t index, const CVec3<float>& point, const CVec3<float>& normal)
{
    AddClipPlane(index, MakeClipPlane(point, normal));
}

const CVec4<double>& CStateSet::GetClipPlane(std::uint32_t index) const
{
    // One constant object serves all absent indices, so the method can return a reference without
    // adding an entry to the map.
    static const CVec4<double> zero;
    const auto it = m_clipPlanes.find(index);
    return it == m_clipPlanes.end() ? zero : it->second;
}

void CStateSet::SetClipPlaneToDevice(CGraphicsDevice* device) const
{
    device->SetClipPlaneEnable(m_clipPlanesEnabled);
    device->SetLocalClipPlane(m_clipPlanes, m_clipPlanesEnabled);
}

// Appends the state at the next free unit, so the order of the calls decides the units. The list
// holds a reference to it.
void CStateSet::AddTextureState(CTextureState* state)
{
    if (!state)
        return;
    // Both checks come before any change, so a throw leaves the set and the state as they were.
    if (m_textureStates.size() >= GetUsableTextureUnits())
        KBE_THROW(L"You can't add more TextureState, because this StateSet alreadly has KBE max texture units! ");
    // A state has one parent at a time. This set itself is accepted, since the CreateTextureState
    // overloads build the state with it as parent.
    if (state->m_parent && state->m_parent != this)
        KBE_THROW(L"TextureState already attached to another stateset\n");
    state->m_parent = this;
    m_textureStates.emplace_back(state);
    DirtyHash(HDF_TEXTURE);
}

CTextureState* CStateSet::CreateTextureState()
{
    // The local reference frees the new state if AddTextureState throws. After success the list
    // holds it too, so the raw pointer returned stays valid until the state is removed.
    const CRefPtr<CTextureState> state = new CTextureState(this);
    AddTextureState(state);
    return state.get();
}

CTextureState* CStateSet::CreateTextureState(const CTextureState& other)
{
    const CRefPtr<CTextureState> state = new CTextureState(this, other);
    AddTextureState(state);
    return state.get();
}

CTextureState* CStateSet::CreateTextureState(const std::wstring& fileName, unsigned int coordSet)
{
    const CRefPtr<CTextureState> state = new CTextureState(this, fileName, coordSet);
    AddTextureState(state);
    return state.get();
}

CTextureState* CStateSet::CreateTextureState(CTexture* texture, unsigned short coordSet)
{
    // No texture means no state: nothing is added and the caller gets null.
    if (!texture)
        return nullptr;
    const CRefPtr<CTextureState> state = new CTextureState(this);
    state->SetTexture(texture);
    // Textures drawn into get plain linear filters, which read no mipmap levels.
    if (texture->GetUsage() & TU_RENDERTARGET)
        state->SetFilter(CTextureState::FM_LINEAR, CTextureState::FM_LINEAR);
    state->SetTextureCoordSet(coordSet);
    AddTextureState(state);
    return state.get();
}

CTextureState* CStateSet::GetTextureState(std::size_t unit)
{
    // Shares the bounds check and the log entry of the const version. Casting const away is
    // allowed here, as this set is not const.
    return const_cast<CTextureState*>(static_cast<const CStateSet*>(this)->GetTextureState(unit));
}

const CTextureState* CStateSet::GetTextureState(std::size_t unit) const
{
    // A unit out of range is logged and gives null, while RemoveTextureState throws for it.
    if (unit >= m_textureStates.size()) {
        CSingleton<CLogManager>::GetInstance().Log(std::wstring(L"Fail to get texture state: Index out of bounds"), 3);
        return nullptr;
    }
    return m_textureStates[unit].get();
}

// Returns the first match in unit order. A missing name gives null without a log entry.
CTextureState* CStateSet::GetTextureState(const std::wstring& name) const
{
    for (const CRefPtr<CTextureState>& state : m_textureStates)
        if (state->GetTextureName() == name)
            return state.get();
    return nullptr;
}

void CStateSet::RemoveTextureState(std::size_t unit)
{
    if (unit >= m_textureStates.size())
        throw std::out_of_range("CStateSet::RemoveTextureState: no texture state at that unit");
    // Cleared before the erase, which may drop the last reference. The states behind it then move
    // down one unit: after removing unit 0 of three, the former units 1 and 2 are 0 and 1.
    m_textureStates[unit]->m_parent = nullptr;
    m_textureStates.erase(m_textureStates.begin() + std::ptrdiff_t(unit));
    DirtyHash(HDF_TEXTURE);
}

void CStateSet::RemoveAllTextureStates()
{
    // The parents are cleared first, because states held elsewhere live on after the list is
    // emptied.
    for (const CRefPtr<CTextureState>& state : m_textureStates)
        state->m_parent = nullptr;
    m_textureStates.clear();
    DirtyHash(HDF_TEXTURE);
}

void CStateSet::SetEnvironmentMapIdx(int unit)
{
    Change(m_environmentMapUnit, unit, HDF_TEXTURE);
}

void CStateSet::SetReflectionEffect(int effect)
{
    Change(m_reflectionEffect, effect, HDF_TEXTURE);
}

// Accepts null, which takes the program away and makes the shader hash 0.
void CStateSet::SetShaderProgram(CShaderProgram* program)
{
    m_program = program;
    DirtyHash(HDF_SHADER);
}

// Any stage other than fragment means the vertex map; AddUniform filters the stages before it
// calls this.
CShader::UniformMap& CStateSet::Uniforms(CShader::EnShaderType stage)
{
    return stage == CShader::ST_FRAGMENT ? m_fragmentUniforms : m_vertexUniforms;
}

void CStateSet::AddUniform(CShader::EnShaderType stage, CShaderUniform* uniform)
{
    // Uniforms with an automatic source are refused, since the linker supplies those values in
    // UpdateUniforms.
    if (!uniform || uniform->GetAutoLinkSourceType() != CShaderUniform::ALST_NO_AUTO_LINK ||
        (stage != CShader::ST_VERTEX && stage != CShader::ST_FRAGMENT))
        return;
    // The name is the key, so a second uniform of the same name replaces the first.
    Uniforms(stage).insert_or_assign(uniform->GetName(), CRefPtr<CShaderUniform>(uniform));
}

void CStateSet::RemoveUniform(CShader::EnShaderType stage, const std::string& name)
{
    Uniforms(stage).erase(name);
}

void CStateSet::RemoveAllUniforms()
{
    m_vertexUniforms.clear();
    m_fragmentUniforms.clear();
}

const CShader::UniformMap& CStateSet::GetUniforms(CShader::EnShaderType stage) const
{
    return stage == CShader::ST_FRAGMENT ? m_fragmentUniforms : m_vertexUniforms;
}

// The hash getters compute on demand: a series of setter calls costs one computation at the next
// read.
std::uint64_t CStateSet::GetRenderStateHash() const
{
    RecaculateHash();
    return m_renderStateHash;
}

std::uint64_t CStateSet::GetTextureRenderHash() const
{
    RecaculateHash();
    return m_textureHash;
}

std::uint64_t CStateSet::GetShaderRenderHash() const
{
    RecaculateHash();
    return m_shaderHash;
}

// Const, but it writes the cached hashes and the pending marks. Groups that are not pending keep
// their value, so a changed field without its mark would leave an old hash in use.
void CStateSet::RecaculateHash() const
{
    if (IsHashDirty(HDF_RENDER_STATE))
        m_renderStateHash = ComputeRenderStateHash();
    if (IsHashDirty(HDF_TEXTURE))
        m_textureHash = ComputeTextureHash();
    if (IsHashDirty(HDF_SHADER))
        m_shaderHash = ComputeShaderHash();
    // Cleared last, after all three groups have been looked at.
    m_dirtyHashes = 0;
}

// Packs the main states into bit fields. Some states of the group, such as line width, blend
// colour and stencil, have no bits, so equal keys do not prove equal sets.
std::uint64_t CStateSet::ComputeRenderStateHash() const
{
    std::uint64_t key = 0;
    // Sets bit 31 and all bits above it, as a negative 32-bit number widened to 64 bits would
    // have. Every set with the depth test therefore has a larger key than any set without it.
    if (m_depthTest)
        key |= 0xFFFFFFFF80000000ull;
    if (m_depthWrite)
        key |= 1ull << 30;
    // Bits 27 to 29 for depth, 24 to 26 for alpha: a depth function of 2 has code 4 and adds
    // 0x20000000.
    key |= TestFunctionCode(m_depthFunction) << 27;
    key |= TestFunctionCode(m_alphaFunction) << 24;
    const auto blend = [this](int source, int destination) {
        return m_sourceBlend == source && m_destinationBlend == destination;
    };
    // Bits 21 to 23 take the codes 1 to 5. Other pairs add nothing and share one key; EqualTo
    // tells them apart by the factors.
    if (blend(7, 5))
        key |= 1ull << 21;
    else if (blend(9, 6))
        key |= 2ull << 21;
    else if (blend(2, 2))
        key |= 3ull << 21;
    else if (blend(1, 10))
        key |= 4ull << 21;
    else if (blend(2, 10))
        key |= 5ull << 21;
    if (m_polygonModeOverrideable)
        key |= 1ull << 20;
    if (m_colourWrite)
        key |= 1ull << 18;
    // The face mode uses bits 16 and 17; a mode not listed leaves both at 0.
    if (m_faceMode == FM_FRONT)
        key |= 2ull << 16;
    else if (m_faceMode == FM_BACK)
        key |= 3ull << 16;
    else if (m_faceMode == FM_FRONT_AND_BACK)
        key |= 1ull << 16;
    if (m_lighting)
        key |= 1ull << 15;
    // One is added so that modes 0 to 2 become 1 to 3 in bits 13 and 14, and 0 is left for a value
    // out of range.
    if (m_polygonMode >= 0 && m_polygonMode <= 2)
        key |= std::uint64_t(m_polygonMode + 1) << 13;
    if (m_fogOverride)
        key |= 1ull << 12;
    if (m_lightModelTwoSided)
        key |= 1ull << 10;
    if (m_clipPlanesEnabled)
        key |= 1ull << 9;
    if (m_fillPattern >= PFP_SOLID && m_fillPattern <= PFP_DOTS)
        key |= std::uint64_t(m_fillPattern + 1) << 7;
    if (m_logicMode == 0)
        key |= 0x20;
    else if (m_logicMode == 1)
        key |= 0x40;
    else if (m_logicMode == 2)
        key |= 0xC0;
    if (m_lineSmoothing)
        key |= 1ull << 4;
    return key;
}

// Depends on the order of the units as well as on their content. Texture names enter through their
// hashes, so different textures can end in the same value.
std::uint64_t CStateSet::ComputeTextureHash() const
{
    const std::size_t n = m_textureStates.size();
    if (n == 0)
        return 0;
    const auto code = [this](std::size_t i) { return std::uint64_t(ParameterCode(*m_textureStates[i])); };
    const auto name = [this](std::size_t i) { return std::uint64_t(NameHash(m_textureStates[i]->GetTextureName())); };
    // A single state keeps code and name apart, the code in the upper 32 bits and the name in the
    // lower.
    if (n == 1)
        return (code(0) << 32) | name(0);
    // Each sum stays below 2 to the power of 32, as a name has 31 bits and a code at most 26. The
    // lower half therefore does not carry into the upper one.
    if (n == 2)
        return ((code(0) + name(0)) << 32) + code(1) + name(1);
    // Three or more states share the 64 bits equally: three get 21 bits each, with unit 0 shifted
    // by 42, unit 1 by 21 and unit 2 by 0. The higher bits of each sum are cut off. One state must
    // not get here, since a shift by 64 is undefined in C++.
    const std::size_t bits = 64 / n;
    const std::uint64_t mask = (1ull << bits) - 1;
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < n; ++i)
        hash += ((code(i) + name(i)) & mask) << ((n - 1 - i) * bits);
    return hash;
}

// Hashes the name alone, so two programs of one name look alike here; EqualTo compares the
// pointers. The program is touched when the hash is computed, not on each read.
std::uint64_t CStateSet::ComputeShaderHash() const
{
    if (!m_program)
        return 0;
    m_program->Touch();
    return NameHash(m_program->GetName());
}

// The new set is returned with no reference held on it here, so the caller has to take it over.
CStateSet* CStateSet::Clone() const
{
    auto* copy = new CStateSet;
    copy->Set(this);
    return copy;
}

// Makes this set a copy of the other. A new field of the class must be added here and in EqualTo,
// or copies lose it and different sets count as equal.
void CStateSet::Set(const CStateSet* other)
{
    // Copying a set to itself must stop here, as the next step would empty the texture list it
    // reads from.
    if (!other || other == this)
        return;
    RemoveAllTextureStates();
    // Each texture state belongs to one set, so new ones are made from the other's instead of
    // being shared.
    for (const CRefPtr<CTextureState>& state : other->m_textureStates)
        CreateTextureState(*state);
    m_clipPlanes = other->m_clipPlanes;
    m_program = other->m_program;
    // The maps are copied but the uniform objects are shared, so a value changed in a uniform
    // shows in both sets.
    m_vertexUniforms = other->m_vertexUniforms;
    m_fragmentUniforms = other->m_fragmentUniforms;

    m_ambient = other->m_ambient;
    m_diffuse = other->m_diffuse;
    m_specular = other->m_specular;
    m_emissive = other->m_emissive;
    m_shininess = other->m_shininess;
    m_vertexColourTracking = other->m_vertexColourTracking;
    m_blendColour = other->m_blendColour;
    m_sourceBlend = other->m_sourceBlend;
    m_destinationBlend = other->m_destinationBlend;
    m_blendOperation = other->m_blendOperation;
    m_depthTest = other->m_depthTest;
    m_depthWrite = other->m_depthWrite;
    m_depthFunction = other->m_depthFunction;
    m_stencilTest = other->m_stencilTest;
    m_stencilWriteMask = other->m_stencilWriteMask;
    m_stencilFunction = other->m_stencilFunction;
    m_stencilReference = other->m_stencilReference;
    m_stencilMask = other->m_stencilMask;
    m_stencilOperations = other->m_stencilOperations;
    m_colourWrite = other->m_colourWrite;
    m_alphaFunction = other->m_alphaFunction;
    m_alphaReference = other->m_alphaReference;
    m_faceMode = other->m_faceMode;
    m_lighting = other->m_lighting;
    m_fogOverride = other->m_fogOverride;
    m_fogMode = other->m_fogMode;
    m_fogColour = other->m_fogColour;
    m_fogStart = other->m_fogStart;
    m_fogEnd = other->m_fogEnd;
    m_fogDensity = other->m_fogDensity;
    m_bump = other->m_bump;
    m_normal = other->m_normal;
    m_pointSize = other->m_pointSize;
    m_lineWidth = other->m_lineWidth;
    m_lineStipplePattern = other->m_lineStipplePattern;
    m_lineStippleFactor = other->m_lineStippleFactor;
    m_lineSmoothing = other->m_lineSmoothing;
    m_polygonMode = other->m_polygonMode;
    m_polygonModeOverrideable = other->m_polygonModeOverrideable;
    m_fillPattern = other->m_fillPattern;
    // The mask is owned by one set and has to be copied byte by byte.
    m_stippleBytes = CopyStipple(other->m_stippleBytes.get());
    m_polygonOffsetFactor = other->m_polygonOffsetFactor;
    m_polygonOffsetUnits = other->m_polygonOffsetUnits;
    m_clipPlanesEnabled = other->m_clipPlanesEnabled;
    m_lightModelTwoSided = other->m_lightModelTwoSided;
    m_logicMode = other->m_logicMode;
    m_logicCode = other->m_logicCode;
    // The hashes are taken over with their pending marks, which is right because the contents are
    // now the same. This must come after the texture states are rebuilt, since that marks the
    // texture hash as pending.
    m_shaderHash = other->m_shaderHash;
    m_textureHash = other->m_textureHash;
    m_renderStateHash = other->m_renderStateHash;
    m_dirtyHashes = other->m_dirtyHashes;
    m_environmentMapUnit = other->m_environmentMapUnit;
    m_reflectionEffect = other->m_reflectionEffect;
    m_clipPlaneFillFace = other->m_clipPlaneFillFace;
    m_clipVolumeEnabled = other->m_clipVolumeEnabled;
}

// Tells whether two sets can share one object. Pending hashes are not computed here, and sets with
// different pending marks count as unequal, so reading a hash of both sets beforehand gives the
// full comparison.
bool CStateSet::EqualTo(const CStateSet* other) const
{
    if (!other)
        return false;
    if (m_textureStates.size() != other->m_textureStates.size())
        return false;
    // Compared unit by unit, so the same textures in another order are not equal.
    for (std::size_t i = 0; i < m_textureStates.size(); ++i)
        if (!m_textureStates[i]->EqualTo(other->m_textureStates[i].get()))
            return false;
    // The cheap comparisons first: most candidates of a sharing scan fail on one of them.
    if (m_environmentMapUnit != other->m_environmentMapUnit || m_reflectionEffect != other->m_reflectionEffect ||
        m_program != other->m_program || m_dirtyHashes != other->m_dirtyHashes || m_shaderHash != other->m_shaderHash ||
        m_textureHash != other->m_textureHash || m_renderStateHash != other->m_renderStateHash)
        return false;
    // Colours must match exactly, the shininess within the tolerance of Near.
    if (m_diffuse != other->m_diffuse || m_ambient != other->m_ambient || m_specular != other->m_specular ||
        m_emissive != other->m_emissive || !Near(m_shininess, other->m_shininess) ||
        m_vertexColourTracking != other->m_vertexColourTracking)
        return false;
    if (m_sourceBlend != other->m_sourceBlend || m_destinationBlend != other->m_destinationBlend ||
        m_blendOperation != other->m_blendOperation || m_blendColour != other->m_blendColour)
        return false;
    if (m_depthTest != other->m_depthTest || m_depthWrite != other->m_depthWrite ||
        m_colourWrite != other->m_colourWrite || m_depthFunction != other->m_depthFunction ||
        m_alphaFunction != other->m_alphaFunction || !Near(m_alphaReference, other->m_alphaReference))
        return false;
    if (m_stencilTest != other->m_stencilTest || m_stencilWriteMask != other->m_stencilWriteMask ||
        m_stencilFunction != other->m_stencilFunction || m_stencilReference != other->m_stencilReference ||
        m_stencilMask != other->m_stencilMask || m_stencilOperations != other->m_stencilOperations)
        return false;
    if (m_faceMode != other->m_faceMode || m_lighting != other->m_lighting || m_fogOverride != other->m_fogOverride ||
        m_fogMode != other->m_fogMode || m_fogColour != other->m_fogColour || !Near(m_fogStart, other->m_fogStart) ||
        !Near(m_fogEnd, other->m_fogEnd) || !Near(m_fogDensity, other->m_fogDensity))
        return false;
    if (!Near(m_pointSize, other->m_pointSize) || !Near(m_lineWidth, other->m_lineWidth) ||
        m_lineStipplePattern != other->m_lineStipplePattern || m_lineStippleFactor != other->m_lineStippleFactor ||
        m_lineSmoothing != other->m_lineSmoothing)
        return false;
    // The mask bytes matter only for custom patterns; otherwise both are normally null and
    // SameStipple accepts them.
    if (m_polygonMode != other->m_polygonMode || m_polygonModeOverrideable != other->m_polygonModeOverrideable ||
        m_fillPattern != other->m_fillPattern || !SameStipple(m_stippleBytes.get(), other->m_stippleBytes.get()) ||
        !Near(m_polygonOffsetFactor, other->m_polygonOffsetFactor) ||
        !Near(m_polygonOffsetUnits, other->m_polygonOffsetUnits))
        return false;
    if (m_clipPlanesEnabled != other->m_clipPlanesEnabled || m_clipPlaneFillFace != other->m_clipPlaneFillFace ||
        m_clipVolumeEnabled != other->m_clipVolumeEnabled || m_lightModelTwoSided != other->m_lightModelTwoSided ||
        m_logicMode != other->m_logicMode || m_logicCode != other->m_logicCode)
        return false;
    // The maps come last, as walking through them and their uniform data costs the most.
    return m_bump == other->m_bump && m_normal == other->m_normal && m_clipPlanes == other->m_clipPlanes &&
        SameUniforms(m_vertexUniforms, other->m_vertexUniforms) &&
        SameUniforms(m_fragmentUniforms, other->m_fragmentUniforms);
}

// Sends the whole state to the device without comparing it with the set applied before. The linker
// may be null; the set's own uniforms are still sent then.
void CStateSet::Apply(CGraphicsDevice* device, CShaderUniformAutoLinker* linker)
{
    device->SetDepthBuffer(m_depthTest, m_depthWrite, m_depthFunction);
    device->SetStencilTestEnabled(m_stencilTest);
    device->SetStencilWriteMask(m_stencilWriteMask);
    device->SetStencilFunction(m_stencilFunction, m_stencilReference, m_stencilMask);
    device->SetStencilOperation(m_stencilOperations[0], m_stencilOperations[1], m_stencilOperations[2]);
    device->SetColourBufferWriteEnabled(m_colourWrite);
    device->SetAlphaTestSettings(m_alphaFunction, m_alphaReference);
    device->SetBlendColor(m_blendColour);
    device->SetSceneBlending(m_sourceBlend, m_destinationBlend, m_blendOperation);
    device->SetFaceMode(m_faceMode);
    device->SetPolygonMode(m_polygonMode);
    device->SetPointSize(m_pointSize);
    device->SetLineWidth(m_lineWidth);
    device->SetLineMode(m_lineStipplePattern, m_lineStippleFactor);
    device->SetLineSmoothing(m_lineSmoothing);
    device->SetPolygonOffset(m_polygonOffsetFactor, m_polygonOffsetUnits);
    device->SetLightingEnabled(m_lighting);
    // The two-sided model matters only with lighting on.
    if (m_lighting)
        device->SetLightModel(m_lightModelTwoSided);
    device->SetSurfaceParams(m_ambient, m_diffuse, m_specular, m_emissive, m_shininess, m_vertexColourTracking);

    // A negative index means no environment map. Otherwise it must name an existing unit: with two
    // texture states, index 2 throws.
    if (m_environmentMapUnit >= 0) {
        if (std::size_t(m_environmentMapUnit) >= m_textureStates.size())
            throw std::out_of_range("CStateSet::Apply: the environment-map unit has no texture state");
        CTextureState* environment = m_textureStates[std::size_t(m_environmentMapUnit)].get();
        // Done before the loop below, so that the environment texture is the one bound at its
        // unit.
        if (environment && linker)
            environment->SetTexture(linker->GetEnvironmentMap());
    }

    for (std::size_t unit = 0; unit < m_textureStates.size(); ++unit)
        device->ApplyTextureState(unit, m_textureStates[unit].get());
    // Switches off the units from the list's size upward, so that textures of a set with more
    // units do not stay bound. With two states this starts at unit 2.
    device->DisableTextureFrom(m_textureStates.size());

    // Without its own fog the set goes back to the scene's, which a set applied before it may have
    // replaced.
    if (m_fogOverride)
        device->SetFog(m_fogMode, m_fogColour, m_fogDensity, m_fogStart, m_fogEnd);
    else
        device->SetGlobalFogEnable();

    // Mesa's user clip planes do not work together with programs.
    const CResourceContext* context = CResourceContext::GetInstance();
    // Without a context or capabilities the clip planes are applied as usual.
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    if (capabilities && capabilities->IsGLVersionMesa() && m_program)
        device->SetClipPlaneEnable(false);
    else
        SetClipPlaneToDevice(device);

    device->SetLogicOperation(m_logicMode, m_logicCode);
    device->SetPolygonStipple(m_fillPattern, GetPolygonStipple());
    // The program is bound before its uniforms are sent. Null is passed on too, so that the former
    // program does not stay in use.
    device->SetShaderProgram(m_program.get());

    UpdateShaderParameters(linker);
}

void CStateSet::UpdateUniforms(CShaderUniformAutoLinker* linker)
{
    // A program that is not complete cannot take uniforms, so nothing is sent.
    if (!m_program || !m_program->IsCompleted())
        return;
    // The automatic values go first, so a uniform of this set with the same name has the last
    // word.
    if (linker)
        linker->UpdateAndSetUniforms();
    for (const auto& [name, uniform] : m_vertexUniforms)
        m_program->ApplyUniformData(uniform.get(), CShader::ST_VERTEX);
    for (const auto& [name, uniform] : m_fragmentUniforms)
        m_program->ApplyUniformData(uniform.get(), CShader::ST_FRAGMENT);
}

void CStateSet::UpdateShaderParameters(CShaderUniformAutoLinker* linker)
{
    if (!m_program)
        return;
    // The linker must know the program before UpdateUniforms lets it set values.
    if (linker)
        linker->SetCurrentShaderProgram(m_program.get());
    UpdateUniforms(linker);
}

// Sends the fragment uniform enableNormal once more, for sets with m_normal and a program. Without
// such a uniform it does nothing.
void CStateSet::UpdateFinish(CShaderUniformAutoLinker* /*linker*/)
{
    if (!m_normal || !m_program)
        return;
    const auto it = m_fragmentUniforms.find("enableNormal");
    if (it != m_fragmentUniforms.end() && it->second)
        m_program->ApplyUniformData(it->second.get(), CShader::ST_FRAGMENT);
}

// Passes the touch on to the textures and the program in use; a texture state may be without a
// texture.
void CStateSet::Touch()
{
    for (const CRefPtr<CTextureState>& state : m_textureStates)
        if (CTexture* texture = state->GetTexture())
            texture->Touch();
    if (m_program)
        m_program->Touch();
}

} // namespace kbe
