/*
 * Stores a shader parameter's value as a raw byte block together with its data type, array size
 * and, for auto-linked parameters, the source the value comes from. The SetData overloads lead to
 * Write, which takes a new revision, grows the block where needed and copies the bytes in. The
 * block must cover GetDataSize(), which depends on the type and the array size, so both are set
 * before the block is sized. Revisions come from one counter shared by all uniforms, which lets a
 * reader detect a change by comparing numbers.
 */
#include <Brannick/GShaderUniform.h>

#include <Brannick/GScene.h>

#include <Orvell/CColor.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace kbe {

// Values are copied with memcpy, so padding or extra members in a math type would end up in the
// block. A 3x3 float matrix has to be exactly 9 * 4 = 36 bytes.
static_assert(sizeof(CMatrix3<float>) == 36 && sizeof(CMatrix3<double>) == 72 && sizeof(CMatrix4<float>) == 64 &&
                  sizeof(CMatrix4<double>) == 128 && sizeof(CVec4<double>) == 32,
              "uniform values are the math types' elements in memory order");

namespace {

// Bytes of one element of each value type, indexed by the type.
constexpr std::uint64_t c_elementBytes[] = {0,  4,  4,  4,  4,  8,  8,   8,  16, 12, 12, 24,
                                            16, 16, 32, 36, 72, 64, 128, 36, 72, 64, 128};

// Indexed by the source's enum value, so the order must follow the enum. The spelling counts as
// well: GetAutoLinkSourceTypeByName compares these strings exactly.
constexpr const char* c_sourceNames[] = {
    "ALST_NO_AUTO_LINK",
    "ALST_VIEW_MATRIX",
    "ALST_PROJECT_MATRIX",
    "ALST_VIEW_PROJECT_MATRIX",
    "ALST_MODEL_MATRIX",
    "ALST_MODEL_VIEW_MATRIX",
    "ALST_MODEL_VIEW_PROJECT_MATRIX",
    "ALST_MODEL_VIEW_PROJECT_INVERSED_MATRIX",
    "ALST_NORMAL_MATRIX",
    "ALST_TRANSPOSED_INVERSED_MODEL_MATRIX",
    "ALST_TRANSPOSED_INVERSED_VIEW_MATRIX",
    "ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX",
    "ALST_CAMERA_POSITION",
    "ALST_CAMERA_POSITION_OBJECT_SPACE",
    "ALST_CAMERA_DRIECTION",
    "ALST_CAMERA_DRIECTION_OBJECT_SPACE",
    "ALST_CAMERA_FIELD_OF_VIEW",
    "ALST_CAMERA_FAR_CULLING",
    "ALST_CAMERA_NEAR_CULLING",
    "ALST_CAMERA_ORTHOWINDOWHEIGHT",
    "ALST_CAMERA_ISORTHO",
    "ALST_SCENE_AMBIENT",
    "ALST_SCENE_PRODUCT_COLOR",
    "ALST_ENABLE_LIGHT",
    "ALST_LIGHT_COUNT",
    "ALST_POINT_LIGHT_COUNT",
    "ALST_SPOT_LIGHT_COUNT",
    "ALST_DIRECTIONAL_LIGHT_COUNT",
    "ALST_LIGHT_AMBIENT",
    "ALST_LIGHT_DIFFUSE",
    "ALST_LIGHT_SPECULAR",
    "ALST_LIGHT_POSITION",
    "ALST_LIGHT_POSITION_OBJECT_SPACE",
    "ALST_LIGHT_POSITION_VIEW_SPACE",
    "ALST_LIGHT_POSITION_VIEW_SPACE_ARRAY",
    "ALST_LIGHT_DIRECTION",
    "ALST_LIGHT_DIRECTION_OBJECT_SPACE",
    "ALST_LIGHT_DIRECTION_VIEW_SPACE",
    "ALST_LIGHT_DIRECTION_VIEW_SPACE_ARRAY",
    "ALST_LIGHT_DIRECTION_ARRAY",
    "ALST_LIGHT_ASVECTOR4",
    "ALST_LIGHT_ASVECTOR4_OBJECT_SPACE",
    "ALST_LIGHT_ASVECTOR4_VIEW_SPACE",
    "ALST_LIGHT_ASVECTOR4_VIEW_SPACE_ARRAY",
    "ALST_LIGHT_ATTENUATIONS",
    "ALST_LIGHT_RANGE",
    "ALST_LIGHT_SPOT_EXPONENT",
    "ALST_LIGHT_SPOT_INNER_ANGLE",
    "ALST_LIGHT_SPOT_OUTER_ANGLE",
    "ALST_LIGHT_HALF_VECTOR",
    "ALST_LIGHT_HALF_VECTOR_VIEW_SPACE",
    "ALST_LIGHT_PRODUCT_AMBIENT",
    "ALST_LIGHT_PRODUCT_DIFFUSE",
    "ALST_LIGHT_PRODUCT_SPECULAR",
    "ALST_LIGHT_PRODUCT_AMBIENT_ARRAY",
    "ALST_LIGHT_PRODUCT_DIFFUSE_ARRAY",
    "ALST_LIGHT_PRODUCT_SPECULAR_ARRAY",
    "ALST_LIGHT_DIFFUSE_ARRAY",
    "ALST_LIGHT_INTENSITY_ARRAY",
    "ALST_POINT_LIGHT_ARRAY",
    "ALST_SPOT_LIGHT_ARRAY",
    "ALST_DIRECTIONAL_LIGHT_ARRAY",
    "ALST_FOG_MODE",
    "ALST_FOG_COLOR",
    "ALST_FOG_START",
    "ALST_FOG_END",
    "ALST_FOG_DENSITY",
    "ALST_CLIP_PLANE_COUNT",
    "ALST_CLIP_PLANE",
    "ALST_CLIP_PLANE_ARRAY",
    "ALST_CLIP_PLANE_VOLUME_ARRAY",
    "ALST_ENABLE_CLIPALONGNORMALPOSITIVEDIRECTION",
    "ALST_MATERIAL_AMBIENT",
    "ALST_MATERIAL_DIFFUSE",
    "ALST_MATERIAL_SPECULAR",
    "ALST_MATERIAL_SHININESS",
    "ALST_MATERIAL_EMISSION",
    "ALST_SCENE_TONEMAPPINGTYPE",
    "ALST_SCENE_TONEMAPPINGEXPOSURE",
    "ALST_ELAPSED_TIME",
    "ALST_ENABLE_IBL",
    "ALST_ENABLE_INSTANCED_GEOMETRY",
    "ALST_VIEWPORT_SIZE",
    "ALST_VIEWPORT_SIZE_RECIPOCAL",
    "ALST_TEXTURE_COUNT",
    "ALST_ENABLE_CLIPPLANEFILLFACE",
    "ALST_ENABLE_CLIPVOLUME",
    "ALST_ENBLE_ALPHATEST",
    "ALST_ALPHA_REFERENCEVALUE",
    "ALST_TEXTURE_TRANSFORM_MATRIX",
    "ALST_TEXTURE_ENVIRONMENT_MODE",
    "ALST_ENBLE_COLORARRAY_MODE",
};
// This catches a missing or surplus name, but not two names in the wrong order.
static_assert(std::size(c_sourceNames) == CShaderUniform::ALST_ENBLE_COLORARRAY_MODE + 1, "one name per source");

// The value type each source fixes; DT_NONE leaves the type as it is.
constexpr std::array<CShaderParameter::EnDataType, std::size(c_sourceNames)> MakeSourceValueTypes()
{
    using P = CShaderParameter;
    // Starts zeroed. The calls below cover sources 1 to 91 between them, so source 0 alone keeps
    // the zero value.
    std::array<P::EnDataType, std::size(c_sourceNames)> types{};
    const auto set = [&types](std::initializer_list<int> sources, P::EnDataType type) {
        for (int s : sources)
            types[std::size_t(s)] = type;
    };
    // Both ends are included: range(8, 11) sets four sources.
    const auto range = [&types](int first, int last, P::EnDataType type) {
        for (int s = first; s <= last; ++s)
            types[std::size_t(s)] = type;
    };
    // The numbers are positions in c_sourceNames: ALST_CAMERA_FAR_CULLING is 17 and gets DT_FLOAT
    // from range(16, 19). A source inserted in the middle shifts all the numbers after it.
    range(1, 7, P::DT_FLOAT_MAT4);
    set({89}, P::DT_FLOAT_MAT4);
    range(8, 11, P::DT_FLOAT_MAT3);
    range(12, 15, P::DT_FLOAT_VEC3);
    range(31, 39, P::DT_FLOAT_VEC3);
    set({44, 49, 50}, P::DT_FLOAT_VEC3);
    range(59, 61, P::DT_FLOAT_VEC3);
    range(16, 19, P::DT_FLOAT);
    range(45, 48, P::DT_FLOAT);
    set({58, 64, 65, 66, 75, 78, 79, 88}, P::DT_FLOAT);
    set({20, 23, 71, 80, 81, 85, 86, 87, 91}, P::DT_BOOL);
    set({21, 22, 28, 29, 30, 40, 41, 42, 43, 63, 68, 69, 76}, P::DT_FLOAT_VEC4);
    range(51, 57, P::DT_FLOAT_VEC4);
    range(72, 74, P::DT_FLOAT_VEC4);
    range(24, 27, P::DT_INT);
    set({62, 67, 77, 84, 90}, P::DT_INT);
    set({70, 82, 83}, P::DT_FLOAT_VEC2);
    return types;
}

constexpr auto c_sourceValueTypes = MakeSourceValueTypes();

// Uniforms are made on loader threads too.
std::atomic<std::uint64_t> s_latestRevision{0};

} // namespace

