/*
 * Checks a variant that holds one value of a fixed set of kinds. Values go in through the typed
 * SetValue or through SetValue2, which takes a kind and an untyped pointer. Get answers a pointer
 * for the exact kind held and null for any other, so the tests check the kind before they
 * dereference.
 */
#include <Orvell/CVariant.h>

#include <gtest/gtest.h>

#include <string>

namespace kbe {
namespace {

TEST(CVariant, HoldsOneValueOfItsKindsAndAnswersOnlyForThatKind)
{
    CVariant variant;
    EXPECT_TRUE(variant.IsEmpty());
    EXPECT_EQ(variant.Get<bool>(), nullptr);

    variant.SetValue(std::int32_t(-7));
    EXPECT_EQ(variant.GetDataType(), VXM_DT_INT32);
    ASSERT_NE(variant.Get<std::int32_t>(), nullptr);
    EXPECT_EQ(*variant.Get<std::int32_t>(), -7);
    EXPECT_EQ(variant.Get<std::uint64_t>(), nullptr) << "no conversion between kinds";

    // The literal decays to a pointer, which C++ would rather convert to bool than to
    // std::wstring, so text needs its own handling.
    variant.SetValue(L"up");
    EXPECT_EQ(variant.GetDataType(), VXM_DT_WSTRING) << "a literal is text, not a boolean";
    EXPECT_EQ(*variant.Get<std::wstring>(), L"up");

    // The copy owns its text, so the float stored next in variant leaves it alone.
    const CVariant copy = variant;
    variant.SetValue(2.5f);
    EXPECT_EQ(*copy.Get<std::wstring>(), L"up");
    EXPECT_EQ(*variant.Get<float>(), 2.5f);
    variant.Clear();
    EXPECT_TRUE(variant.IsEmpty());
}

TEST(CVariant, SetValue2CopiesTheValueOfTheTypeItIsNamedBy)
{
    const CVec3<float> vector(1, 2, 3);
    const std::wstring text = L"name";
    // Needs 40 bits, so a pass through a 32-bit integer would show.
    const std::uint64_t big = 0xFFFFFFFFFFull;
    const struct
    {
        const char* className;
        const void* data;
        eVXMDataType type;
    } cases[] = {{"CVec3<float>", &vector, VXM_DT_VEC3F},
                 {"wstring", &text, VXM_DT_WSTRING},
                 {"uint64", &big, VXM_DT_UINT64},
                 {"CVec3<double>", &vector, VXM_DT_EMPTY},
                 {"", &vector, VXM_DT_EMPTY}};
    for (const auto& c : cases) {
        EXPECT_EQ(CVariant::GetDataTypeFromClassName(c.className), c.type) << c.className;
        CVariant variant;
        // Starts with a value, so the empty cases prove that SetValue2 clears what was there.
        variant.SetValue(true);
        variant.SetValue2(CVariant::GetDataTypeFromClassName(c.className), c.data);
        EXPECT_EQ(variant.GetDataType(), c.type) << c.className;
    }
    // The loop compares kinds only; these calls check that the pointed-to values arrive too.
    CVariant variant;
    variant.SetValue2(VXM_DT_VEC3F, &vector);
    EXPECT_EQ(*variant.Get<CVec3<float>>(), vector);
    variant.SetValue2(VXM_DT_UINT64, &big);
    EXPECT_EQ(*variant.Get<std::uint64_t>(), big);
}

} // namespace
} // namespace kbe
