/*
 * Holds the render state, textures, clip planes, shader program and uniforms to draw with, hashes
 * them for sorting and sharing, and sends them to a graphics device. Setters whose value concerns
 * a hash mark it pending, and the hash getters recompute what is pending. Apply sends the whole
 * set and ends with the uniforms; UpdateChangedUniforms later resends just those revised since.
 * Set and EqualTo copy and compare whole sets, stored hashes included. Each attached texture state
 * points back to its set, and that link must be cleared when the two part.
 */
#include <Brannick/GStateSet.h>

#include "Core/GSceneFrameHold.h"
#include "Core/GTextureUnits.h"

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
    // One byte is chosen per row and repeated across the four columns, so patterns repeat every 8
    // pixels. In the grid, rows 7, 15, 23 and 31 are solid lines and the others set one bit per
    // byte, which forms the vertical lines. In the hatch, row 3 gives 1 << 3 = 0x08, one step
    // along from row 2. The dots alternate 0x88 and 0x22, shifted by two pixels.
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

// Computed at compile time and kept for the life of the program, so GetBuiltInPolygonStipple can
// hand out pointers into these masks.
constexpr StippleMask c_gridStipple = MakeBuiltInStipple(PFP_GRID);
constexpr StippleMask c_hatchStipple = MakeBuiltInStipple(PFP_DIAGONAL_HATCH);
constexpr StippleMask c_dotsStipple = MakeBuiltInStipple(PFP_DOTS);

std::unique_ptr<unsigned char[]> CopyStipple(const unsigned char* bytes)
{
    // Each set owns its custom bytes, so a copied set needs its own block; a set without any stays
    // without.
    if (!bytes)
        return nullptr;
    auto copy = std::make_unique<unsigned char[]>(CStateSet::c_polygonStippleBytes);
    std::memcpy(copy.get(), bytes, CStateSet::c_polygonStippleBytes);
    return copy;
}

bool SameStipple(const unsigned char* a, const unsigned char* b)
{
    // With one side missing, the pointer comparison is true only when both are null.
    return a && b ? std::memcmp(a, b, CStateSet::c_polygonStippleBytes) == 0 : a == b;
}

// Within 1e-5, as materials and sizes are compared for sharing.
bool Near(float a, float b)
{
    // The tolerance is absolute: 1.0 and 1.000005 count as the same, but from 128 upwards
    // neighbouring floats lie further apart than this, so there the comparison is in effect exact.
    // A NaN is near nothing, itself included.
    return std::fabs(a - b) < 9.9999997e-06f;
}

bool SameUniformValue(const CShaderUniform* a, const CShaderUniform* b)
{
    if (a == b)
        return true;
    // Type, array size and sampler type must agree before the bytes are compared, since the
    // comparison takes its length from the first uniform alone.
    if (!a || !b || a->GetDataType() != b->GetDataType() || a->GetArraySize() != b->GetArraySize() ||
        a->GetSamplerType() != b->GetSamplerType())
        return false;
    // A uniform that has no data block yet equals only another without one.
    if (!a->GetData() || !b->GetData())
        return a->GetData() == b->GetData();
    return std::memcmp(a->GetData(), b->GetData(), std::size_t(a->GetDataSize())) == 0;
}

bool SameUniforms(const CShader::UniformMap& a, const CShader::UniformMap& b)
{
    // With equal sizes and unique names, finding each name of the first map in the second proves
    // that both hold the same names, so no second pass is needed.
    if (a.size() != b.size())
        return false;
    for (const auto& [name, uniform] : a) {
        const auto it = b.find(name);
        if (it == b.end() || !SameUniformValue(uniform.get(), it->second.get()))
            return false;
    }
    return true;
}

// The factor pairs of the blend types, by type; the render-state key files a set under the
// number of its pair plus one.
struct BlendPair
{
    EnSceneBlendFactor source;
    EnSceneBlendFactor destination;
};
// The position is the EnSceneBlendType value: SetSceneBlending indexes by it, and the render-state
// key stores position plus one. Reordering the rows changes both.
constexpr std::array<BlendPair, SBT_REPLACE + 1> c_blendPresets{{
    {SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA}, // SBT_TRANSPARENT_ALPHA
    {SBF_SOURCE_COLOUR, SBF_ONE_MINUS_SOURCE_COLOUR}, // SBT_TRANSPARENT_COLOUR
    {SBF_ONE, SBF_ONE}, // SBT_ADD
    {SBF_DEST_COLOUR, SBF_ZERO}, // SBT_MODULATE
    {SBF_ONE, SBF_ZERO}, // SBT_REPLACE
}};