// If this still equals a number read earlier, no uniform has taken a new revision in between. The
// relaxed order covers the counter alone; it does not make another thread's value bytes visible.
std::uint64_t CShaderUniform::GetLatestRevision()
{
    return s_latestRevision.load(std::memory_order_relaxed);
}

void CShaderUniform::MarkChanged()
{
    // fetch_add returns the number before the addition, hence the + 1: with the counter at 41 this
    // uniform gets 42, and so does GetLatestRevision. The atomic step keeps two threads from
    // drawing the same number.
    m_revision = s_latestRevision.fetch_add(1, std::memory_order_relaxed) + 1;
}

// For constructors, where no block exists yet. The count is in units of T and sizes the block,
// while arraySize is the number of logical elements: a colour passes 4 floats with array size 1,
// giving a block of 16 bytes for one vector.
template <class T>
void CShaderUniform::Construct(EnDataType type, const T* values, std::size_t count, std::uint64_t arraySize)
{
    SetDataType(type);
    m_arraySize = arraySize;
    // An empty array keeps its type and array size 0 but gets no block.
    if (count == 0)
        return;
    m_blockSize = count * sizeof(T);
    m_data = std::make_unique<unsigned char[]>(m_blockSize);
    std::memcpy(m_data.get(), values, m_blockSize);
}

