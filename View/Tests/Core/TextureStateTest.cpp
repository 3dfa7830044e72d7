// Texture states: filter rules and their notes, wrapping, equality, and how a change reaches
// the state set that owns the state.

#include "Support/TempDir.h"
#include "Support/TestImages.h"
#include "Support/TestStateSets.h"

#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kbe::test {
namespace {

using TS = CTextureState;

// The fixture adds nothing of its own, so each test builds its states from scratch. Most pass a
// null parent and look at the state alone; the last two create states through a CStateSet to see
// the link back to the owner.
class TextureStates : public StateFixture
{ };

TEST_F(TextureStates, FilterSettingsAreAcceptedRefusedOrDegraded)
{
    // Shared because two rows expect the same note: mag with mode 8 and anisotropy with mode 5.
    const std::string anisotropicError = "Error: anisotropic filter can not be set by min or mag filter mode!\n";
    // Modes are plain integers so that a row can also hold a value such as 9. A degraded mode
    // counts as accepted: mag with mode 4 prints a note, answers the state and reads back as 2.
    const struct
    {
        TS::EnFilterParameter parameter;
        int mode;
        std::optional<EnTextureUsage> usage; // none: a state without a texture
        bool refused;
        // For a refused row this is the default as GetFilter reports it. The min default is 6, so
        // after refusing mode 5 a TU_MIPMAP or TU_RENDERTARGET texture reads 6, while a TU_STATIC
        // one reads 2.
        int answered; // GetFilter afterwards
        // The exact text on stdout; empty means that nothing may be printed, as for min mode 3 on
        // TU_STATIC, which is accepted silently and only read back as 1.
        std::string note;
    } rows[] = {
        {TS::FP_MAG, 1, TU_MIPMAP, false, 1, ""},
        {TS::FP_MAG, 3, TU_MIPMAP, false, 1,
         "Waring: nearest mipmap nearest filter can not be set by mag filter mode, the mag filter mode will be "
         "automatically degraded to nearest filter!\n"},
        {TS::FP_MAG, 4, TU_MIPMAP, false, 2,
         "Waring: nearest mipmap linear filter can not be set by mag filter mode, the mag filter mode will be "
         "automatically degraded to linear filter!\n"},
        {TS::FP_MAG, 5, TU_MIPMAP, false, 1,
         "Waring: linear mipmap nearest filter can not be set by mag filter mode, the mag filter mode will be "
         "automatically degraded to nearest filter!\n"},
        {TS::FP_MAG, 6, TU_MIPMAP, false, 2,
         "Waring: linear mipmap linear filter can not be set by mag filter mode, the mag filter mode will be "
         "automatically degraded to linear filter!\n"},
        {TS::FP_MAG, 8, TU_MIPMAP, true, 2, anisotropicError},
        {TS::FP_MAG, 9, TU_MIPMAP, false, 2, ""},
        {TS::FP_MIN, 5, TU_STATIC, true, 2,
         "Error: min filter can not be set by mipmap filter mode when texture usage is not TU_MIPMAP!\n"},
        {TS::FP_MIN, 5, TU_RENDERTARGET, true, 6,
         "Error: min filter can not be set by mipmap filter mode when texture usage is not TU_MIPMAP!\n"},
        {TS::FP_MIN, 5, TU_MIPMAP, false, 5, ""},
        {TS::FP_MIN, 5, std::nullopt, false, 1, ""},
        {TS::FP_MIN, 3, TU_STATIC, false, 1, ""},
        {TS::FP_MIN, 3, TU_MIPMAP, false, 3, ""},
        {TS::FP_MIN, 7, TU_MIPMAP, true, 6, "Error: min filter can not be set by anisotropic filter mode!\n"},
        {TS::FP_ANISOTROPY, 5, TU_MIPMAP, true, 8, anisotropicError},
        {TS::FP_ANISOTROPY, 7, TU_MIPMAP, false, 7, ""},
    };
    int row = 0;
    for (const auto& r : rows) {
        // A new state for each row keeps an earlier row's filter from showing up as the value left
        // after a refusal.
        TS state(nullptr);
        if (r.usage)
            state.SetTexture(Texture(L"usage" + std::to_wstring(int(*r.usage)), *r.usage));
        ::testing::internal::CaptureStdout();
        // The capture starts after SetTexture, so only output from this call is compared with the
        // note. It has to be fetched before the next row, since gtest allows one stdout capture at
        // a time.
        const TS* answer = state.SetFilter(r.parameter, TS::EnFilterMode(r.mode));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.note) << "row " << row;
        // A null answer is the only sign of refusal in the return value; accepted and degraded
        // modes both answer the state itself.
        EXPECT_EQ(answer, r.refused ? nullptr : &state) << "row " << row;
        EXPECT_EQ(state.GetFilter(r.parameter), r.answered) << "row " << row;
        ++row;
    }