// The render-state key (GetRenderStateHash). Fields from the top bit down, so that sorting
// by key groups sets by depth state first:
//
//   63 .. 31  depth test on (all 33 bits)
//   30        depth write on
//   29 .. 27  depth function (TestFunctionCode)
//   26 .. 24  alpha-test function (TestFunctionCode)
//   23 .. 21  blend preset + 1 (c_blendPresets), 0 for another pair
//   20        polygon mode overrideable
//   18        colour write on
//   17 .. 16  face mode (c_faceModeKeys)
//   15        lighting on
//   14 .. 13  polygon mode + 1
//   12        fog override on
//   10        two-sided light model
//    9        clip planes on
//    9 .. 7   fill pattern + 1, for PFP_SOLID to PFP_DOTS
//    7 .. 5   logic mode (c_logicModeKeys: 0x20, 0x40, 0xC0)
//    4        line smoothing on
//
// The fields overlap at bits 9 and 7, so the key orders and pre-sorts sets; it does not
// identify them.
namespace statekey {
// A field of the key: its lowest bit and its width.
struct Field
{
    // Mask gives the field's bits in place: shift 27 and width 3 give 7 << 27 = 0x38000000. Put
    // cuts off whatever does not fit, so an oversized value cannot spill into the neighbouring
    // fields. The width must stay below 64, because shifting by the full width is undefined.
    unsigned shift;
    unsigned width;
    constexpr std::uint64_t Mask() const { return ((std::uint64_t(1) << width) - 1) << shift; }
    constexpr std::uint64_t Put(std::uint64_t value) const { return (value << shift) & Mask(); }
};
constexpr Field c_depthTest{31, 33};
constexpr Field c_depthWrite{30, 1};
constexpr Field c_depthFunction{27, 3};
constexpr Field c_alphaFunction{24, 3};
constexpr Field c_blendPreset{21, 3};
constexpr Field c_polygonModeOverrideable{20, 1};
constexpr Field c_colourWrite{18, 1};
constexpr Field c_faceMode{16, 2};
constexpr Field c_lighting{15, 1};
constexpr Field c_polygonMode{13, 2};
constexpr Field c_fogOverride{12, 1};
constexpr Field c_twoSidedLight{10, 1};
constexpr Field c_clipPlanes{9, 1};
constexpr Field c_fillPattern{7, 3};
constexpr Field c_logicMode{5, 3};
constexpr Field c_lineSmoothing{4, 1};
static_assert(c_depthTest.Mask() == 0xFFFFFFFF80000000ull);
// By face mode: FM_FRONT, FM_BACK, FM_FRONT_AND_BACK.
constexpr std::array<std::uint64_t, 3> c_faceModeKeys{2, 3, 1};
static_assert(FM_FRONT == 0 && FM_BACK == 1 && FM_FRONT_AND_BACK == 2);
// By logic mode: LOM_OFF, LOM_ON and the unnamed 2.
constexpr std::array<std::uint64_t, 3> c_logicModeKeys{1, 2, 6};
} // namespace statekey

// The comparison's code in the render-state key.
std::uint64_t TestFunctionCode(EnFragTestFunc function)
{
    // The codes run from 0 to 7 and so fill the key's three-bit fields. FTF_NEVER shares 0 with
    // any value not listed here.
    switch (function) {
    case FTF_LESS:
        return 2;
    case FTF_EQUAL:
        return 4;
    case FTF_LESS_EQUAL:
        return 3;
    case FTF_GREATER:
        return 7;
    case FTF_NOT_EQUAL:
        return 5;
    case FTF_GREATER_EQUAL:
        return 6;
    case FTF_ALWAYS_PASS:
        return 1;
    case FTF_NEVER:
        break;
    }
    return 0;
}

// djb2 over the UTF-16 code units, low 31 bits.
std::uint32_t NameHash(const std::wstring& name)
{
    // Hashing UTF-16 units gives the same result whether wchar_t has two bytes or four. The
    // unsigned arithmetic may wrap, which is well defined. For the name "a" the result is 5381 *
    // 33 + 97 = 177670.
    std::uint32_t hash = 5381;
    for (const char16_t unit : GStdStringTrans::UnicodeToUtf16(name))
        hash = hash * 33 + unit;
    return hash & 0x7FFFFFFFu;
}

std::uint32_t ParameterCode(const CTextureState& state)
{
    // Packs a texture state's settings into one number by adding a distinct amount for each.
    // Repeat on all three axes adds 1 + 4 + 16 = 0x15, and linear filtering both ways adds 0x200 +
    // 0x1000, which makes 0x1215 before the environment mode and colour. FM_NEAREST and FM_LINEAR
    // add the same amount, so the code groups states and does not identify them.
    std::uint32_t code = 0;
    if (state.GetWrap(CTextureState::WP_FIRST) == CTextureState::WM_REPEAT)
        code += 1;
    if (state.GetWrap(CTextureState::WP_SECOND) == CTextureState::WM_REPEAT)
        code += 4;
    if (state.GetWrap(CTextureState::WP_THIRD) == CTextureState::WM_REPEAT)
        code += 16;
    const CTextureState::EnEnvironmentMode environment = state.GetEnvironmentMode();
    // The added one lets a mode numbered zero still leave a mark, distinct from a mode outside the
    // range.
    if (environment >= CTextureState::EM_ADD && environment <= CTextureState::EM_BLEND)
        code += std::uint32_t(environment + 1) << 6;
    switch (state.GetFilter(CTextureState::FP_MIN)) {
    case CTextureState::FM_NEAREST:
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
    // Only the sum of red, green and blue counts, from bit 16 up: pure red and pure green of the
    // same strength give the same code, and alpha has no effect.
    const CColor& colour = state.GetEnvironmentColor();
    code += std::uint32_t(colour.r + colour.g + colour.b) << 16;
    return code;
}

} // namespace

// The stored hashes are valid whenever nothing is pending, so a new set starts with the key of
// its defaults (no textures and no program hash to 0).
CStateSet::CStateSet()
{
    m_hashes.renderState = ComputeRenderStateHash();
}

int CStateSet::Unref() const noexcept
{
    // The last reference may go while a frame's queues still point to this set, so the hold
    // decides between deleting it now and keeping it until the frame is finished.
    return CSceneFrameHold::Unref(*this);
}

CStateSet::~CStateSet()
{
    // A texture state can outlive the set through someone else's reference. Clearing its parent
    // avoids a pointer to a destroyed set and lets AddTextureState attach it to another one.
    for (const CRefPtr<CTextureState>& state : m_textureStates)
        state->m_parent = nullptr;
}