CShaderUniform::CShaderUniform(const std::string& name) : CShaderParameter(name)
{ }

// The whole value is one element of its own type, so count and array size are both 1.
#define KBE_UNIFORM_SINGLE(ValueType, TypeCode)                                                                        \
    CShaderUniform::CShaderUniform(const std::string& name, const ValueType& value) : CShaderParameter(name)           \
    {                                                                                                                  \
        Construct(TypeCode, &value, 1, 1);                                                                             \
    }
KBE_UNIFORM_SINGLE(CVec2<int>, DT_INT_VEC2)
KBE_UNIFORM_SINGLE(CVec2<float>, DT_FLOAT_VEC2)
KBE_UNIFORM_SINGLE(CVec2<double>, DT_DOUBLE_VEC2)
KBE_UNIFORM_SINGLE(CVec3<int>, DT_INT_VEC3)
KBE_UNIFORM_SINGLE(CVec3<float>, DT_FLOAT_VEC3)
KBE_UNIFORM_SINGLE(CVec3<double>, DT_DOUBLE_VEC3)
KBE_UNIFORM_SINGLE(CVec4<int>, DT_INT_VEC4)
KBE_UNIFORM_SINGLE(CVec4<float>, DT_FLOAT_VEC4)
KBE_UNIFORM_SINGLE(CVec4<double>, DT_DOUBLE_VEC4)
KBE_UNIFORM_SINGLE(CMatrix3<float>, DT_FLOAT_MAT3)
KBE_UNIFORM_SINGLE(CMatrix3<double>, DT_DOUBLE_MAT3)
KBE_UNIFORM_SINGLE(CMatrix4<float>, DT_FLOAT_MAT4)
KBE_UNIFORM_SINGLE(CMatrix4<double>, DT_DOUBLE_MAT4)
#undef KBE_UNIFORM_SINGLE

