// Sharing equal state sets through the pool, its purge, and the default state sets.

#include "Support/TestStateSets.h"

#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStateSetManager.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

namespace kbe::test {
namespace {

using TS = CTextureState;

// Each test asks the shared pool for state sets and checks by pointer whether two requests end in
// the same pooled set. The pool is a singleton that outlives a test, so the fixture empties it
// before and after each one; otherwise the size checks would count sets left by another test. Most
// requests go through Make, which builds a set with one texture state, applies a change and then
// computes the render-state hash, in that order. The later tests cover when the pool lets go of
// sets nobody else holds, and the ready-made default sets, which come from a singleton of their
// own.
class Sharing : public StateFixture
{
protected:
    void SetUp() override { Pool().ClearAll(); }
    void TearDown() override { Pool().ClearAll(); }

    static CStateSetManager& Pool() { return CSingleton<CStateSetManager>::GetInstance(); }

    /// A set with one texture state, changed as asked, its hashes brought up to date so
    /// that only the change itself tells it apart.
    CRefPtr<CStateSet> Make(const std::function<void(CStateSet&)>& change)
    {
        // The reference is taken at once, so the set lives until the caller's pointer goes.
        // Callers pass .get() of the returned temporary to the pool, which holds for the length of
        // that call because the temporary lasts to the end of the full expression.
        CRefPtr<CStateSet> set = new CStateSet;
        set->CreateTextureState(Texture(L"t"), 0);
        change(*set);
        // This must follow the change. A setter can leave the render-state hash pending, and the
        // pool tells a pending hash from a computed one, so without this call a row could pass
        // although its field is never compared.
        set->GetRenderStateHash();
        return set;
    }
};

TEST_F(Sharing, EqualSetsShareOnePooledSet)
{
    // Both sets are left with the same pending render-state hash, so they match without either
    // hash being computed.
    CStateSet first, second;
    first.SetLineWidth(2.0f);
    second.SetLineWidth(2.0f);
    const CRefPtr<CStateSet> shared = Pool().GetSharedStateSet(&first);
    EXPECT_NE(shared.get(), &first) << "the pool holds a copy";
    EXPECT_TRUE(shared->EqualTo(&first));
    EXPECT_EQ(Pool().GetSharedStateSet(&second), shared);
    EXPECT_EQ(Pool().GetPoolSize(), 1u);
    // A null request gives null back and adds no entry, which the unchanged size of 1 confirms.
    EXPECT_EQ(Pool().GetSharedStateSet(nullptr), nullptr);
    EXPECT_EQ(Pool().GetPoolSize(), 1u);
}

// Two sets with line width 2 differ just in that one has had its hash read. They get separate
// pooled sets, so a caller who wants sharing must bring both sets to the same hash state before
// asking.
TEST_F(Sharing, PendingHashesAreComparedAsTheyStand)
{
    CStateSet computed, pending;
    computed.SetLineWidth(2.0f);
    computed.GetRenderStateHash();
    pending.SetLineWidth(2.0f);
    const CRefPtr<CStateSet> a = Pool().GetSharedStateSet(&computed);
    const CRefPtr<CStateSet> b = Pool().GetSharedStateSet(&pending);
    EXPECT_NE(a, b);
    EXPECT_EQ(Pool().GetPoolSize(), 2u);
}

// Two sets made with the same change share one pooled set; a set made without it gets
// another. Every field that changes what is drawn is a row.
TEST_F(Sharing, SetsThatDrawDifferentlyAreNotShared)
{
    // The texture, program and matrix are made once, outside the rows, so that the two sets built
    // for a row refer to the same objects. Sets built from a second texture or program would not
    // show that an equal change is shared.
    CTexture* other = Texture(L"other");
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    const CMatrix4<float> shift = CMatrix4<float>::MakeTranslation(CVec3<float>(1, 0, 0));
    // One byte other than zero is enough: the stipple row then depends on the content of the mask.
    std::array<unsigned char, 128> mask{};
    mask[3] = 0x11;
    // A row is of use only if its value differs from what Make produces without a change. The
    // three rows for stencil function, reference and mask each move one argument away from
    // FTF_ALWAYS_PASS, 0, 0xFF, so that a single forgotten comparison shows. The uniform rows
    // create a new object on each call and therefore also need comparison by value.
    const struct
    {
        const char* field;
        std::function<void(CStateSet&)> change;
    } rows[] = {
        {"texture count", [](CStateSet& s) { s.CreateTextureState(); }},
        {"texture", [&](CStateSet& s) { s.GetTextureState(std::size_t(0))->SetTexture(other); }},
        {"texture coordinate set", [](CStateSet& s) { s.GetTextureState(std::size_t(0))->SetTextureCoordSet(1); }},
        {"texture wrap",
         [](CStateSet& s) { s.GetTextureState(std::size_t(0))->SetWrap(TS::WP_THIRD, TS::WM_CLAMP_TO_EDGE); }},
        {"texture filter",
         [](CStateSet& s) { s.GetTextureState(std::size_t(0))->SetFilter(TS::FP_MAG, TS::FM_NEAREST); }},
        {"texture environment",
         [](CStateSet& s) { s.GetTextureState(std::size_t(0))->SetEnvironmentMode(TS::EM_ADD); }},
        {"texture border",
         [](CStateSet& s) { s.GetTextureState(std::size_t(0))->SetTextureBorderColour(CColor::Red); }},
        {"texture transform", [&](CStateSet& s) { s.GetTextureState(std::size_t(0))->SetUseTransform(&shift); }},
        {"environment map unit", [](CStateSet& s) { s.SetEnvironmentMapIdx(0); }},
        {"reflection effect", [](CStateSet& s) { s.SetReflectionEffect(1); }},
        {"program", [&](CStateSet& s) { s.SetShaderProgram(program.get()); }},
        {"vertex uniform", [](CStateSet& s) { s.AddUniform(CShader::ST_VERTEX, new CShaderUniform("k", 2.0f)); }},
        {"fragment uniform", [](CStateSet& s) { s.AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("k", 2.0f)); }},
        {"ambient", [](CStateSet& s) { s.SetAmbient(CColor::Red); }},
        {"diffuse", [](CStateSet& s) { s.SetDiffuse(CColor::Red); }},
        {"specular", [](CStateSet& s) { s.SetSpecular(CColor::Red); }},
        {"emissive", [](CStateSet& s) { s.SetEmissive(CColor::Red); }},
        {"shininess", [](CStateSet& s) { s.SetShininess(32.0f); }},
        {"colour tracking", [](CStateSet& s) { s.SetVertexColourTracking(CTB_AMBIENT); }},
        {"blend colour", [](CStateSet& s) { s.SetBlendColor(CColor::Red); }},
        {"blend factors", [](CStateSet& s) { s.SetSceneBlending(SBF_ONE_MINUS_DEST_ALPHA, SBF_ONE_MINUS_DEST_ALPHA); }},
        {"blend operation", [](CStateSet& s) { s.SetSceneBlendingOperation(SBO_SUBTRACT); }},
        {"depth test", [](CStateSet& s) { s.SetDepthTestEnabled(false); }},
        {"depth write", [](CStateSet& s) { s.SetDepthWriteEnabled(false); }},
        {"depth function", [](CStateSet& s) { s.SetDepthTestFunction(FTF_NOT_EQUAL); }},
        {"stencil test", [](CStateSet& s) { s.SetStencilTestEnabled(true); }},
        {"stencil write mask", [](CStateSet& s) { s.SetStencilWriteMask(0x0F); }},
        {"stencil function", [](CStateSet& s) { s.SetStencilFunction(FTF_LESS_EQUAL, 0, 0xFF); }},
        {"stencil reference", [](CStateSet& s) { s.SetStencilFunction(FTF_ALWAYS_PASS, 1, 0xFF); }},
        {"stencil mask", [](CStateSet& s) { s.SetStencilFunction(FTF_ALWAYS_PASS, 0, 0x0F); }},
        {"stencil operations", [](CStateSet& s) { s.SetStencilOperation(STO_KEEP, STO_KEEP, STO_REPLACE); }},
        {"colour write", [](CStateSet& s) { s.SetColorWriteEnabled(false); }},
        {"alpha function", [](CStateSet& s) { s.SetAlphaTestFunction(FTF_NOT_EQUAL); }},
        {"alpha reference", [](CStateSet& s) { s.SetAlphaTestReferenceValue(0.5f); }},
        {"face mode", [](CStateSet& s) { s.SetFaceMode(FM_FRONT_AND_BACK); }},
        {"lighting", [](CStateSet& s) { s.SetLightingEnabled(false); }},
        {"fog override", [](CStateSet& s) { s.SetFog(true, FOG_NONE, CColor::White, 0.001f, 0.0f, 1.0f); }},
        {"fog values",
         [](CStateSet& s) {
             // Switching the override off ignores the values passed with it, so the first call has
             // to store them. The set ends with the override off, as in the base, but with density
             // 0.5 and the range 1 to 9 kept, and the pool must still tell it apart.
             s.SetFog(true, FOG_EXP2, CColor::Red, 0.5f, 1.0f, 9.0f);
             s.SetFog(false, FOG_NONE, CColor::White, 0, 0, 0);
         }},
        {"point size", [](CStateSet& s) { s.SetPointSize(2.0f); }},
        {"line width", [](CStateSet& s) { s.SetLineWidth(2.0f); }},
        {"line stipple", [](CStateSet& s) { s.SetLineStipple(1, 0xF0F0); }},
        {"line smoothing", [](CStateSet& s) { s.SetLineSmoothing(true); }},
        {"polygon mode", [](CStateSet& s) { s.SetPolygonMode(PM_LINES); }},
        {"polygon mode overrideable", [](CStateSet& s) { s.SetPolygonModeOverrideable(false); }},
        {"fill pattern", [](CStateSet& s) { s.SetPolygonStippleByFillPattern(PFP_GRID); }},
        {"stipple bytes", [&](CStateSet& s) { s.SetPolygonStipple(mask.data()); }},
        {"polygon offset", [](CStateSet& s) { s.SetPolygonOffset(1.0f, 0.0f); }},
        {"clip planes enabled", [](CStateSet& s) { s.SetClipPlaneEnabled(false); }},
        {"clip plane", [](CStateSet& s) { s.AddClipPlane(0, CVec4<double>(1, 0, 0, 5)); }},
        {"clip-plane fill face", [](CStateSet& s) { s.EnableClipPlaneFillFace(true); }},
        {"clip volume", [](CStateSet& s) { s.SetClipVolumeEnabled(false); }},
        {"two-sided lighting", [](CStateSet& s) { s.SetLightModelTwoSided(true); }},
        {"logic mode", [](CStateSet& s) { s.SetLogicOperationMode(LOM_ON); }},
        {"logic code", [](CStateSet& s) { s.SetLogicOperationCode(LOC_COPY_INVERTED); }},
        {"bump", [](CStateSet& s) { s.EnableBump(true); }},
        {"normal", [](CStateSet& s) { s.EnableNormal(true); }},
    };
    const auto unchanged = [](CStateSet&) {};
    for (const auto& row : rows) {
        // The pool starts empty for each row, so the size of 2 at the end belongs to this row
        // alone.
        Pool().ClearAll();
        const CRefPtr<CStateSet> base = Pool().GetSharedStateSet(Make(unchanged).get());
        const CRefPtr<CStateSet> changed = Pool().GetSharedStateSet(Make(row.change).get());
        EXPECT_NE(changed, base) << row.field;
        // The set is built again from scratch. Getting the earlier pooled set back shows that the
        // difference lies in the values and not in the identity of the objects.
        EXPECT_EQ(Pool().GetSharedStateSet(Make(row.change).get()), changed) << row.field;
        EXPECT_EQ(Pool().GetSharedStateSet(Make(unchanged).get()), base) << row.field;
        // Four requests have been made for two distinct states, so two entries are expected.
        EXPECT_EQ(Pool().GetPoolSize(), 2u) << row.field;
    }
}

// The step between neighbouring floats near 16 is about 1.9e-6, so 16 + 5e-6 rounds to three
// steps, about 5.7e-6 above 16. That is a real difference, still below 1e-5. A much smaller offset
// would round back to 16 and test nothing.
TEST_F(Sharing, SmallDifferencesOfMaterialAndSizesAreShared)
{
    const CRefPtr<CStateSet> base = Pool().GetSharedStateSet(Make([](CStateSet& s) {
                                                                 s.SetShininess(16.0f);
                                                                 s.SetPointSize(2.0f);
                                                             }).get());
    // The second caller receives the set pooled first, so it draws with shininess 16 and point
    // size 2, not with its own slightly larger values.
    const CRefPtr<CStateSet> near = Pool().GetSharedStateSet(Make([](CStateSet& s) {
                                                                 s.SetShininess(16.0f + 5e-6f);
                                                                 s.SetPointSize(2.0f + 5e-6f);
                                                             }).get());
    EXPECT_EQ(near, base) << "within 1e-5";
}

TEST_F(Sharing, UniformsAreComparedByValue)
{
    // Each call allocates a new uniform named "k", so a match between two results cannot come from
    // a shared pointer.
    const auto withUniform = [&](float value) {
        return Make([value](CStateSet& s) { s.AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("k", value)); });
    };
    const CRefPtr<CStateSet> one = Pool().GetSharedStateSet(withUniform(1.0f).get());
    EXPECT_EQ(Pool().GetSharedStateSet(withUniform(1.0f).get()), one) << "another uniform object of the same value";
    EXPECT_NE(Pool().GetSharedStateSet(withUniform(3.0f).get()), one);
    // The first four bytes of this vector are those of the float 1.0, so a comparison over the
    // scalar's length alone would take the two for equal.
    const CRefPtr<CStateSet> vector = Pool().GetSharedStateSet(
        Make([](CStateSet& s) {
            s.AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("k", CVec2<float>(1.0f, 0.0f)));
        }).get());
    EXPECT_NE(vector, one) << "the same bytes in another type";
}

