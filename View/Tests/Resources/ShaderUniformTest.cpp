// Uniform values: sizes by kind, the array rules of SetData, auto-link sources and names.

#include <Brannick/GScene.h>
#include <Brannick/GShaderUniform.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kbe {
namespace {

using U = CShaderUniform;

// Copies count elements out of the uniform's raw block, so the result stays as it was when a later
// SetData changes or replaces the block. T must match the stored component type and count must not
// exceed what the block holds: neither is checked here, and a wrong pair would read past the end.
template <class T>
std::vector<T> Elements(const U& u, std::size_t count)
{
    const T* data = static_cast<const T*>(u.GetData());
    return std::vector<T>(data, data + count);
}

// Type and size are compared before the bytes, and the order matters: memcmp runs only once both
// blocks are known to have the same length. The name and the array size take no part, so two
// uniforms can be equal here while differing in those.
bool SameBytes(const U& a, const U& b)
{
    return a.GetDataType() == b.GetDataType() && a.GetDataSize() == b.GetDataSize() &&
        std::memcmp(a.GetData(), b.GetData(), std::size_t(a.GetDataSize())) == 0;
}

TEST(CShaderUniform, AutoLinkSourceNamesMatchExactly)
{
    // The codes are written as plain numbers and not as enumerators, so that moving an entry of
    // the enumeration shows up as a failure. The misspelt names are the real keys: correcting
    // DRIECTION to DIRECTION turns 14 into 0.
    const struct
    {
        const char* name;
        int code;
    } cases[] = {
        {"ALST_NO_AUTO_LINK", 0},
        {"ALST_VIEW_MATRIX", 1},
        {"ALST_TRANSPOSED_INVERSED_MODEL_MATRIX", 9},
        {"ALST_CAMERA_DRIECTION", 14},
        {"ALST_CAMERA_ORTHOWINDOWHEIGHT", 19},
        {"ALST_LIGHT_DIFFUSE", 29},
        {"ALST_LIGHT_DIRECTION_ARRAY", 39},
        {"ALST_LIGHT_HALF_VECTOR", 49},
        {"ALST_POINT_LIGHT_ARRAY", 59},
        {"ALST_CLIP_PLANE_ARRAY", 69},
        {"ALST_ELAPSED_TIME", 79},
        {"ALST_VIEWPORT_SIZE_RECIPOCAL", 83},
        {"ALST_TEXTURE_TRANSFORM_MATRIX", 89},
        {"ALST_ENBLE_COLORARRAY_MODE", 91},
        // Only the listed spelling, case and length match.
        {"ALST_CAMERA_DIRECTION", 0},
        {"alst_camera_driection", 0},
        {"ALST_CAMERA_DRIECTION ", 0},
        {"ALST_CAMERA_DRIECTIO", 0},
        {"", 0},
    };
    // A name that is not found answers 0, the same code as ALST_NO_AUTO_LINK, so the result alone
    // does not tell a caller whether the name was unknown.
    for (const auto& c : cases)
        EXPECT_EQ(U::GetAutoLinkSourceTypeByName(c.name), c.code) << '"' << c.name << '"';
}

TEST(CShaderUniform, ConstructorsFixTypeArraySizeAndBytes)
{
    // The data size is the element size times the element count: 4 CVec3<float> take 4 * 12 = 48
    // bytes. The array size is less regular: a single bool, int or double reports 0, while a
    // single float, vector, matrix or colour reports 1. A matrix vector also gets an _ARRAY type
    // of its own, even with one element, whereas float and vector lists keep the type of the
    // single value.
    const struct
    {
        const char* what;
        // A factory instead of a finished uniform, so each one is created inside the loop and
        // owned by the reference pointer there.
        std::function<U*()> make;
        U::EnDataType type;
        std::uint64_t arraySize;
        std::uint64_t dataSize;
    } cases[] = {
        {"name only", [] { return new U("u"); }, U::DT_NONE, 0, 0},
        {"bool", [] { return new U("u", true); }, U::DT_BOOL, 0, 4},
        {"int", [] { return new U("u", 7); }, U::DT_INT, 0, 4},
        {"float", [] { return new U("u", 1.5f); }, U::DT_FLOAT, 1, 4},
        {"double", [] { return new U("u", 2.5); }, U::DT_DOUBLE, 0, 8},
        {"CVec2<int>", [] { return new U("u", CVec2<int>(1, 2)); }, U::DT_INT_VEC2, 1, 8},
        {"CVec2<float>", [] { return new U("u", CVec2<float>(1, 2)); }, U::DT_FLOAT_VEC2, 1, 8},
        {"CVec2<double>", [] { return new U("u", CVec2<double>(1, 2)); }, U::DT_DOUBLE_VEC2, 1, 16},
        {"CVec3<int>", [] { return new U("u", CVec3<int>(1, 2, 3)); }, U::DT_INT_VEC3, 1, 12},
        {"CVec3<float>", [] { return new U("u", CVec3<float>(1, 2, 3)); }, U::DT_FLOAT_VEC3, 1, 12},
        {"CVec3<double>", [] { return new U("u", CVec3<double>(1, 2, 3)); }, U::DT_DOUBLE_VEC3, 1, 24},
        {"CVec4<int>", [] { return new U("u", CVec4<int>(1, 2, 3, 4)); }, U::DT_INT_VEC4, 1, 16},
        {"CVec4<float>", [] { return new U("u", CVec4<float>(1, 2, 3, 4)); }, U::DT_FLOAT_VEC4, 1, 16},
        {"CVec4<double>", [] { return new U("u", CVec4<double>(1, 2, 3, 4)); }, U::DT_DOUBLE_VEC4, 1, 32},
        {"CMatrix3<float>", [] { return new U("u", CMatrix3<float>()); }, U::DT_FLOAT_MAT3, 1, 36},
        {"CMatrix3<double>", [] { return new U("u", CMatrix3<double>()); }, U::DT_DOUBLE_MAT3, 1, 72},
        {"CMatrix4<float>", [] { return new U("u", CMatrix4<float>()); }, U::DT_FLOAT_MAT4, 1, 64},
        {"CMatrix4<double>", [] { return new U("u", CMatrix4<double>()); }, U::DT_DOUBLE_MAT4, 1, 128},
        {"colour", [] { return new U("u", CColor::Red); }, U::DT_FLOAT_VEC4, 1, 16},
        // Arrays of scalars and vectors count every element.
        {"5 floats", [] { return new U("u", std::vector<float>(5, 1.0f)); }, U::DT_FLOAT, 5, 20},
        {"3 CVec2<float>", [] { return new U("u", std::vector<CVec2<float>>(3)); }, U::DT_FLOAT_VEC2, 3, 24},
        {"4 CVec3<float>", [] { return new U("u", std::vector<CVec3<float>>(4)); }, U::DT_FLOAT_VEC3, 4, 48},
        {"2 CMatrix3<float>", [] { return new U("u", std::vector<CMatrix3<float>>(2)); }, U::DT_FLOAT_MAT3_ARRAY, 2,
         72},
        {"2 CMatrix3<double>", [] { return new U("u", std::vector<CMatrix3<double>>(2)); }, U::DT_DOUBLE_MAT3_ARRAY, 2,
         144},
        {"3 CMatrix4<float>", [] { return new U("u", std::vector<CMatrix4<float>>(3)); }, U::DT_FLOAT_MAT4_ARRAY, 3,
         192},
        {"1 CMatrix4<double>", [] { return new U("u", std::vector<CMatrix4<double>>(1)); }, U::DT_DOUBLE_MAT4_ARRAY, 1,
         128},
    };
    for (const auto& c : cases) {
        const CRefPtr<U> u = c.make();
        EXPECT_EQ(u->GetName(), "u");
        EXPECT_EQ(u->GetDataType(), c.type) << c.what;
        EXPECT_EQ(u->GetArraySize(), c.arraySize) << c.what;
        EXPECT_EQ(u->GetDataSize(), c.dataSize) << c.what;
        // Only the uniform built from a name alone has no block; GetData answers null for it, and
        // callers have to expect that.
        EXPECT_EQ(u->GetData() != nullptr, c.type != U::DT_NONE) << c.what;
        EXPECT_EQ(u->GetAutoLinkSourceType(), U::ALST_NO_AUTO_LINK) << c.what;
    }
}

TEST(CShaderUniform, ValuesAreStoredAsTheirComponents)
{
    const CRefPtr<U> flag = new U("b", true);
    // A bool is kept as a four-byte integer, true being 1, which is why it is read as int32 and
    // why its size above is 4.
    EXPECT_EQ(Elements<std::int32_t>(*flag, 1), std::vector<std::int32_t>{1});

    // Colour channels are divided by 255 on the way in: 51 / 255 = 0.2. The order stays red,
    // green, blue, alpha, and the comparison is exact, without a tolerance.
    const CRefPtr<U> colour = new U("c", CColor(255, 0, 51, 255));
    EXPECT_EQ(Elements<float>(*colour, 4), (std::vector<float>{1.0f, 0.0f, 0.2f, 1.0f}));

    CMatrix4<float> m;
    // A single marked element is enough to reveal a transposed copy: 5 set at index 12 would turn
    // up at index 3 if rows and columns were swapped.
    m.m[12] = 5.0f;
    const CRefPtr<U> matrix = new U("m", m);
    EXPECT_EQ(Elements<float>(*matrix, 16)[12], 5.0f) << "matrices keep the math types' memory order";

    // The list constructor accepts an empty vector but allocates nothing, so both the pointer and
    // the array size look like those of a uniform without a value.
    const CRefPtr<U> empty = new U("e", std::vector<float>());
    EXPECT_EQ(empty->GetData(), nullptr) << "an empty vector leaves no value";
    EXPECT_EQ(empty->GetArraySize(), 0u);
}

TEST(CShaderUniform, FloatArraysTakeTheNewLengthVectorArraysKeepTheLonger)
{
    // A float array follows the length of the newest list, here from 5 down to 3. An empty list is
    // the exception: it is ignored and does not shrink the array to 0.
    const CRefPtr<U> floats = new U("f", std::vector<float>{1, 2, 3, 4, 5});
    floats->SetData(std::vector<float>{7, 8, 9});
    EXPECT_EQ(floats->GetArraySize(), 3u);
    EXPECT_EQ(Elements<float>(*floats, 3), (std::vector<float>{7, 8, 9}));
    floats->SetData(std::vector<float>());
    EXPECT_EQ(floats->GetArraySize(), 3u) << "an empty vector changes nothing";

    const CRefPtr<U> vectors = new U("v");
    // The uniform was made from a name only, so this source is what gives it a value type. The
    // size check at the end, 7 elements of 16 bytes, relies on that type being four floats wide.
    vectors->SetAutoLinkSourceType(U::ALST_LIGHT_ASVECTOR4_VIEW_SPACE_ARRAY);
    // The x of each element is its index, so a kept element can be told from one that moved or was
    // overwritten.
    std::vector<CVec4<float>> five;
    for (int i = 0; i < 5; ++i)
        five.emplace_back(float(i), 0.0f, 0.0f, 1.0f);
    vectors->SetData(five);
    // Three elements written over five replace indices 0 to 2 and leave (3, 0, 0, 1) and (4, 0, 0,
    // 1) behind them. The array size therefore stays 5, unlike that of the float array above,
    // which dropped to 3.
    vectors->SetData(std::vector<CVec4<float>>(3, CVec4<float>(9, 9, 9, 9)));
    EXPECT_EQ(vectors->GetArraySize(), 5u);
    const auto stored = Elements<CVec4<float>>(*vectors, 5);
    EXPECT_EQ(stored[2], CVec4<float>(9, 9, 9, 9));
    EXPECT_EQ(stored[3], five[3]) << "elements past the shorter array keep their values";
    EXPECT_EQ(stored[4], five[4]);

    vectors->SetData(std::vector<CVec4<float>>(7));
    EXPECT_EQ(vectors->GetArraySize(), 7u) << "a longer array grows the uniform";
    EXPECT_EQ(vectors->GetDataSize(), 7u * 16u);
}

TEST(CShaderUniform, ScalarSettersKeepTheArraySizeSingleValuesMakeItOne)
{
    const CRefPtr<U> integer = new U("i", 1);
    // Writing an int to an int uniform leaves the array size at the constructor's 0; it does not
    // become 1.
    integer->SetData(42);
    EXPECT_EQ(integer->GetArraySize(), 0u);
    EXPECT_EQ(Elements<std::int32_t>(*integer, 1)[0], 42);

    const CRefPtr<U> array = new U("a", std::vector<float>{1, 2, 3, 4});
    // A single float does set the array size: four elements become one, and only the first may be
    // read afterwards.
    array->SetData(0.5f);
    EXPECT_EQ(array->GetArraySize(), 1u);
    EXPECT_EQ(Elements<float>(*array, 1)[0], 0.5f);
    EXPECT_EQ(array->GetDataType(), U::DT_FLOAT) << "SetData never changes the value type";
}

// State sets compare uniforms byte-wise over GetDataSize: arrays that differ past their
// first element must not compare equal.
TEST(CShaderUniform, ArraysThatDifferPastTheFirstElementCompareUnequal)
{
    // Both blocks are 12 bytes long and agree in the first 8; only the last float differs. A size
    // that covered just the first element would make them look equal.
    const CRefPtr<U> a = new U("f", std::vector<float>{1, 2, 3});
    const CRefPtr<U> b = new U("f", std::vector<float>{1, 2, 4});
    EXPECT_FALSE(SameBytes(*a, *b));
    // Writing the same three values makes the pair equal again, so the inequality before came from
    // the values and not from the uniforms being separate objects.
    b->SetData(std::vector<float>{1, 2, 3});
    EXPECT_TRUE(SameBytes(*a, *b));

    // The same for vectors: 24 bytes each, of which the first 12 are identical.
    const CRefPtr<U> c = new U("v", std::vector<CVec3<float>>{{1, 1, 1}, {2, 2, 2}});
    const CRefPtr<U> d = new U("v", std::vector<CVec3<float>>{{1, 1, 1}, {3, 3, 3}});
    EXPECT_FALSE(SameBytes(*c, *d));
}

// A block is sized for the uniform's own kind; a larger value of another kind grows it
// instead of writing past its end (the sanitizer build checks the writes).
TEST(CShaderUniform, LargerValuesOfAnotherKindGrowTheBlock)
{
    // The block starts with room for one int, 4 bytes, and the five floats need 20. The value type
    // is still the int type, and its 4 bytes times the new array size of 5 give the same 20.
    const CRefPtr<U> integer = new U("i", 1);
    integer->SetData(std::vector<float>{1, 2, 3, 4, 5});
    EXPECT_EQ(integer->GetArraySize(), 5u);
    EXPECT_EQ(integer->GetDataSize(), 4u * 5u);
    EXPECT_EQ(Elements<float>(*integer, 5), (std::vector<float>{1, 2, 3, 4, 5}));

    // From the 4 bytes of a bool to the 64 of a matrix. The element set is the last one, bytes 60
    // to 63, so a block that grew too little would be written or read beyond its end.
    const CRefPtr<U> flag = new U("b", false);
    CMatrix4<float> m;
    m.m[15] = 3.0f;
    flag->SetData(m);
    EXPECT_EQ(Elements<float>(*flag, 16)[15], 3.0f);

    // A float block of 4 bytes receives a double of 8. The value has to arrive as a double, not be
    // narrowed to the uniform's float type.
    const CRefPtr<U> single = new U("d", 1.5f);
    single->SetData(2.0);
    EXPECT_EQ(Elements<double>(*single, 1)[0], 2.0);

    // A value type that reports more than the value written still has its bytes.
    const CRefPtr<U> matrix = new U("m");
    // The source gives the uniform a 4x4 float matrix type, so GetDataSize answers 64 although the
    // int written next fills only 4 bytes. Code that copies GetDataSize bytes depends on the other
    // 60 existing.
    matrix->SetAutoLinkSourceType(U::ALST_MODEL_MATRIX);
    matrix->SetData(1);
    EXPECT_EQ(matrix->GetDataSize(), 64u);
    // Copying all 64 bytes makes the sanitizer check the whole reported range, not just the int at
    // its start.
    std::vector<unsigned char> bytes(64);
    std::memcpy(bytes.data(), matrix->GetData(), bytes.size());
    // Index 4 is the first byte behind the int.
    EXPECT_EQ(bytes[4], 0) << "bytes past the written value are zero";
}

TEST(CShaderUniform, SourceTypeFixesTheValueTypeOnlyWhenItChanges)
{
    // The value type follows from the source, not from the value already held: matrices that
    // transform normals are 3x3, the other matrices listed are 4x4, and array sources have the
    // type of one element.
    const struct
    {
        U::EnAutoLinkSourceType source;
        U::EnDataType type;
    } rows[] = {
        {U::ALST_VIEW_MATRIX, U::DT_FLOAT_MAT4},
        {U::ALST_MODEL_VIEW_PROJECT_INVERSED_MATRIX, U::DT_FLOAT_MAT4},
        {U::ALST_TEXTURE_TRANSFORM_MATRIX, U::DT_FLOAT_MAT4},
        {U::ALST_NORMAL_MATRIX, U::DT_FLOAT_MAT3},
        {U::ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX, U::DT_FLOAT_MAT3},
        {U::ALST_CAMERA_POSITION, U::DT_FLOAT_VEC3},
        {U::ALST_LIGHT_POSITION_VIEW_SPACE_ARRAY, U::DT_FLOAT_VEC3},
        {U::ALST_LIGHT_ATTENUATIONS, U::DT_FLOAT_VEC3},
        {U::ALST_DIRECTIONAL_LIGHT_ARRAY, U::DT_FLOAT_VEC3},
        {U::ALST_CAMERA_FAR_CULLING, U::DT_FLOAT},
        {U::ALST_LIGHT_INTENSITY_ARRAY, U::DT_FLOAT},
        {U::ALST_ALPHA_REFERENCEVALUE, U::DT_FLOAT},
        {U::ALST_CAMERA_ISORTHO, U::DT_BOOL},
        {U::ALST_ENBLE_COLORARRAY_MODE, U::DT_BOOL},
        {U::ALST_SCENE_AMBIENT, U::DT_FLOAT_VEC4},
        {U::ALST_LIGHT_PRODUCT_SPECULAR_ARRAY, U::DT_FLOAT_VEC4},
        {U::ALST_MATERIAL_EMISSION, U::DT_FLOAT_VEC4},
        {U::ALST_SCENE_TONEMAPPINGTYPE, U::DT_INT},
        {U::ALST_LIGHT_COUNT, U::DT_INT},
        {U::ALST_TEXTURE_ENVIRONMENT_MODE, U::DT_INT},
        {U::ALST_CLIP_PLANE_VOLUME_ARRAY, U::DT_FLOAT_VEC2},
        {U::ALST_VIEWPORT_SIZE_RECIPOCAL, U::DT_FLOAT_VEC2},
    };
    for (const auto& row : rows) {
        // A fresh int uniform for every row, so that no row sees the type or the source left by
        // the one before.
        const CRefPtr<U> u = new U("u", 1);
        u->SetAutoLinkSourceType(row.source);
        EXPECT_EQ(u->GetDataType(), row.type) << "source " << row.source;
        EXPECT_EQ(u->GetAutoLinkSourceType(), row.source);
    }

    const CRefPtr<U> u = new U("u", 1);
    u->SetAutoLinkSourceType(U::ALST_LIGHT_POSITION_VIEW_SPACE_ARRAY);
    // Overriding the type by hand makes a second application of the source visible: it would turn
    // the double back into a three-float vector.
    u->SetDataType(U::DT_DOUBLE);
    u->SetAutoLinkSourceType(U::ALST_LIGHT_POSITION_VIEW_SPACE_ARRAY);
    EXPECT_EQ(u->GetDataType(), U::DT_DOUBLE) << "the same source again changes nothing";
    u->SetAutoLinkSourceType(U::ALST_NO_AUTO_LINK);
    EXPECT_EQ(u->GetDataType(), U::DT_DOUBLE) << "no source leaves the value type";
    // The cast lets in a number that none of the listed sources has. The uniform must cope with it
    // without looking up a type that does not exist.
    u->SetAutoLinkSourceType(static_cast<U::EnAutoLinkSourceType>(500));
    EXPECT_EQ(u->GetDataType(), U::DT_DOUBLE) << "an unknown source leaves the value type";
}

TEST(CShaderUniform, SourceSceneBringsItsLights)
{
    const CRefPtr<CScene> scene = new CScene;
    // The map can stay empty because only its address is compared: the uniform answers with the
    // very pointer it was given.
    const LightMap others;
    const CRefPtr<U> u = new U("u");
    u->SetAutoLinkSourceScene(scene.get());
    EXPECT_EQ(u->GetAutoLinkSourceScene(), scene.get());
    EXPECT_EQ(u->GetAutoLinkSourceLights(), &scene->GetLights());

    u->SetAutoLinkSourceLights(&others);
    // The lights were replaced after the scene was set. If setting the same scene ran in full, it
    // would put the scene's own map back over them.
    u->SetAutoLinkSourceScene(scene.get());
    EXPECT_EQ(u->GetAutoLinkSourceLights(), &others) << "the same scene again changes nothing";

    // Clearing the scene clears the lights too, including a map that was set separately and never
    // belonged to that scene.
    u->SetAutoLinkSourceScene(nullptr);
    EXPECT_EQ(u->GetAutoLinkSourceScene(), nullptr);
    EXPECT_EQ(u->GetAutoLinkSourceLights(), nullptr);
}

TEST(CShaderUniform, CopiesOwnTheirValue)
{
    const CRefPtr<U> original = new U("f", std::vector<float>{1, 2, 3});
    // An index other than the value shows that the copy takes the auto-link settings along as well
    // as the bytes.
    original->SetAutoLinkSourceIndex(4);
    const CRefPtr<U> copy = new U(*original);
    // The copy is a new object with a single holder. The reference count belongs to each object
    // and must not be taken over from the original, or the copy could be deleted too early or
    // never.
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_NE(copy->GetData(), original->GetData());
    EXPECT_TRUE(SameBytes(*copy, *original));
    EXPECT_EQ(copy->GetAutoLinkSourceIndex(), 4u);

    // The copy must still read 1, 2, 3 after this. With a shared block it would change along with
    // the original, and both destructors would deal with the same memory.
    original->SetData(std::vector<float>{9, 9, 9});
    EXPECT_EQ(Elements<float>(*copy, 3), (std::vector<float>{1, 2, 3}));

    *copy = *original;
    // The assignment brings 9, 9, 9 into the copy's own block; the addresses have to remain
    // different here too.
    EXPECT_TRUE(SameBytes(*copy, *original));
    EXPECT_NE(copy->GetData(), original->GetData());
    EXPECT_EQ(copy->GetRefCount(), 1) << "assignment leaves the count";
}

} // namespace
} // namespace kbe

namespace kbe {
namespace {

TEST(CShaderUniformBlock, ChangingToALargerTypeCoversTheNewSize)
{
    CRefPtr<CShaderUniform> uniform(new CShaderUniform("u", 1.5f));
    // SetDataType alone raises the reported size from 4 to 64 bytes, with no SetData in between.
    // The block has to grow at this moment, since a reader may ask for the full size straight
    // away.
    uniform->SetDataType(CShaderParameter::DT_FLOAT_MAT4);
    ASSERT_EQ(uniform->GetDataSize(), 64u);
    const auto* bytes = static_cast<const unsigned char*>(uniform->GetData());
    float first = 0;
    // The float is copied out of the byte block instead of being read through a cast pointer,
    // which keeps to the language's aliasing rules.
    std::memcpy(&first, bytes, sizeof first);
    EXPECT_EQ(first, 1.5f) << "the value's own bytes stay";
    for (int i = 4; i < 64; ++i)
        EXPECT_EQ(bytes[i], 0) << "byte " << i; // ASan: the block really is 64 bytes long
}

} // namespace
} // namespace kbe