#define KBE_UNIFORM_ARRAY(ElementType, TypeCode)                                                                       \
    CShaderUniform::CShaderUniform(const std::string& name, const std::vector<ElementType>& values)                    \
        : CShaderParameter(name)                                                                                       \
    {                                                                                                                  \
        Construct(TypeCode, values.data(), values.size(), values.size());                                              \
    }
KBE_UNIFORM_ARRAY(float, DT_FLOAT)
KBE_UNIFORM_ARRAY(CVec2<float>, DT_FLOAT_VEC2)
KBE_UNIFORM_ARRAY(CVec3<float>, DT_FLOAT_VEC3)
KBE_UNIFORM_ARRAY(CMatrix3<float>, DT_FLOAT_MAT3_ARRAY)
KBE_UNIFORM_ARRAY(CMatrix3<double>, DT_DOUBLE_MAT3_ARRAY)
KBE_UNIFORM_ARRAY(CMatrix4<float>, DT_FLOAT_MAT4_ARRAY)
KBE_UNIFORM_ARRAY(CMatrix4<double>, DT_DOUBLE_MAT4_ARRAY)
#undef KBE_UNIFORM_ARRAY

CShaderUniform::CShaderUniform(const std::string& name, const CColor& value) : CShaderParameter(name)
{
    // Stored as four floats, so a colour and a four-component float vector have the same type and
    // layout.
    float rgba[4];
    value.MakeFloatArray(rgba);
    Construct(DT_FLOAT_VEC4, rgba, 4, 1);
}

CShaderUniform::CShaderUniform(const std::string& name, int value) : CShaderParameter(name)
{
    // Fixed at 32 bits whatever the width of int. The array size of 0 marks a plain scalar, which
    // GetDataSize still counts as one element.
    const std::int32_t v = value;
    Construct(DT_INT, &v, 1, 0);
}

CShaderUniform::CShaderUniform(const std::string& name, float value) : CShaderParameter(name)
{
    Construct(DT_FLOAT, &value, 1, 1);
}

CShaderUniform::CShaderUniform(const std::string& name, double value) : CShaderParameter(name)
{
    Construct(DT_DOUBLE, &value, 1, 0);
}

CShaderUniform::CShaderUniform(const std::string& name, bool value) : CShaderParameter(name)
{
    // Booleans take a full 32-bit integer of 0 or 1, not the single byte of a C++ bool.
    const std::int32_t v = value ? 1 : 0;
    Construct(DT_BOOL, &v, 1, 0);
}

CShaderUniform::CShaderUniform(const CShaderUniform& other)
    : CShaderParameter(other), m_sourceType(other.m_sourceType), m_sourceIndex(other.m_sourceIndex),
      m_samplerType(other.m_samplerType), m_arraySize(other.m_arraySize),
      m_lightAsSourceCamera(other.m_lightAsSourceCamera), m_sourceCamera(other.m_sourceCamera),
      m_sourceScene(other.m_sourceScene), m_sourceLights(other.m_sourceLights),
      m_sourceRenderable(other.m_sourceRenderable)
{
    // The bytes are copied into a block of their own, with unsigned char as T so that the count is
    // the block size. The revision is not taken over; Construct draws a new one. The camera,
    // scene, lights and renderable stay those of the other uniform.
    if (other.m_data)
        Construct(other.GetDataType(), other.m_data.get(), other.m_blockSize, other.m_arraySize);
}

CShaderUniform& CShaderUniform::operator=(const CShaderUniform& other)
{
    if (this != &other) {
        // The copy is made first, so a failed allocation leaves this uniform as it was. Its block
        // is then moved over along with the matching size.
        CShaderUniform copy(other);
        CShaderParameter::operator=(copy);
        m_sourceType = copy.m_sourceType;
        m_sourceIndex = copy.m_sourceIndex;
        m_samplerType = copy.m_samplerType;
        m_data = std::move(copy.m_data);
        m_blockSize = copy.m_blockSize;
        m_arraySize = copy.m_arraySize;
        m_lightAsSourceCamera = copy.m_lightAsSourceCamera;
        m_sourceCamera = copy.m_sourceCamera;
        m_sourceScene = copy.m_sourceScene;
        m_sourceLights = copy.m_sourceLights;
        m_sourceRenderable = copy.m_sourceRenderable;
        MarkChanged();
    }
    return *this;
}