// With a threshold of 5000, the first call fills the pool with 5000 sets and holds 1000. The next
// set triggers a purge that leaves 1000, and the new one makes 1001. Since 1000 is below 2500, the
// threshold stays. Then 3999 sets refill the pool, 1600 of them held, for 2600 in all. One more
// set purges down to 2600, giving 2601, and as 2600 is at least 2500 the threshold doubles to
// 10000.
TEST_F(Sharing, PurgesSetsOnlyThePoolHoldsAtTheThreshold)
{
    // The counter runs on across calls of the helper, so no two sets are equal and each request
    // adds a new entry.
    int next = 0;
    std::vector<CRefPtr<CStateSet>> held;
    // Distinct sets, the first `hold` of them kept by the test as a renderable would.
    const auto add = [&](std::size_t count, std::size_t hold) {
        for (std::size_t i = 0; i < count; ++i) {
            // The local set ends with the iteration, which is fine because the pool keeps a copy.
            // Unless it is stored in held, the returned pointer ends too and leaves the pool as
            // the one holder, which makes the entry ready for purging.
            CStateSet set;
            set.SetReflectionEffect(next++);
            set.GetRenderStateHash();
            CRefPtr<CStateSet> shared = Pool().GetSharedStateSet(&set);
            if (i < hold)
                held.push_back(shared);
        }
    };

    // The threshold is read and the counts below are derived from it, because it is a value that
    // grows: this very test ends with it doubled.
    const std::uint64_t threshold = CStateSetManager::GetPurgeThreshold();
    ASSERT_GE(threshold, 5000u);
    // Reaching the threshold does not purge yet; the purge comes with the first new set beyond it.
    add(threshold, threshold / 5);
    EXPECT_EQ(Pool().GetPoolSize(), threshold);
    add(1, 0);
    EXPECT_EQ(Pool().GetPoolSize(), threshold / 5 + 1) << "only the held sets stay, then the new one";
    EXPECT_EQ(CStateSetManager::GetPurgeThreshold(), threshold) << "fewer than half remained";

    const std::size_t more = threshold - Pool().GetPoolSize();
    // The number to hold is what is missing to half the threshold plus 100, which puts the
    // survivors just over the half that decides about doubling.
    add(more, threshold / 2 + 100 - held.size());
    ASSERT_EQ(Pool().GetPoolSize(), threshold);
    add(1, 0);
    EXPECT_EQ(Pool().GetPoolSize(), held.size() + 1);
    EXPECT_EQ(CStateSetManager::GetPurgeThreshold(), 2 * threshold) << "at least half remained";
}