    TS state(nullptr);
    ::testing::internal::CaptureStdout();
    // The value 6 is none of the filter parameters used above, and the call answers null without a
    // note.
    EXPECT_EQ(state.SetFilter(static_cast<TS::EnFilterParameter>(6), TS::FM_NEAREST), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "another parameter is refused silently";
}

// The two-argument setter takes min first, then mag, and handles them separately. Its answer can't
// be used to detect a refusal, unlike that of the one-parameter setter.
TEST_F(TextureStates, CombinedFilterSetterAnswersTheStateEvenWhenOneIsRefused)
{
    TS state(nullptr);
    state.SetTexture(Texture(L"plain", TU_STATIC));
    ::testing::internal::CaptureStdout();
    // Min is refused because the texture is TU_STATIC, yet mag still becomes nearest.
    EXPECT_EQ(state.SetFilter(TS::FM_LINEAR_MIPMAP_LINEAR, TS::FM_NEAREST), &state);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("TU_MIPMAP"), std::string::npos);
    EXPECT_EQ(state.GetFilter(TS::FP_MAG), TS::FM_NEAREST);

    CTexture* texture = Texture(L"later");
    state.SetTexture(texture);
    EXPECT_EQ(state.GetFilter(TS::FP_MIN), TS::FM_LINEAR_MIPMAP_LINEAR) << "the default was kept";
    // Only the texture changes here, not the state. GetFilter therefore works out the reduction on
    // each read from the current usage, and the stored min filter stays as it was.
    texture->SetUsage(TU_STATIC);
    EXPECT_EQ(state.GetFilter(TS::FP_MIN), TS::FM_LINEAR) << "reduced while the texture is not mipmapped";
}

TEST_F(TextureStates, WithoutATextureTheStateAnswersAsForAPlainTexture)
{
    const TS state(nullptr);
    EXPECT_TRUE(state.IsInvalid());
    EXPECT_EQ(state.GetTextureName(), L"");
    EXPECT_EQ(state.GetTextureType(), TEX_TYPE_2D);
    // The stored default is the mipmap filter, but with no texture there are no mipmaps to use, so
    // it reads as plain linear.
    EXPECT_EQ(state.GetFilter(TS::FP_MIN), TS::FM_LINEAR);
    EXPECT_EQ(state.GetFilter(TS::FP_MAG), TS::FM_LINEAR);
    EXPECT_EQ(state.GetFilter(TS::FP_ANISOTROPY), TS::FM_ANISOTROPIC_2);
    EXPECT_EQ(state.GetEnvironmentMode(), 1);
    EXPECT_EQ(state.GetEnvironmentColor(), CColor::White);
    EXPECT_EQ(state.GetTextureBorderColour(), CColor::Black);
}

// The fallback to the first wrap mode holds for reading only. Writing through an unknown parameter
// changes none of the three.
TEST_F(TextureStates, WrapParametersOutsideTheThreeMeanTheFirst)
{
    TS state(nullptr);
    state.SetWrap(static_cast<TS::EnWrapMode>(4), static_cast<TS::EnWrapMode>(5), static_cast<TS::EnWrapMode>(6));
    // Parameters 0 and 4 lie on either side of the valid ones. If either write landed in the first
    // mode, the read below would give 9 instead of 4.
    state.SetWrap(static_cast<TS::EnWrapParameter>(0), static_cast<TS::EnWrapMode>(9));
    state.SetWrap(static_cast<TS::EnWrapParameter>(4), static_cast<TS::EnWrapMode>(9));
    EXPECT_EQ(state.GetWrap(static_cast<TS::EnWrapParameter>(0)), 4);
    EXPECT_EQ(state.GetWrap(TS::WP_SECOND), 5);
    EXPECT_EQ(state.GetWrap(TS::WP_THIRD), 6);
    // Setting one parameter replaces the 5 stored by the three-argument call with 1.
    state.SetWrap(TS::WP_SECOND, TS::WM_CLAMP_TO_EDGE);
    EXPECT_EQ(state.GetWrap(TS::WP_SECOND), 1);
}