CShaderUniform::~CShaderUniform() = default;

// The size has to go to zero with the block, or Reserve would take the missing block for one that
// is large enough.
void CShaderUniform::FreeBlock()
{
    m_data.reset();
    m_blockSize = 0;
}

// The data type is not changed here, and bytes of the block beyond the given size keep their old
// content. The source must not lie inside this uniform's own block, since growing frees it.
// Writing an 8-byte double over a 4-byte block grows it to at least 8.
void CShaderUniform::Write(const void* bytes, std::size_t size)
{
    MarkChanged();
    // A block is sized by the value it was made for; a larger value of another kind, or a
    // value type that reports more bytes than the block holds, must not reach past it.
    Reserve(std::max<std::size_t>(size, std::size_t(GetDataSize())));
    std::memcpy(m_data.get(), bytes, size);
}

// Grows but never shrinks. Going from 16 to 64 bytes keeps the first 16 and leaves the other 48
// zero.
void CShaderUniform::Reserve(std::size_t size)
{
    if (size <= m_blockSize)
        return;
    auto grown = std::make_unique<unsigned char[]>(size); // value-initialised: zeros
    if (m_data)
        std::memcpy(grown.get(), m_data.get(), m_blockSize);
    m_data = std::move(grown);
    m_blockSize = size;
}

void CShaderUniform::SetDataType(EnDataType type)
{
    // Set before the block is checked, because GetDataSize reads the new type. A uniform without a
    // block gets none here; Write makes it with the first value.
    CShaderParameter::SetDataType(type);
    MarkChanged();
    // Readers take GetDataSize() bytes: a type that needs more than the value holds gets
    // a block that covers it, so nothing reads past the end.
    if (m_data)
        Reserve(std::size_t(GetDataSize()));
}

// T is copied byte by byte, so it must be a plain value type without pointers to its content.
template <class T>
void CShaderUniform::WriteSingle(const T& value)
{
    // Comes before Write, which asks GetDataSize for the block size. After an array of 10, the old
    // count would still make the value report ten elements.
    m_arraySize = 1;
    Write(&value, sizeof(T));
}

template <class T>
void CShaderUniform::WriteArray(const std::vector<T>& values)
{
    const std::uint64_t n = values.size();
    // A longer array drops the old block, so nothing of it is carried over. A shorter one
    // overwrites the front: 3 values into an array of 8 replace the first 3, the other 5 stay, and
    // the array size remains 8.
    if (!m_data || m_arraySize < n) {
        FreeBlock();
        m_arraySize = n;
    }
    // An empty vector takes no new revision, and its data pointer may be null.
    if (n != 0)
        Write(values.data(), values.size() * sizeof(T));
}

// Like the double and bool overloads, this leaves the array size alone, matching the constructors
// that give these scalars an array size of 0. The float overload goes through WriteSingle and sets
// it to 1.
void CShaderUniform::SetData(int value)
{
    const std::int32_t v = value;
    Write(&v, sizeof v);
}

void CShaderUniform::SetData(double value)
{
    Write(&value, sizeof value);
}

void CShaderUniform::SetData(bool value)
{
    const std::int32_t v = value ? 1 : 0;
    Write(&v, sizeof v);
}

void CShaderUniform::SetData(float value)
{
    WriteSingle(value);
}

void CShaderUniform::SetData(const CColor& value)
{
    // With this array as T, WriteSingle copies all four floats, 16 bytes, in one go.
    std::array<float, 4> rgba;
    value.MakeFloatArray(rgba.data());
    WriteSingle(rgba);
}

// From here to the 4x4 double matrix the overloads differ in the number of bytes copied. None of
// them sets the data type, so a caller who switches to another kind of value must also call
// SetDataType.
void CShaderUniform::SetData(const CVec2<int>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CVec2<float>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CVec2<double>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CVec3<int>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CVec3<float>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CVec3<double>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CVec4<int>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CVec4<float>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CVec4<double>& value)
{
    WriteSingle(value);
}
// Matrices are stored in the math type's memory order, without transposing.
void CShaderUniform::SetData(const CMatrix3<float>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CMatrix3<double>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CMatrix4<float>& value)
{
    WriteSingle(value);
}
void CShaderUniform::SetData(const CMatrix4<double>& value)
{
    WriteSingle(value);
}