std::uint64_t CStateSet::GetManageredMemBytes() const
{
    // Counts the set and its list's storage, but not the texture states, uniforms, clip planes or
    // custom stipple it refers to.
    return sizeof(CStateSet) + sizeof(TextureStateList::value_type) * m_textureStates.capacity();
}

void CStateSet::SetDepthTestEnabled(bool enabled)
{
    // The last argument names the cached hash that the value belongs to. A new setter must name
    // the right one, or the getters go on returning a stale key.
    Change(m_values.depthTest, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetDepthWriteEnabled(bool enabled)
{
    Change(m_values.depthWrite, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetDepthTestFunction(EnFragTestFunc function)
{
    Change(m_values.depthFunction, function, HDF_RENDER_STATE);
}

CStateSet* CStateSet::SetStencilTestEnabled(bool enabled)
{
    // Stencil values have no field in the render-state key, so two sets that differ only here
    // share a key; EqualTo tells them apart through SameValues.
    Change(m_values.stencilTest, enabled, HDF_RENDER_STATE);
    return this;
}

CStateSet* CStateSet::SetStencilWriteMask(unsigned int mask)
{
    Change(m_values.stencilWriteMask, mask, HDF_RENDER_STATE);
    return this;
}

CStateSet* CStateSet::SetStencilFunction(EnFragTestFunc function, int reference, unsigned int mask)
{
    m_values.stencilFunction = function;
    m_values.stencilReference = reference;
    m_values.stencilMask = mask;
    // Marked pending even when the values are the same as before; the same holds for the stencil
    // operations, the blend factors and the line stipple.
    DirtyHash(HDF_RENDER_STATE);
    return this;
}

CStateSet* CStateSet::SetStencilOperation(EnStencilTestOperation first, EnStencilTestOperation second,
                                          EnStencilTestOperation third)
{
    m_values.stencilOperations = {first, second, third};
    DirtyHash(HDF_RENDER_STATE);
    return this;
}

void CStateSet::SetColorWriteEnabled(bool enabled)
{
    Change(m_values.colourWrite, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetBlendColor(const CColor& colour)
{
    Change(m_values.blendColour, colour, HDF_RENDER_STATE);
}

void CStateSet::SetSceneBlending(EnSceneBlendFactor source, EnSceneBlendFactor destination)
{
    m_values.sourceBlend = source;
    m_values.destinationBlend = destination;
    DirtyHash(HDF_RENDER_STATE);
}

void CStateSet::SetSceneBlending(EnSceneBlendType type)
{
    // Any type outside the table, negative ones included, falls back to SBT_REPLACE, so the index
    // below is in range. SBT_ADD, for instance, becomes the pair SBF_ONE, SBF_ONE.
    const EnSceneBlendType preset = type >= 0 && type < SBT_REPLACE ? type : SBT_REPLACE;
    const BlendPair& pair = c_blendPresets[std::size_t(preset)];
    SetSceneBlending(pair.source, pair.destination);
}

bool CStateSet::IsTransparent() const
{
    // A set counts as transparent when its result depends on what is already in the target. A
    // destination factor other than zero does that, and so does a source factor that reads the
    // destination: SBT_MODULATE has a zero destination factor but is caught by the second test.
    // SBT_REPLACE, with SBF_ONE and SBF_ZERO, passes neither and is opaque.
    if (m_values.destinationBlend != SBF_ZERO)
        return true;
    return m_values.sourceBlend == SBF_DEST_ALPHA || m_values.sourceBlend == SBF_DEST_COLOUR ||
        m_values.sourceBlend == SBF_ONE_MINUS_DEST_ALPHA || m_values.sourceBlend == SBF_ONE_MINUS_DEST_COLOUR;
}

void CStateSet::SetAlphaTestFunction(EnFragTestFunc function)
{
    Change(m_values.alphaFunction, function, HDF_RENDER_STATE);
}

void CStateSet::SetFaceMode(EnFaceMode mode)
{
    Change(m_values.faceMode, mode, HDF_RENDER_STATE);
}

void CStateSet::SetPolygonMode(EnPolygonMode mode)
{
    Change(m_values.polygonMode, mode, HDF_RENDER_STATE);
}

void CStateSet::SetPolygonStipple(const unsigned char* bytes)
{
    // Null changes nothing; going back to a built-in pattern is done through
    // SetPolygonStippleByFillPattern.
    if (!bytes)
        return;
    m_values.fillPattern = PFP_CUSTOM;
    if (!m_stippleBytes)
        m_stippleBytes = std::make_unique<unsigned char[]>(c_polygonStippleBytes);
    // The bytes are copied, so the caller may free its own, but it must supply all
    // c_polygonStippleBytes of them. An existing block is reused for the new pattern.
    std::memcpy(m_stippleBytes.get(), bytes, c_polygonStippleBytes);
    DirtyHash(HDF_RENDER_STATE);
}

void CStateSet::SetPolygonStippleByFillPattern(EnPolygonFillPattern pattern)
{
    if (pattern == m_values.fillPattern)
        return;
    m_values.fillPattern = pattern;
    // Leaving the custom pattern drops its bytes. Choosing PFP_CUSTOM here supplies none, so
    // GetPolygonStipple can answer null until SetPolygonStipple is called.
    if (pattern != PFP_CUSTOM)
        m_stippleBytes.reset();
    DirtyHash(HDF_RENDER_STATE);
}

const unsigned char* CStateSet::GetPolygonStipple() const
{
    // The result belongs to this set or to the static masks. A pointer to custom bytes lasts only
    // until the pattern changes or another set is copied in.
    return m_values.fillPattern == PFP_CUSTOM ? m_stippleBytes.get() : GetBuiltInPolygonStipple(m_values.fillPattern);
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
    // A solid fill has no mask, and custom bytes belong to a particular set, so both give null
    // here.
    default:
        return nullptr;
    }
}

void CStateSet::SetLineWidth(float width)
{
    Change(m_values.lineWidth, width, HDF_RENDER_STATE);
}

void CStateSet::SetLineStipple(int factor, int pattern)
{
    m_values.lineStippleFactor = factor;
    m_values.lineStipplePattern = pattern;
    DirtyHash(HDF_RENDER_STATE);
}

void CStateSet::SetLineSmoothing(bool enabled)
{
    Change(m_values.lineSmoothing, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetLightingEnabled(bool enabled)
{
    Change(m_values.lighting, enabled, HDF_RENDER_STATE);
}

void CStateSet::SetLightModelTwoSided(bool twoSided)
{
    Change(m_values.lightModelTwoSided, twoSided, HDF_RENDER_STATE);
}

void CStateSet::SetAmbient(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Keeps the alpha already stored. The material colours mark no hash pending because none is
    // computed from them, though EqualTo still compares them.
    m_values.ambient = CColor(r, g, b, m_values.ambient.a);
}

void CStateSet::SetDiffuse(const CColor& colour)
{
    m_values.diffuse = colour;
    // The diffuse colour also lives in a shader uniform, so changes must go through this setter
    // for the two to stay in step; SetMaterial does so as well.
    UpdateBaseColour();
}

void CStateSet::SetDiffuse(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    SetDiffuse(CColor(r, g, b, a));
}

void CStateSet::SetSpecular(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    m_values.specular = CColor(r, g, b, a);
}

void CStateSet::SetEmissive(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    m_values.emissive = CColor(r, g, b, 255);
}

void CStateSet::SetMaterial(const CColor& colour)
{
    m_values.ambient = colour;
    SetDiffuse(colour);
}

void CStateSet::UpdateBaseColour()
{
    // Only a baseColor uniform that was already added is updated; none is created here. A uniform
    // added after the colour was set keeps its own value until the next SetDiffuse.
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
    uniform.SetData(m_values.diffuse);
}

void CStateSet::SetFog(bool enable, EnFogMode mode, const CColor& colour, float density, float start, float end)
{
    // Switching the override off keeps the earlier fog values, and Apply then uses the device's
    // global fog in their place.
    m_values.fogOverride = enable;
    if (enable) {
        m_values.fogMode = mode;
        m_values.fogColour = colour;
        m_values.fogDensity = density;
        m_values.fogStart = start;
        m_values.fogEnd = end;
    }
    DirtyHash(HDF_RENDER_STATE);
}

void CStateSet::SetLogicOperationMode(EnLogicOperationMode mode)
{
    Change(m_values.logicMode, mode, HDF_RENDER_STATE);
}

void CStateSet::SetLogicOperationCode(EnLogicOperationCode code)
{
    Change(m_values.logicCode, code, HDF_RENDER_STATE);
}

void CStateSet::SetClipPlaneEnabled(bool enabled)
{
    Change(m_values.clipPlanesEnabled, enabled, HDF_RENDER_STATE);
}

void CStateSet::AddClipPlane(std::uint32_t index, const CVec4<double>& plane)
{
    // Replaces any plane already at that index. No hash is marked, because the planes themselves
    // are not part of one; EqualTo compares them directly.
    m_clipPlanes[index] = plane;
}

CVec4<double> MakeClipPlane(const CVec3<float>& point, const CVec3<float>& normal)
{
    // The normal is scaled to unit length, and the fourth number is chosen so that the given point
    // yields zero. Point (0, 0, 5) with normal (0, 0, 2) becomes (0, 0, 1, -5), and 1 * 5 - 5 = 0.
    // Points on the side the normal faces give positive values.
    const CVec3<float> unit = normal.Normalized();
    return {unit.x, unit.y, unit.z, -unit.Dot(point)};
}

void CStateSet::AddClipPlane(std::uint32_t index, const CVec3<float>& point, const CVec3<float>& normal)
{
    AddClipPlane(index, MakeClipPlane(point, normal));
}

const CVec4<double>& CStateSet::GetClipPlane(std::uint32_t index) const
{
    // An unknown index is answered with one shared static plane, so the returned reference is
    // valid either way and nothing is inserted.
    static const CVec4<double> zero;
    const auto it = m_clipPlanes.find(index);
    return it == m_clipPlanes.end() ? zero : it->second;
}

void CStateSet::SetClipPlaneToDevice(CGraphicsDevice* device) const
{
    device->SetClipPlaneEnable(m_values.clipPlanesEnabled);
    device->SetLocalClipPlane(m_clipPlanes, m_values.clipPlanesEnabled);
}

void CStateSet::AddTextureState(CTextureState* state)
{
    if (!state)
        return;
    // Both checks come before any change, so a throw leaves the set and the state as they were. A
    // state attached to another set must be removed there first; one that already names this set
    // as its parent is accepted.
    if (m_textureStates.size() >= GetUsableTextureUnits())
        KBE_THROW(L"You can't add more TextureState, because this StateSet alreadly has KBE max texture units! ");
    if (state->m_parent && state->m_parent != this)
        KBE_THROW(L"TextureState already attached to another stateset\n");
    state->m_parent = this;
    // The position in the list is the texture unit, so states take units in the order they are
    // added.
    m_textureStates.emplace_back(state);
    DirtyHash(HDF_TEXTURE);
}

CTextureState* CStateSet::CreateTextureState()
{
    // The local reference frees the new state if AddTextureState throws. After a normal return the
    // set's list keeps it alive, and the caller gets a borrowed pointer.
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
    if (!texture)
        return nullptr;
    const CRefPtr<CTextureState> state = new CTextureState(this);
    state->SetTexture(texture);
    // Linear filtering both ways reads no mipmaps, so a render target is sampled from its base
    // level alone.
    if (texture->GetUsage() & TU_RENDERTARGET)
        state->SetFilter(CTextureState::FM_LINEAR, CTextureState::FM_LINEAR);
    state->SetTextureCoordSet(coordSet);
    AddTextureState(state);
    return state.get();
}

CTextureState* CStateSet::GetTextureState(std::size_t unit)
{
    return const_cast<CTextureState*>(static_cast<const CStateSet*>(this)->GetTextureState(unit));
}

const CTextureState* CStateSet::GetTextureState(std::size_t unit) const
{
    // A bad unit is logged and answered with null here, whereas RemoveTextureState throws for the
    // same mistake.
    if (unit >= m_textureStates.size()) {
        CSingleton<CLogManager>::GetInstance().Log(std::wstring(L"Fail to get texture state: Index out of bounds"),
                                                   LL_INVALID_ARGUMENT);
        return nullptr;
    }
    return m_textureStates[unit].get();
}

CTextureState* CStateSet::GetTextureState(const std::wstring& name) const
{
    // Returns the first match in unit order, so a name used twice finds the lower unit. A missing
    // name gives null without a log entry.
    for (const CRefPtr<CTextureState>& state : m_textureStates)
        if (state->GetTextureName() == name)
            return state.get();
    return nullptr;
}

void CStateSet::RemoveTextureState(std::size_t unit)
{
    if (unit >= m_textureStates.size())
        throw std::out_of_range("CStateSet::RemoveTextureState: no texture state at that unit");
    // Cleared before the erase, which may drop the last reference and destroy the state.
    m_textureStates[unit]->m_parent = nullptr;
    // The later states move down one unit: removing unit 0 of three turns units 1 and 2 into 0 and
    // 1. Indices kept elsewhere, such as the environment-map unit, are not renumbered.
    m_textureStates.erase(m_textureStates.begin() + std::ptrdiff_t(unit));
    DirtyHash(HDF_TEXTURE);
}

void CStateSet::RemoveAllTextureStates()
{
    for (const CRefPtr<CTextureState>& state : m_textureStates)
        state->m_parent = nullptr;
    m_textureStates.clear();
    DirtyHash(HDF_TEXTURE);
}

void CStateSet::SetEnvironmentMapIdx(int unit)
{
    // A negative unit means no environment map; Apply throws if the unit has no texture state by
    // the time the set is drawn.
    Change(m_values.environmentMapUnit, unit, HDF_TEXTURE);
}

void CStateSet::SetReflectionEffect(int effect)
{
    Change(m_values.reflectionEffect, effect, HDF_TEXTURE);
}

void CStateSet::SetShaderProgram(CShaderProgram* program)
{
    m_program = program;
    DirtyHash(HDF_SHADER);
}

CShader::UniformMap& CStateSet::Uniforms(CShader::EnShaderType stage)
{
    // Any stage other than ST_FRAGMENT selects the vertex map, so callers that could pass another
    // stage must filter it first, as AddUniform does.
    return stage == CShader::ST_FRAGMENT ? m_fragmentUniforms : m_vertexUniforms;
}

void CStateSet::AddUniform(CShader::EnShaderType stage, CShaderUniform* uniform)
{
    // Uniforms that are linked automatically are refused without notice; their values come from
    // the linker and not from the set.
    if (!uniform || uniform->GetAutoLinkSourceType() != CShaderUniform::ALST_NO_AUTO_LINK ||
        (stage != CShader::ST_VERTEX && stage != CShader::ST_FRAGMENT))
        return;
    Uniforms(stage).insert_or_assign(uniform->GetName(), CRefPtr<CShaderUniform>(uniform));
    // The new uniform may carry a revision older than the last send. Resetting the mark to 0 makes
    // UpdateChangedUniforms treat it as due, along with the set's other uniforms.
    m_uniformsSentAt = 0;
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

std::uint64_t CStateSet::GetRenderStateHash() const
{
    // Settles every pending hash, not just the one asked for, and writes to the cache although the
    // method is const. Threads that share a set therefore need a lock even to read its hashes.
    RecaculateHash();
    return m_hashes.renderState;
}

std::uint64_t CStateSet::GetTextureRenderHash() const
{
    RecaculateHash();
    return m_hashes.texture;
}

std::uint64_t CStateSet::GetShaderRenderHash() const
{
    RecaculateHash();
    return m_hashes.shader;
}

void CStateSet::RecaculateHash() const
{
    if (IsHashDirty(HDF_RENDER_STATE))
        m_hashes.renderState = ComputeRenderStateHash();
    if (IsHashDirty(HDF_TEXTURE))
        m_hashes.texture = ComputeTextureHash();
    if (IsHashDirty(HDF_SHADER))
        m_hashes.shader = ComputeShaderHash();
    // All flags are dropped at once, so a new kind of hash must be recomputed above this line or
    // its change is lost.
    m_hashes.dirty = 0;
}

std::uint64_t CStateSet::ComputeRenderStateHash() const
{
    // A new plain value changes the record's size: key it here (or know why not), then update
    // the size.
    static_assert(sizeof(StateValues) == 168, "a new state value: key it in the render-state hash");
    using namespace statekey;
    const StateValues& v = m_values;
    std::uint64_t key = 0;
    // Putting all ones fills bits 63 to 31, so every set with the depth test on sorts after every
    // set with it off, whatever the lower fields hold.
    key |= c_depthTest.Put(v.depthTest ? ~std::uint64_t(0) : 0);
    key |= c_depthWrite.Put(v.depthWrite);
    key |= c_depthFunction.Put(TestFunctionCode(v.depthFunction));
    key |= c_alphaFunction.Put(TestFunctionCode(v.alphaFunction));
    for (std::size_t preset = 0; preset < c_blendPresets.size(); ++preset) {
        if (v.sourceBlend == c_blendPresets[preset].source &&
            v.destinationBlend == c_blendPresets[preset].destination) {
            // Position 0, SBT_TRANSPARENT_ALPHA, gives 1 << 21 = 0x200000. A pair outside the
            // presets leaves the field at 0, so unrelated custom pairs look alike in the key.
            key |= c_blendPreset.Put(preset + 1);
            break;
        }
    }
    key |= c_polygonModeOverrideable.Put(v.polygonModeOverrideable);
    key |= c_colourWrite.Put(v.colourWrite);
    // A mode outside its table leaves the field at 0 and does not read past the array; the logic
    // mode is guarded the same way.
    if (v.faceMode >= 0 && std::size_t(v.faceMode) < c_faceModeKeys.size())
        key |= c_faceMode.Put(c_faceModeKeys[std::size_t(v.faceMode)]);
    key |= c_lighting.Put(v.lighting);
    if (v.polygonMode >= PM_POINTS && v.polygonMode <= PM_FILL)
        key |= c_polygonMode.Put(std::uint64_t(v.polygonMode + 1));
    key |= c_fogOverride.Put(v.fogOverride);
    key |= c_twoSidedLight.Put(v.lightModelTwoSided);
    key |= c_clipPlanes.Put(v.clipPlanesEnabled);
    if (v.fillPattern >= PFP_SOLID && v.fillPattern <= PFP_DOTS)
        key |= c_fillPattern.Put(std::uint64_t(v.fillPattern + 1));
    if (v.logicMode >= 0 && std::size_t(v.logicMode) < c_logicModeKeys.size())
        key |= c_logicMode.Put(c_logicModeKeys[std::size_t(v.logicMode)]);
    key |= c_lineSmoothing.Put(v.lineSmoothing);
    return key;
}

std::uint64_t CStateSet::ComputeTextureHash() const
{
    // How the states share the 64 bits depends on their number, and their order matters because
    // the unit decides which bits a state lands in.
    const std::size_t n = m_textureStates.size();
    if (n == 0)
        return 0;
    const auto code = [this](std::size_t i) { return std::uint64_t(ParameterCode(*m_textureStates[i])); };
    const auto name = [this](std::size_t i) { return std::uint64_t(NameHash(m_textureStates[i]->GetTextureName())); };
    // A single state keeps its settings in the upper half and its name in the lower, so sorting
    // groups by settings first.
    if (n == 1)
        return (code(0) << 32) | name(0);
    if (n == 2)
        return ((code(0) + name(0)) << 32) + code(1) + name(1);
    // From three states on, each gets an equal slice and the first takes the highest. With three,
    // 64 / 3 = 21 bits each at shifts 42, 21 and 0. Bits above the slice are masked away, so
    // different names or settings may collide more often as the number grows.
    const std::size_t bits = 64 / n;
    const std::uint64_t mask = (1ull << bits) - 1;
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < n; ++i)
        hash += ((code(i) + name(i)) & mask) << ((n - 1 - i) * bits);
    return hash;
}

std::uint64_t CStateSet::ComputeShaderHash() const
{
    if (!m_program)
        return 0;
    // Recomputing a pending shader hash also touches the program; reading a settled one does not.
    m_program->Touch();
    // Hashed by name, so two programs with the same name share a hash; EqualTo compares the
    // program pointers themselves.
    return NameHash(m_program->GetName());
}

CStateSet* CStateSet::Clone() const
{
    // The copy is created with new and handed out as a plain pointer, so the caller must take hold
    // of it.
    auto* copy = new CStateSet;
    copy->Set(this);
    return copy;
}

void CStateSet::Set(const CStateSet* other)
{
    // Copying a set onto itself must stop here, because the next step would remove the very
    // texture states it is about to copy.
    if (!other || other == this)
        return;
    RemoveAllTextureStates();
    // Texture states are duplicated and not shared, because a state has only one parent set.
    for (const CRefPtr<CTextureState>& state : other->m_textureStates)
        CreateTextureState(*state);
    m_clipPlanes = other->m_clipPlanes;
    m_program = other->m_program;
    // The maps are copied but the uniform objects in them are shared, so a value written through
    // one set, for example by SetDiffuse into baseColor, is seen by the other as well.
    m_vertexUniforms = other->m_vertexUniforms;
    m_fragmentUniforms = other->m_fragmentUniforms;
    // None of the copied uniforms has been sent for this set yet, so the mark goes back to the
    // start.
    m_uniformsSentAt = 0;
    m_stippleBytes = CopyStipple(other->m_stippleBytes.get());
    // The reflection plane is not copied: a set that takes over a reflection effect without having
    // a plane gets its own in Apply.
    m_values = other->m_values;
    // After the texture states, whose adoption marked the texture hash pending: the copy has
    // the other's hashes and flags as they stand.
    m_hashes = other->m_hashes;
}

bool CStateSet::SameValues(const StateValues& a, const StateValues& b)
{
    // A new plain value changes the record's size: compare it here, then update the size (as
    // beside Apply and the render-state key).
    static_assert(sizeof(StateValues) == 168, "a new state value: compare it in SameValues");
    // Floats go through Near, so line widths within 1e-5 of each other count as equal, while
    // integers, enums, flags and colours must match exactly. Values that no hash covers, such as
    // the stencil and material settings, are told apart only here.
    return a.environmentMapUnit == b.environmentMapUnit && a.reflectionEffect == b.reflectionEffect &&
        a.diffuse == b.diffuse && a.ambient == b.ambient && a.specular == b.specular && a.emissive == b.emissive &&
        Near(a.shininess, b.shininess) && a.vertexColourTracking == b.vertexColourTracking &&
        a.sourceBlend == b.sourceBlend && a.destinationBlend == b.destinationBlend &&
        a.blendOperation == b.blendOperation && a.blendColour == b.blendColour && a.depthTest == b.depthTest &&
        a.depthWrite == b.depthWrite && a.colourWrite == b.colourWrite && a.depthFunction == b.depthFunction &&
        a.alphaFunction == b.alphaFunction && Near(a.alphaReference, b.alphaReference) &&
        a.stencilTest == b.stencilTest && a.stencilWriteMask == b.stencilWriteMask &&
        a.stencilFunction == b.stencilFunction && a.stencilReference == b.stencilReference &&
        a.stencilMask == b.stencilMask && a.stencilOperations == b.stencilOperations && a.faceMode == b.faceMode &&
        a.lighting == b.lighting && a.fogOverride == b.fogOverride && a.fogMode == b.fogMode &&
        a.fogColour == b.fogColour && Near(a.fogStart, b.fogStart) && Near(a.fogEnd, b.fogEnd) &&
        Near(a.fogDensity, b.fogDensity) && Near(a.pointSize, b.pointSize) && Near(a.lineWidth, b.lineWidth) &&
        a.lineStipplePattern == b.lineStipplePattern && a.lineStippleFactor == b.lineStippleFactor &&
        a.lineSmoothing == b.lineSmoothing && a.polygonMode == b.polygonMode &&
        a.polygonModeOverrideable == b.polygonModeOverrideable && a.fillPattern == b.fillPattern &&
        Near(a.polygonOffsetFactor, b.polygonOffsetFactor) && Near(a.polygonOffsetUnits, b.polygonOffsetUnits) &&
        a.clipPlanesEnabled == b.clipPlanesEnabled && a.clipPlaneFillFace == b.clipPlaneFillFace &&
        a.clipVolumeEnabled == b.clipVolumeEnabled && a.lightModelTwoSided == b.lightModelTwoSided &&
        a.logicMode == b.logicMode && a.logicCode == b.logicCode && a.bump == b.bump && a.normal == b.normal;
}

// Tells whether one set could stand in for the other. The hashes are compared as stored, pending
// flags included, so two sets with the same values still differ while only one of them has a hash
// pending. Read the hashes of both first when comparing for sharing.
bool CStateSet::EqualTo(const CStateSet* other) const
{
    if (!other)
        return false;
    // The sizes must agree before the loop, which indexes both lists with the same unit.
    if (m_textureStates.size() != other->m_textureStates.size())
        return false;
    for (std::size_t i = 0; i < m_textureStates.size(); ++i)
        if (!m_textureStates[i]->EqualTo(other->m_textureStates[i].get()))
            return false;
    // The cheap comparisons first: most candidates of a sharing scan fail on one of them.
    if (m_program != other->m_program || m_hashes.dirty != other->m_hashes.dirty ||
        m_hashes.shader != other->m_hashes.shader || m_hashes.texture != other->m_hashes.texture ||
        m_hashes.renderState != other->m_hashes.renderState)
        return false;
    return SameValues(m_values, other->m_values) && SameStipple(m_stippleBytes.get(), other->m_stippleBytes.get()) &&
        m_clipPlanes == other->m_clipPlanes && SameUniforms(m_vertexUniforms, other->m_vertexUniforms) &&
        SameUniforms(m_fragmentUniforms, other->m_fragmentUniforms);
}

void CStateSet::Apply(CGraphicsDevice* device, CShaderUniformAutoLinker* linker)
{
    // A new plain value changes the record's size: send it here (or know why not), then update
    // the size.
    static_assert(sizeof(StateValues) == 168, "a new state value: send it in Apply");
    // A reflection gets its plane at the first apply that names the drawing context; before
    // the texture states, so that this draw binds the reflection too.
    if (m_values.reflectionEffect >= 0 && !m_reflectionPlane && linker) {
        m_reflectionPlane = new CReflectionPlane;
        // The set joins the plane's list only when the linker accepts the plane.
        if (linker->SetReflection(m_reflectionPlane.get()))
            m_reflectionPlane->AddReflectPlane(this);
    }
    device->SetDepthBuffer(m_values.depthTest, m_values.depthWrite, m_values.depthFunction);
    device->SetStencilTestEnabled(m_values.stencilTest);
    device->SetStencilWriteMask(m_values.stencilWriteMask);
    device->SetStencilFunction(m_values.stencilFunction, m_values.stencilReference, m_values.stencilMask);
    device->SetStencilOperation(m_values.stencilOperations[0], m_values.stencilOperations[1],
                                m_values.stencilOperations[2]);
    device->SetColourBufferWriteEnabled(m_values.colourWrite);
    device->SetAlphaTestSettings(m_values.alphaFunction, m_values.alphaReference);
    device->SetBlendColor(m_values.blendColour);
    device->SetSceneBlending(m_values.sourceBlend, m_values.destinationBlend, m_values.blendOperation);
    device->SetFaceMode(m_values.faceMode);
    device->SetPolygonMode(m_values.polygonMode);
    device->SetPointSize(m_values.pointSize);
    device->SetLineWidth(m_values.lineWidth);
    device->SetLineMode(m_values.lineStipplePattern, m_values.lineStippleFactor);
    device->SetLineSmoothing(m_values.lineSmoothing);
    device->SetPolygonOffset(m_values.polygonOffsetFactor, m_values.polygonOffsetUnits);
    device->SetLightingEnabled(m_values.lighting);
    // The light model matters only with lighting on, so otherwise the device keeps the one it had.
    if (m_values.lighting)
        device->SetLightModel(m_values.lightModelTwoSided);
    device->SetSurfaceParams(m_values.ambient, m_values.diffuse, m_values.specular, m_values.emissive,
                             m_values.shininess, m_values.vertexColourTracking);

    // Must come before the loop that binds the units, or this draw would use the texture from the
    // previous apply. Without a linker the state keeps the texture it has.
    if (m_values.environmentMapUnit >= 0) {
        if (std::size_t(m_values.environmentMapUnit) >= m_textureStates.size())
            throw std::out_of_range("CStateSet::Apply: the environment-map unit has no texture state");
        CTextureState* environment = m_textureStates[std::size_t(m_values.environmentMapUnit)].get();
        if (environment && linker)
            environment->SetTexture(linker->GetEnvironmentMap());
    }

    for (std::size_t unit = 0; unit < m_textureStates.size(); ++unit)
        device->ApplyTextureState(unit, m_textureStates[unit].get());
    // Switches off the units above the last one used, so textures bound by an earlier set do not
    // leak into this draw. With no texture states that is every unit.
    device->DisableTextureFrom(m_textureStates.size());

    // One of the two branches always runs, so fog from a set applied earlier cannot remain in
    // force.
    if (m_values.fogOverride)
        device->SetFog(m_values.fogMode, m_values.fogColour, m_values.fogDensity, m_values.fogStart, m_values.fogEnd);
    else
        device->SetGlobalFogEnable();

    // Mesa's user clip planes do not work together with programs.
    const CResourceContext* context = CResourceContext::GetInstance();
    // Without a resource context the capabilities are unknown, and the planes are then sent as
    // usual.
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    if (capabilities && capabilities->IsGLVersionMesa() && m_program)
        device->SetClipPlaneEnable(false);
    else
        SetClipPlaneToDevice(device);

    device->SetLogicOperation(m_values.logicMode, m_values.logicCode);
    device->SetPolygonStipple(m_values.fillPattern, GetPolygonStipple());
    // The program goes to the device before the parameters below, which are meant for the program
    // that is current.
    device->SetShaderProgram(m_program.get());

    UpdateShaderParameters(linker);
}

void CStateSet::UpdateUniforms(CShaderUniformAutoLinker* linker)
{
    // Returning here leaves the sent mark untouched, so values skipped while the program is
    // incomplete are still due once it is ready.
    if (!m_program || !m_program->IsCompleted())
        return;
    // The linker's values go first, so a uniform the set holds under the same name has the last
    // word.
    if (linker)
        linker->UpdateAndSetUniforms();
    for (const auto& [name, uniform] : m_vertexUniforms)
        m_program->ApplyUniformData(uniform.get(), CShader::ST_VERTEX);
    for (const auto& [name, uniform] : m_fragmentUniforms)
        m_program->ApplyUniformData(uniform.get(), CShader::ST_FRAGMENT);
    // Revisions are compared against this mark later: if it is 40 and a uniform is then changed at
    // revision 41, UpdateChangedUniforms sends that one and skips those at 40 or below.
    m_uniformsSentAt = CShaderUniform::GetLatestRevision();
}

// The short way for redrawing a set whose program is still current: it sends the set's own changed
// uniforms and does not ask the linker, so automatically linked values are not refreshed.
void CStateSet::UpdateChangedUniforms()
{
    if (!m_program || !m_program->IsCompleted())
        return;
    for (const auto& [name, uniform] : m_vertexUniforms)
        if (uniform->GetRevision() > m_uniformsSentAt)
            m_program->ApplyUniformData(uniform.get(), CShader::ST_VERTEX);
    for (const auto& [name, uniform] : m_fragmentUniforms)
        if (uniform->GetRevision() > m_uniformsSentAt)
            m_program->ApplyUniformData(uniform.get(), CShader::ST_FRAGMENT);
    m_uniformsSentAt = CShaderUniform::GetLatestRevision();
}

void CStateSet::UpdateShaderParameters(CShaderUniformAutoLinker* linker)
{
    if (!m_program)
        return;
    // The linker must know the program before UpdateUniforms asks it to fill in and send its
    // values.
    if (linker)
        linker->SetCurrentShaderProgram(m_program.get());
    UpdateUniforms(linker);
}

void CStateSet::UpdateFinish(CShaderUniformAutoLinker* /*linker*/)
{
    // Sends enableNormal once more after the draw setup, and only for sets with the normal flag; a
    // program without that uniform in the set's fragment map needs nothing.
    if (!m_values.normal || !m_program)
        return;
    const auto it = m_fragmentUniforms.find("enableNormal");
    if (it != m_fragmentUniforms.end() && it->second)
        m_program->ApplyUniformData(it->second.get(), CShader::ST_FRAGMENT);
}

void CStateSet::Touch()
{
    for (const CRefPtr<CTextureState>& state : m_textureStates)
        if (CTexture* texture = state->GetTexture())
            texture->Touch();
    if (m_program)
        m_program->Touch();
}

} // namespace kbe