// Each round copies the base, changes one property and expects inequality, then assigns the
// changed copy to check that assignment carries the same property. A property added to the state
// needs a row here.
TEST_F(TextureStates, EqualityCoversEverythingButTheParent)
{
    CStateSet parent;
    TS base(nullptr);
    base.SetTexture(Texture(L"a"));
    const CMatrix4<float> shift = CMatrix4<float>::MakeTranslation(CVec3<float>(1, 0, 0));
    const struct
    {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so the other texture and
        // the matrix come in as arguments, even where a row ignores them.
        void (*change)(TS&, CTexture*, const CMatrix4<float>&);
    } changes[] = {
        {"coordinate set", [](TS& s, CTexture*, const CMatrix4<float>&) { s.SetTextureCoordSet(1); }},
        {"environment mode", [](TS& s, CTexture*, const CMatrix4<float>&) { s.SetEnvironmentMode(TS::EM_MODULATE); }},
        {"environment colour", [](TS& s, CTexture*, const CMatrix4<float>&) { s.SetEnvironmentColor(CColor::Red); }},
        {"border colour", [](TS& s, CTexture*, const CMatrix4<float>&) { s.SetTextureBorderColour(CColor::Red); }},
        {"a wrap mode",
         [](TS& s, CTexture*, const CMatrix4<float>&) { s.SetWrap(TS::WP_THIRD, TS::WM_CLAMP_TO_EDGE); }},
        {"a filter", [](TS& s, CTexture*, const CMatrix4<float>&) { s.SetFilter(TS::FP_MAG, TS::FM_NEAREST); }},
        {"texture", [](TS& s, CTexture* other, const CMatrix4<float>&) { s.SetTexture(other); }},
        {"transform", [](TS& s, CTexture*, const CMatrix4<float>& m) { s.SetUseTransform(&m); }},
    };
    CTexture* other = Texture(L"b");
    EXPECT_FALSE(base.EqualTo(nullptr));
    for (const auto& c : changes) {
        // The copy has a parent and the base has none, so the equality that follows shows that the
        // parent is left out of the comparison.
        TS copy(&parent, base);
        EXPECT_TRUE(copy.EqualTo(&base)) << "a copy under another parent";
        c.change(copy, other, shift);
        EXPECT_FALSE(copy.EqualTo(&base)) << c.what;
        // Both directions are checked because a one-sided comparison could miss a value that only
        // one state has, such as the transform.
        EXPECT_FALSE(base.EqualTo(&copy)) << c.what;
        TS again(nullptr);
        again = copy;
        EXPECT_TRUE(again.EqualTo(&copy)) << "assignment copies the " << c.what;
        // Assignment leaves the target's own parent alone: the copy belongs to a set, but this
        // state still has none.
        EXPECT_EQ(again.GetParent(), nullptr);
    }
}

TEST_F(TextureStates, CopiesOwnTheirTransform)
{
    const CMatrix4<float> shift = CMatrix4<float>::MakeTranslation(CVec3<float>(0, 2, 0));
    TS original(nullptr);
    original.SetUseTransform(&shift);
    TS copy(nullptr, original);
    // Stops the test here if the copy has no transform, since it is dereferenced further down.
    ASSERT_NE(copy.GetUseTransform(), nullptr);
    EXPECT_NE(copy.GetUseTransform(), original.GetUseTransform());
    // Dropping the original's matrix must leave the copy's intact; with a shared pointer the
    // comparison below would read a matrix that is gone.
    original.SetUseTransform(nullptr);
    EXPECT_EQ(original.GetUseTransform(), nullptr);
    EXPECT_EQ(*copy.GetUseTransform(), shift);
    copy = original;
    EXPECT_EQ(copy.GetUseTransform(), nullptr) << "assigning a state without a transform drops it";
}