// The vector overloads up to the double matrices share WriteArray, so a shorter vector updates the
// front of the array and does not shorten it.
void CShaderUniform::SetData(const std::vector<CVec2<float>>& values)
{
    WriteArray(values);
}
void CShaderUniform::SetData(const std::vector<CVec3<float>>& values)
{
    WriteArray(values);
}
void CShaderUniform::SetData(const std::vector<CVec4<float>>& values)
{
    WriteArray(values);
}
void CShaderUniform::SetData(const std::vector<CMatrix3<float>>& values)
{
    WriteArray(values);
}
void CShaderUniform::SetData(const std::vector<CMatrix3<double>>& values)
{
    WriteArray(values);
}
void CShaderUniform::SetData(const std::vector<CMatrix4<float>>& values)
{
    WriteArray(values);
}
void CShaderUniform::SetData(const std::vector<CMatrix4<double>>& values)
{
    WriteArray(values);
}

// Unlike WriteArray, this follows the new length in both directions: 3 values after an array of 8
// leave an array of 3. An empty vector changes nothing.
void CShaderUniform::SetData(const std::vector<float>& values)
{
    if (values.empty())
        return;
    // Dropping the block on a change of length keeps old elements from staying behind the new
    // ones. With an array size of 0 the block is kept and grown if needed.
    if (m_arraySize != 0 && m_arraySize != values.size())
        FreeBlock();
    m_arraySize = values.size();
    Write(values.data(), values.size() * sizeof(float));
}

std::uint64_t CShaderUniform::GetDataSize() const
{
    const EnDataType type = GetDataType();
    // Types outside the table report 0 bytes; Write then sizes the block by the value alone.
    if (type <= DT_NONE || type > DT_DOUBLE_MAT4_ARRAY)
        return 0;
    const std::uint64_t element = c_elementBytes[type];
    // Matrix arrays take the array size as it is, so three 4x4 float matrices give 3 * 64 = 192
    // bytes and an empty array gives 0. The other types count at least one element.
    if (type >= DT_FLOAT_MAT3_ARRAY)
        return m_arraySize * element;
    // Arrays of scalars and vectors count every element, so that state sets whose arrays
    // differ past the first element do not compare equal; scalars made with array size 0
    // still hold one element.
    return element * std::max<std::uint64_t>(m_arraySize, 1);
}

void CShaderUniform::SetAutoLinkSourceType(EnAutoLinkSourceType source)
{
    // Setting the same source again does not touch the data type, so a type chosen by hand
    // afterwards is kept.
    if (source == m_sourceType)
        return;
    m_sourceType = source;
    // ALST_NO_AUTO_LINK and values beyond the table leave the type alone. Otherwise SetDataType
    // also takes a new revision and enlarges an existing block that is too small for the new type.
    if (source > ALST_NO_AUTO_LINK && std::size_t(source) < c_sourceValueTypes.size() &&
        c_sourceValueTypes[std::size_t(source)] != DT_NONE)
        SetDataType(c_sourceValueTypes[std::size_t(source)]);
}

void CShaderUniform::SetAutoLinkSourceScene(CScene* scene)
{
    if (scene == m_sourceScene)
        return;
    m_sourceScene = scene;
    // Points at the scene's own light list, so later changes to the lights are seen through it,
    // but the pointer is valid only while the scene lives. A null scene clears both.
    m_sourceLights = scene ? &scene->GetLights() : nullptr;
}

CShaderUniform::EnAutoLinkSourceType CShaderUniform::GetAutoLinkSourceTypeByName(const std::string& name)
{
    // Built once, on the first call, and then searched from the front.
    static const std::vector<std::string> table(std::begin(c_sourceNames), std::end(c_sourceNames));
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == name)
            return EnAutoLinkSourceType(i);
    // An unknown name gives the same answer as the name ALST_NO_AUTO_LINK itself, so a caller
    // cannot tell the two apart.
    return ALST_NO_AUTO_LINK;
}

} // namespace kbe