TEST_F(Sharing, ClearNotSharedKeepsSetsHeldElsewhere)
{
    CStateSet a, b;
    a.SetPointSize(2.0f);
    b.SetPointSize(3.0f);
    const CRefPtr<CStateSet> kept = Pool().GetSharedStateSet(&a);
    // The returned pointer is dropped at once, so the pool is the only holder of this set and
    // ClearNotShared removes it.
    Pool().GetSharedStateSet(&b);
    Pool().ClearNotShared();
    EXPECT_EQ(Pool().GetPoolSize(), 1u);
    // The pointer returned here is a temporary that is gone after the statement, so it does not
    // add to the count of 2 checked next.
    EXPECT_EQ(Pool().GetSharedStateSet(&a), kept);
    EXPECT_EQ(kept->GetRefCount(), 2) << "the test and the pool";
    // Unlike ClearNotShared, this drops entries that others still hold. The set itself lives on
    // through the test's reference, and the count falls from 2 to 1.
    Pool().ClearAll();
    EXPECT_EQ(Pool().GetPoolSize(), 0u);
    EXPECT_EQ(kept->GetRefCount(), 1);
}

TEST_F(Sharing, DefaultSets)
{
    const CDefaultStateSetManager* defaults = CDefaultStateSetManager::GetInstance();
    EXPECT_EQ(CDefaultStateSetManager::GetInstance(), defaults);

    const CStateSet* polygon = defaults->GetDefaultPolygonStateSet();
    EXPECT_TRUE(polygon->GetLightingEnabled());
    EXPECT_FALSE(polygon->IsHashDirty()) << "the colours mark nothing pending";
    // Lighting is on by default, so turning it off for lines and points goes through a setter that
    // marks the render-state hash pending. The polygon set keeps lighting on and so has nothing
    // pending.
    for (const CStateSet* set : {defaults->GetDefaultLineStateSet(), defaults->GetDefaultPointStateSet()}) {
        EXPECT_FALSE(set->GetLightingEnabled());
        EXPECT_TRUE(set->IsHashDirty(CStateSet::HDF_RENDER_STATE));
    }
    // The element type is spelled out because a braced list gets its type deduced only when all
    // elements have exactly the same type, and polygon is a pointer to const whatever the getters
    // return.
    for (const CStateSet* set : std::initializer_list<const CStateSet*>{polygon, defaults->GetDefaultLineStateSet(),
                                                                        defaults->GetDefaultPointStateSet()}) {
        EXPECT_EQ(set->GetAmbient(), CColor::White);
        EXPECT_EQ(set->GetDiffuse(), CColor::White);
    }
    // Lines and points have equal settings here but are separate objects, so a change to one does
    // not reach the other.
    EXPECT_NE(defaults->GetDefaultLineStateSet(), defaults->GetDefaultPointStateSet());

    // In OpenGL depth is written only while the depth test is on. The test therefore stays enabled
    // with a function that passes everything, so each fragment replaces the stored depth while
    // colour stays untouched.
    const CStateSet* depthOnly = defaults->GetOnlyDepthAllWriteStateSet();
    EXPECT_TRUE(depthOnly->GetDepthTestEnabled());
    EXPECT_TRUE(depthOnly->GetDepthWriteEnabled());
    EXPECT_EQ(depthOnly->GetDepthTestFunction(), FTF_ALWAYS_PASS);
    EXPECT_FALSE(depthOnly->GetColorWriteEnabled());
    EXPECT_TRUE(depthOnly->IsHashDirty(CStateSet::HDF_RENDER_STATE));
}

} // namespace
} // namespace kbe::test