TEST_F(TextureStates, ByFileTheTextureIsMipmapped)
{
    const CTempDir folder;
    // The picture lies in the temporary folder, which has to live until the last load in this
    // test.
    const auto path = WritePicture(folder.Path() / "wood.png", FIF_PNG, 4, 4, 24, Pattern);
    const TS state(nullptr, path.wstring(), 3);
    ASSERT_NE(state.GetTexture(), nullptr);
    EXPECT_EQ(state.GetTexture()->GetUsage(), TU_MIPMAP);
    EXPECT_EQ(state.GetTextureCoordSet(), 3u);
    // This constructor differs from the one without a file, which starts with a white environment
    // colour.
    EXPECT_EQ(state.GetEnvironmentColor(), CColor()) << "the environment colour is left default-constructed";

    TS named(nullptr);
    named.SetTextureName(path.wstring());
    // The same path leads to the same texture object, not to a second load with its own pointer.
    EXPECT_EQ(named.GetTexture(), state.GetTexture());
    named.SetInvalid();
    EXPECT_TRUE(named.IsInvalid());
    // A missing file doesn't throw; the state is built and simply has no texture.
    EXPECT_EQ(TS(nullptr, (folder.Path() / "missing.png").wstring(), 0).GetTexture(), nullptr);
}

// A setter has to tell the owning set that its texture hash is out of date, or the set would go on
// answering the old one. Each row makes one change on a state in a new set.
TEST_F(TextureStates, EveryChangeMarksTheOwnersTextureHashPending)
{
    const struct
    {
        const char* what;
        void (*change)(TS&);
    } changes[] = {
        {"texture", [](TS& s) { s.SetInvalid(); }},
        {"coordinate set", [](TS& s) { s.SetTextureCoordSet(2); }},
        {"environment mode", [](TS& s) { s.SetEnvironmentMode(TS::EM_ADD); }},
        {"environment colour", [](TS& s) { s.SetEnvironmentColor(CColor::Red); }},
        {"border colour", [](TS& s) { s.SetTextureBorderColour(CColor::Red); }},
        {"wrap", [](TS& s) { s.SetWrap(TS::WM_CLAMP_TO_EDGE); }},
        {"filter", [](TS& s) { s.SetFilter(TS::FP_MAG, TS::FM_NEAREST); }},
        {"transform",
         [](TS& s) {
             // The matrix ends with the lambda, so the state has to keep a copy and not this
             // address.
             const CMatrix4<float> identity;
             s.SetUseTransform(&identity);
         }},
    };
    for (const auto& c : changes) {
        CStateSet set;
        TS* state = set.CreateTextureState(Texture(L"t"), 0);
        // Reading the hash brings it up to date, so a mark found after the change can only come
        // from the change.
        const std::uint64_t before = set.GetTextureRenderHash();
        ASSERT_FALSE(set.IsHashDirty());
        c.change(*state);
        EXPECT_TRUE(set.IsHashDirty(CStateSet::HDF_TEXTURE)) << c.what;
        // For these two the new hash value is compared as well; for the other changes only the
        // pending mark is checked.
        if (std::string(c.what) == "wrap" || std::string(c.what) == "environment colour") {
            EXPECT_NE(set.GetTextureRenderHash(), before) << c.what << " enters the texture hash";
        }
    }
}

TEST_F(TextureStates, AStateThatOutlivesItsSetNoLongerReachesIt)
{
    // Declared outside the block so that this reference keeps the state alive after its set is
    // destroyed.
    CRefPtr<TS> kept;
    {
        CStateSet set;
        kept = set.CreateTextureState();
        set.CreateTextureState();
        // Index 1 is the second state created. The reference keeps it alive through the removal,
        // so its parent can be looked at afterwards.
        CRefPtr<TS> removed = set.GetTextureState(std::size_t(1));
        set.RemoveTextureState(1);
        EXPECT_EQ(removed->GetParent(), nullptr);
        // Settles whatever the creations and the removal left pending; otherwise the check below
        // couldn't tell that from a mark made by the removed state.
        set.GetTextureRenderHash();
        removed->SetWrap(TS::WM_CLAMP_TO_EDGE);
        EXPECT_FALSE(set.IsHashDirty()) << "a removed state belongs to no set";
    }
    EXPECT_EQ(kept->GetParent(), nullptr);
    // With the parent cleared, the setter has no set to notify and still stores its value. A
    // parent pointer left behind would lead into the destroyed set.
    kept->SetTextureCoordSet(4);
    EXPECT_EQ(kept->GetTextureCoordSet(), 4u);
}

} // namespace
} // namespace kbe::test
