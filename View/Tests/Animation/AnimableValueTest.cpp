// Numeric values and the key frames that hold them: typed arithmetic, what reaches the host's
// setters, and copies that own their own values.

#include <Brannick/GAnimableValue.h>
#include <Brannick/GKeyFrame.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

// Records which setter received what.
class RecordingValue : public CAnimableValue
{
public:
    explicit RecordingValue(EnValueType type) : CAnimableValue(type) { }
    // Recorded like the setters, so a notification that SetValue should not send would show up as
    // an extra entry.
    void NotifyValueChanged() override { calls.push_back("changed"); }
    void SetValue(const int& v) override { calls.push_back("int " + std::to_string(v)); }
    void SetValue(const float& v) override { calls.push_back("float " + std::to_string(v)); }
    // One component is enough to tell the calls apart: x for two components, and the last one for
    // three and four.
    void SetValue(const CVec2<float>& v) override { calls.push_back("vec2 " + std::to_string(v.x)); }
    void SetValue(const CVec3<float>& v) override { calls.push_back("vec3 " + std::to_string(v.z)); }
    void SetValue(const CVec4<float>& v) override { calls.push_back("vec4 " + std::to_string(v.w)); }
    using CAnimableValue::SetValue;

    std::vector<std::string> calls;
};

TEST(AnimableValue, HandsEachTypeToItsSetterAndNothingElse)
{
    const struct
    {
        const char* name;
        // A plain number and not the enumeration, so that a case can ask for 7, which has no
        // enumerator.
        unsigned type;
        CNumericValue value;
        std::vector<std::string> calls;
    } cases[] = {
        {"int", 0, CNumericValue(7), {"int 7"}},
        {"float", 1, CNumericValue(0.5f), {"float 0.500000"}},
        {"2 components", 2, CNumericValue(CVec2<float>(3, 4)), {"vec2 3.000000"}},
        {"3 components", 3, CNumericValue(CVec3<float>(1, 2, 3)), {"vec3 3.000000"}},
        {"4 components", 4, CNumericValue(CVec4<float>(1, 2, 3, 4)), {"vec4 4.000000"}},
        {"a type outside the enumeration", 7, CNumericValue(7), {}},
        {"a value of another type", 1, CNumericValue(7), {}},
        {"an empty value", 1, CNumericValue(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case, so the calls of one case cannot leak into the next.
        const CRefPtr<RecordingValue> value = new RecordingValue(CAnimableValue::EnValueType(c.type));
        // This overload comes from the base class; without the using declaration the overrides
        // above would hide it. It picks the typed setter that the expected calls name.
        value->SetValue(c.value);
        EXPECT_EQ(value->calls, c.calls);
    }
}

TEST(NumericValue, ArithmeticKeepsTheTypeAndEmptinessSpreads)
{
    const CNumericValue one(1.0f), three(3.0f);
    // The usual form of interpolation between two keys, here 1 + (3 - 1) * 0.5 = 2.
    const CNumericValue mid = one + (three - one) * 0.5f;
    // Get returns a pointer that is null for another type, so it is checked before it is read.
    ASSERT_TRUE(mid.Get<float>());
    EXPECT_EQ(*mid.Get<float>(), 2.0f);
    EXPECT_FALSE(mid.Get<int>()) << "a float is no int";
    EXPECT_TRUE(mid.Holds(CAnimableValue::VT_FLOAT));

    const CNumericValue vector = CNumericValue(CVec3<float>(1, 2, 3)) * 2.0f;
    // The factor applies to each component.
    EXPECT_EQ(*vector.Get<CVec3<float>>(), CVec3<float>(2, 4, 6));
    EXPECT_EQ(*(CNumericValue(7) * 0.5f).Get<int>(), 3) << "ints truncate";
    // -3.5 becomes -3; rounding down would give -4.
    EXPECT_EQ(*(CNumericValue(-7) * 0.5f).Get<int>(), -3) << "toward zero";

    // An empty operand on either side makes the result empty instead of counting as zero.
    EXPECT_TRUE((CNumericValue() + one).IsEmpty());
    EXPECT_TRUE((one - CNumericValue()).IsEmpty());
    EXPECT_TRUE((CNumericValue() * 2.0f).IsEmpty());
    EXPECT_TRUE((one + CNumericValue(1)).IsEmpty()) << "different types do not add";
    EXPECT_FALSE(CNumericValue().Holds(CAnimableValue::VT_INT));
}

TEST(NumericKeyFrame, CopiesOwnAnIndependentValue)
{
    const CRefPtr<CNumericKeyFrame> empty = new CNumericKeyFrame(1.0f);
    // Copying has to work without a value to duplicate, and still takes the time along.
    const CRefPtr<CNumericKeyFrame> emptyCopy = new CNumericKeyFrame(*empty);
    EXPECT_TRUE(emptyCopy->GetValue().IsEmpty());
    EXPECT_EQ(emptyCopy->GetTime(), 1.0f);

    const CRefPtr<CNumericKeyFrame> original = new CNumericKeyFrame(2.0f);
    original->SetValue(CNumericValue(CVec2<float>(1, 2)));
    const CRefPtr<CNumericKeyFrame> copy = new CNumericKeyFrame(*original);
    // The original's count is 1 here. Had the copy taken it over, the CRefPtr would have raised it
    // to 2.
    EXPECT_EQ(copy->GetRefCount(), 1) << "a copy starts unreferenced";
    ASSERT_TRUE(copy->GetValue().Get<CVec2<float>>());
    // Compares the pointers, not the values, so two frames sharing one holder would fail.
    EXPECT_NE(copy->GetValue().Get<CVec2<float>>(), original->GetValue().Get<CVec2<float>>()) << "its own holder";
    // Puts an int in place of the original's vector; the copy must still answer with its two
    // components.
    original->SetValue(CNumericValue(5));
    EXPECT_EQ(*copy->GetValue().Get<CVec2<float>>(), CVec2<float>(1, 2));

    *empty = *copy;
    // Assignment brings both time and value, here into a frame that had no value.
    EXPECT_EQ(empty->GetTime(), 2.0f);
    EXPECT_EQ(*empty->GetValue().Get<CVec2<float>>(), CVec2<float>(1, 2));
    *empty = *emptyCopy;
    // Assigning from an empty frame clears the value that was there.
    EXPECT_TRUE(empty->GetValue().IsEmpty());
}

TEST(VertexMorphKeyFrame, ListsAreCopied)
{
    std::vector<CVec3<float>> vertices = {{1, 2, 3}};
    const CRefPtr<CVertexMorphKeyFrame> frame = new CVertexMorphKeyFrame(0.5f);
    // The setters return the frame, so the three lists can be set in one chain.
    frame->SetVertexList(vertices)->SetNormalList({{0, 0, 1}})->SetColorList({CColor::Red});
    // Changed after the call, so a frame that merely referred to the caller's list would now show
    // 9, 9, 9.
    vertices[0] = {9, 9, 9};
    EXPECT_EQ(frame->GetVertexList(), (std::vector<CVec3<float>>{{1, 2, 3}}));
    const CRefPtr<CVertexMorphKeyFrame> copy = new CVertexMorphKeyFrame(*frame);
    EXPECT_EQ(copy->GetNormalList(), frame->GetNormalList());
    EXPECT_EQ(copy->GetColorList(), (std::vector<CColor>{CColor::Red}));
    EXPECT_EQ(copy->GetTime(), 0.5f);
}

} // namespace
} // namespace kbe
