// State sets: defaults, pending hashes and their values, texture states, clip planes, the
// material's "baseColor", stipple masks, copies, and what Apply sends to the device.

#include "Support/LogCapture.h"
#include "Support/TestStateSets.h"

#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace kbe::test {
namespace {

using TS = CTextureState;

// The tests build state sets directly and look at them from three sides: the values the getters
// return, the hashes with their pending flags, and the calls that Apply leaves in the log of the
// test device. A setter may mark one of three hashes pending, and reading that hash computes it
// and clears the mark, so the order of setters and hash reads matters in many tests. Hash values
// are compared with fixed numbers, which means that a change to how a key is packed or a name is
// hashed shows up here. The fixture adds nothing of its own to the base it shares with the pool
// tests.
class StateSets : public StateFixture
{ };

// Gives the bytes of the colour's four floats, 16 in all, in the form BytesOf returns, so that a
// uniform's raw data can be compared with a colour in one expectation.
std::vector<std::uint8_t> FourFloatsOf(const CColor& colour)
{
    float rgba[4];
    colour.MakeFloatArray(rgba);
    std::vector<std::uint8_t> bytes(sizeof rgba);
    std::memcpy(bytes.data(), rgba, sizeof rgba);
    return bytes;
}

// A uniform without a value has a null data pointer and yields an empty vector. A comparison with
// a colour then fails normally instead of reading through null.
std::vector<std::uint8_t> BytesOf(const CShaderUniform& uniform)
{
    const auto* data = static_cast<const std::uint8_t*>(uniform.GetData());
    return data ? std::vector<std::uint8_t>(data, data + uniform.GetDataSize()) : std::vector<std::uint8_t>{};
}

TEST_F(StateSets, DefaultSet)
{
    const CStateSet set;
    EXPECT_TRUE(set.GetDepthTestEnabled());
    EXPECT_TRUE(set.GetDepthWriteEnabled());
    // Several defaults are compared with plain numbers rather than enumerators, so renumbering an
    // enumeration is noticed too.
    EXPECT_EQ(set.GetDepthTestFunction(), 3);
    EXPECT_EQ(set.GetSourceBlendFactor(), 2);
    EXPECT_EQ(set.GetDestBlendFactor(), 10);
    EXPECT_FALSE(set.IsTransparent());
    EXPECT_TRUE(set.GetLightingEnabled());
    EXPECT_TRUE(set.GetClipPlaneEnabled());
    EXPECT_TRUE(set.GetClipVolumeEnabled());
    EXPECT_EQ(set.GetLogicOperationCode(), 2);
    EXPECT_EQ(set.GetPolygonFillPattern(), PFP_SOLID);
    EXPECT_EQ(set.GetPolygonStipple(), nullptr);
    EXPECT_EQ(set.GetStencilFunction(), FTF_ALWAYS_PASS);
    EXPECT_EQ(set.GetStencilWriteMask(), 0xFFu);
    EXPECT_EQ(set.GetBlendColor(), CColor::Zero);
    EXPECT_EQ(set.GetShininess(), 16.0f);
    EXPECT_EQ(set.GetFogDensity(), 0.001f);
    EXPECT_EQ(set.GetLineStipplePattern(), -1);
    // Unset is -1 because 0 is a real unit: with index 0, Apply looks for the first texture state.
    EXPECT_EQ(set.GetEnvironmentMapIdx(), -1);
    EXPECT_EQ(set.GetReflectionEffect(), -1);
    EXPECT_FALSE(set.IsHashDirty());
    EXPECT_EQ(set.GetRenderStateHash(), 0xFFFFFFFFD9B6E2A0ull) << "valid from the start";
    EXPECT_EQ(set.GetTextureRenderHash(), 0u);
    EXPECT_EQ(set.GetShaderRenderHash(), 0u);
    // The batch hash of this set is its own address, so two equal sets do not get the same batch
    // hash.
    EXPECT_EQ(set.GetBatchHash(), std::uint64_t(reinterpret_cast<std::uintptr_t>(&set)));
}

// A hash is recomputed only when its flag is pending, so a setter whose value enters a hash has to
// mark it. The rows also fix the opposite case, setters that leave all three flags alone.
TEST_F(StateSets, SettersMarkTheirHashPending)
{
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    constexpr std::uint8_t render = CStateSet::HDF_RENDER_STATE, texture = CStateSet::HDF_TEXTURE,
                           shader = CStateSet::HDF_SHADER, none = 0;
    // The flag names the one hash that a change makes pending, or none. Switching fog off marks
    // the render state although fog was off already, whereas choosing the fill pattern that is
    // already set marks nothing.
    const struct
    {
        const char* what;
        std::uint8_t flag;
        std::function<void(CStateSet&)> change;
    } rows[] = {
        {"depth test", render, [](CStateSet& s) { s.SetDepthTestEnabled(false); }},
        {"depth write", render, [](CStateSet& s) { s.SetDepthWriteEnabled(false); }},
        {"depth function", render, [](CStateSet& s) { s.SetDepthTestFunction(FTF_LESS); }},
        {"stencil test", render, [](CStateSet& s) { s.SetStencilTestEnabled(true); }},
        {"stencil write mask", render, [](CStateSet& s) { s.SetStencilWriteMask(1); }},
        {"stencil function", render, [](CStateSet& s) { s.SetStencilFunction(FTF_LESS, 1, 1); }},
        {"stencil operation", render, [](CStateSet& s) { s.SetStencilOperation(STO_ZERO, STO_ZERO, STO_ZERO); }},
        {"colour write", render, [](CStateSet& s) { s.SetColorWriteEnabled(false); }},
        {"alpha function", render, [](CStateSet& s) { s.SetAlphaTestFunction(FTF_LESS); }},
        {"blend colour", render, [](CStateSet& s) { s.SetBlendColor(CColor::Red); }},
        {"face mode", render, [](CStateSet& s) { s.SetFaceMode(FM_BACK); }},
        {"lighting", render, [](CStateSet& s) { s.SetLightingEnabled(false); }},
        {"two-sided", render, [](CStateSet& s) { s.SetLightModelTwoSided(true); }},
        {"line smoothing", render, [](CStateSet& s) { s.SetLineSmoothing(true); }},
        {"line width", render, [](CStateSet& s) { s.SetLineWidth(2.0f); }},
        {"line stipple", render, [](CStateSet& s) { s.SetLineStipple(2, 0xF0); }},
        {"polygon mode", render, [](CStateSet& s) { s.SetPolygonMode(PM_LINES); }},
        {"logic mode", render, [](CStateSet& s) { s.SetLogicOperationMode(LOM_ON); }},
        {"logic code", render, [](CStateSet& s) { s.SetLogicOperationCode(LOC_SET); }},
        {"clip planes", render, [](CStateSet& s) { s.SetClipPlaneEnabled(false); }},
        {"blending", render, [](CStateSet& s) { s.SetSceneBlending(SBF_DEST_COLOUR, SBF_DEST_COLOUR); }},
        {"blend type", render, [](CStateSet& s) { s.SetSceneBlending(SBT_TRANSPARENT_ALPHA); }},
        {"fog off", render, [](CStateSet& s) { s.SetFog(false, FOG_NONE, CColor::White, 0.001f, 0.0f, 1.0f); }},
        {"stipple bytes", render, [](CStateSet& s) { s.SetPolygonStipple(std::array<unsigned char, 128>{}.data()); }},
        {"fill pattern", render, [](CStateSet& s) { s.SetPolygonStippleByFillPattern(PFP_GRID); }},
        {"environment map", texture, [](CStateSet& s) { s.SetEnvironmentMapIdx(0); }},
        {"reflection", texture, [](CStateSet& s) { s.SetReflectionEffect(0); }},
        {"texture state", texture, [](CStateSet& s) { s.CreateTextureState(); }},
        {"program", shader, [&](CStateSet& s) { s.SetShaderProgram(program.get()); }},
        {"same fill pattern", none, [](CStateSet& s) { s.SetPolygonStippleByFillPattern(PFP_SOLID); }},
        {"null stipple", none, [](CStateSet& s) { s.SetPolygonStipple(nullptr); }},
        {"material", none,
         [](CStateSet& s) {
             // Material values mark no hash, so two sets can have equal hashes and still draw
             // differently. Telling them apart takes a full comparison such as EqualTo.
             s.SetMaterial(CColor::Red);
             s.SetSpecular(1, 2, 3, 4);
             s.SetEmissive(5, 6, 7);
             s.SetShininess(2.0f);
             s.SetVertexColourTracking(CTB_AMBIENT);
         }},
        {"sizes and offsets", none,
         [](CStateSet& s) {
             // Point size marks nothing although line width does; the clone test relies on this
             // difference.
             s.SetPointSize(4.0f);
             s.SetPolygonOffset(1.0f, 1.0f);
             s.SetAlphaTestReferenceValue(0.5f);
             s.SetSceneBlendingOperation(SBO_SUBTRACT);
         }},
        {"switches", none,
         [](CStateSet& s) {
             // These switches also change what is drawn without marking a hash.
             s.SetPolygonModeOverrideable(false);
             s.SetClipVolumeEnabled(false);
             s.EnableClipPlaneFillFace(true);
             s.EnableBump(true);
             s.EnableNormal(true);
         }},
        {"clip plane", none, [](CStateSet& s) { s.AddClipPlane(0, CVec4<double>(1, 0, 0, 0)); }},
    };
    for (const auto& row : rows) {
        // A new set per row starts with no flag pending, so whatever is pending afterwards comes
        // from that row's change.
        CStateSet set;
        row.change(set);
        // The three flags are checked for each row, so a setter that marks one hash too many fails
        // as well as one that marks too few.
        EXPECT_EQ(set.IsHashDirty(CStateSet::HDF_RENDER_STATE), (row.flag & render) != 0) << row.what;
        EXPECT_EQ(set.IsHashDirty(CStateSet::HDF_TEXTURE), (row.flag & texture) != 0) << row.what;
        EXPECT_EQ(set.IsHashDirty(CStateSet::HDF_SHADER), (row.flag & shader) != 0) << row.what;
    }

    CStateSet set;
    set.SetShaderProgram(program.get());
    // Reading the hash clears the flag left by the first call. Without this line the last check
    // would pass even if setting the same program again did nothing.
    set.GetShaderRenderHash();
    set.SetShaderProgram(program.get());
    EXPECT_TRUE(set.IsHashDirty(CStateSet::HDF_SHADER)) << "also for the program already set";
}

// The default key ends in D9B6E2A0 and has its upper half filled with ones. Turning the depth test
// off clears bit 31, D becomes 5, and the upper half turns to zeros, so the upper half follows bit
// 31 as in a sign extension. Bits 21 to 23 hold the blend type plus one: the default pair is type
// 4 and gives 5, type 0 gives 1, and a pair that matches no type gives 0.
TEST_F(StateSets, RenderStateKey)
{
    // The stencil row expects the unchanged default key. Two sets that differ just in stencil
    // therefore have the same key, although the setter marks it pending, and equal keys must not
    // be taken for equal states.
    const struct
    {
        const char* what;
        // Plain function pointers are enough, since none of these changes captures anything.
        void (*change)(CStateSet&);
        std::uint64_t key;
    } rows[] = {
        {"depth test off", [](CStateSet& s) { s.SetDepthTestEnabled(false); }, 0x59B6E2A0ull},
        {"blend type 0", [](CStateSet& s) { s.SetSceneBlending(SBT_TRANSPARENT_ALPHA); }, 0xFFFFFFFFD936E2A0ull},
        {"unlisted blend pair",
         [](CStateSet& s) { s.SetSceneBlending(SBF_ONE_MINUS_DEST_ALPHA, SBF_ONE_MINUS_DEST_ALPHA); },
         0xFFFFFFFFD916E2A0ull},
        {"both faces", [](CStateSet& s) { s.SetFaceMode(FM_FRONT_AND_BACK); }, 0xFFFFFFFFD9B5E2A0ull},
        {"dots overlap the clip bit", [](CStateSet& s) { s.SetPolygonStippleByFillPattern(PFP_DOTS); },
         0xFFFFFFFFD9B6E220ull},
        {"logic mode 2", [](CStateSet& s) { s.SetLogicOperationMode(static_cast<EnLogicOperationMode>(2)); },
         0xFFFFFFFFD9B6E2C0ull},
        {"alpha function 3", [](CStateSet& s) { s.SetAlphaTestFunction(FTF_LESS_EQUAL); }, 0xFFFFFFFFDBB6E2A0ull},
        {"line smoothing", [](CStateSet& s) { s.SetLineSmoothing(true); }, 0xFFFFFFFFD9B6E2B0ull},
        {"fog override", [](CStateSet& s) { s.SetFog(true, FOG_EXP, CColor::Red, 1, 2, 3); }, 0xFFFFFFFFD9B6F2A0ull},
        {"stencil stays out", [](CStateSet& s) { s.SetStencilTestEnabled(true); }, 0xFFFFFFFFD9B6E2A0ull},
    };
    for (const auto& row : rows) {
        CStateSet set;
        row.change(set);
        EXPECT_EQ(set.GetRenderStateHash(), row.key) << row.what;
    }
}

TEST_F(StateSets, TextureAndShaderHashes)
{
    CStateSet set;
    // Setting the index marks the texture hash pending even though -1 is already the value, so the
    // zero below is computed and not merely the initial one.
    set.SetEnvironmentMapIdx(-1);
    EXPECT_EQ(set.GetTextureRenderHash(), 0u);

    set.CreateTextureState();
    EXPECT_EQ(set.GetTextureRenderHash(), 0x02FD929500001505ull)
        << "a state without a texture: an empty name and the filters of a plain texture";

    // The earlier state is removed so that the next value depends on a single texture state.
    set.RemoveAllTextureStates();
    // U+1F600 lies above U+FFFF and becomes the UTF-16 pair D83D DE00. Where wchar_t has 32 bits
    // the name holds one unit, where it has 16 bits it holds two; hashing the UTF-16 form gives
    // the same value on both.
    set.CreateTextureState(Texture(L"\U0001F600"), 0);
    EXPECT_EQ(set.GetTextureRenderHash(), 0x02FD9C9500762822ull) << "the name hashed as UTF-16";

    set.RemoveAllTextureStates();
    set.CreateTextureState(Texture(L"a"), 0);
    // Each setter returns the texture state, so the chain goes on changing the second unit. The
    // expected value covers both units together.
    set.CreateTextureState(Texture(L"b"), 0)
        ->SetWrap(TS::WM_CLAMP_TO_EDGE, TS::WM_REPEAT, TS::WM_REPEAT)
        ->SetEnvironmentMode(TS::EM_ADD)
        ->SetEnvironmentColor(CColor::Red)
        ->SetFilter(TS::FP_MAG, TS::FM_NEAREST);
    EXPECT_EQ(set.GetTextureRenderHash(), 0x0300529B0102525Bull);

    // Removing unit 1 leaves "a" alone; the next two calls append "b" as unit 1 and "c" as unit 2.
    // That is why the anisotropy filter below goes to index 2.
    set.RemoveTextureState(1);
    set.CreateTextureState(Texture(L"b"), 0);
    set.CreateTextureState(Texture(L"c"), 0)->SetFilter(TS::FP_MIN, TS::FM_NEAREST_MIPMAP_NEAREST);
    set.GetTextureState(2)->SetFilter(TS::FP_ANISOTROPY, TS::FM_ANISOTROPIC_1);
    EXPECT_EQ(set.GetTextureRenderHash(), 0x014A6C0A53800C9Dull);

    // Without a program the shader hash is zero, whatever texture states the set has.
    EXPECT_EQ(set.GetShaderRenderHash(), 0u);
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    set.SetShaderProgram(program.get());
    // Clearing the log here leaves the count below to what reading the hash causes, not to what
    // making or setting the program may have logged.
    ShaderLog().Clear();
    EXPECT_EQ(set.GetShaderRenderHash(), 0x2B615u);
    EXPECT_EQ(ShaderLog().Count("LinkProgram(p)"), 1) << "the program is touched";
}

// The limit is the smaller of the reported units and 16: a GPU that reports 4 allows 4 states, one
// that reports 32 allows 16.
TEST_F(StateSets, TextureStatesAreLimitedToTheUnitsOfTheGPU)
{
    for (const std::uint16_t reported : {std::uint16_t(4), std::uint16_t(32)}) {
        m_backend.Capabilities().SetNumTextureUnits(reported);
        CStateSet set;
        const std::size_t units = std::min<std::size_t>(reported, 16);
        for (std::size_t i = 0; i < units; ++i)
            set.CreateTextureState();
        // A try block is used instead of EXPECT_THROW because the message is checked too,
        // character by character. If nothing is thrown, the line after the call records the
        // failure.
        try {
            set.CreateTextureState();
            ADD_FAILURE() << reported << " units: one state too many was added";
        } catch (const CErrorException& e) {
            EXPECT_EQ(e.GetErrorMessage(),
                      L"You can't add more TextureState, because this StateSet alreadly has KBE max texture units! ");
        }
        // The refused state must leave the set as it was, with exactly the permitted number of
        // states.
        EXPECT_EQ(set.GetTextureStates().size(), units);
    }
}

// A texture state points back to the set that owns it, so it cannot sit in two sets at once.
// Adding one that has a parent throws, a null one is ignored, and one without a parent is taken
// over.
TEST_F(StateSets, TextureStatesBelongToOneSet)
{
    CStateSet first, second;
    TS* state = first.CreateTextureState();
    try {
        second.AddTextureState(state);
        ADD_FAILURE() << "a state of another set was added";
    } catch (const CErrorException& e) {
        EXPECT_EQ(e.GetErrorMessage(), L"TextureState already attached to another stateset\n");
    }
    second.AddTextureState(nullptr);
    EXPECT_TRUE(second.GetTextureStates().empty());

    auto* loose = new TS(nullptr);
    second.AddTextureState(loose);
    EXPECT_EQ(loose->GetParent(), &second) << "a state without a set is adopted";

    // A render-target texture is given linear filters for both minifying and magnifying when its
    // state is created.
    CTexture* target = Texture(L"target", TU_RENDERTARGET);
    // The cast picks the overload that takes a texture. A null texture adds no state, so the next
    // one created lands at index 1, right after the adopted state.
    EXPECT_EQ(second.CreateTextureState(static_cast<CTexture*>(nullptr), 0), nullptr);
    // The second argument is the texture coordinate set, not the unit: the state gets coordinate
    // set 2 although it is the second one in the list.
    const TS* onTarget = second.CreateTextureState(target, 2);
    EXPECT_EQ(onTarget->GetFilter(TS::FP_MIN), TS::FM_LINEAR);
    EXPECT_EQ(onTarget->GetFilter(TS::FP_MAG), TS::FM_LINEAR);
    EXPECT_EQ(onTarget->GetTextureCoordSet(), 2u);
    EXPECT_EQ(second.GetTextureState(L"target"), onTarget);
    // Lookup by name distinguishes upper and lower case.
    EXPECT_EQ(second.GetTextureState(L"Target"), nullptr);

    CLogCapture log;
    // An index equal to the number of states is already out of range. Reading there gives null and
    // logs an invalid argument, while removing there throws.
    EXPECT_EQ(second.GetTextureState(std::size_t(2)), nullptr);
    EXPECT_EQ(log.Count(L"Fail to get texture state: Index out of bounds", LL_INVALID_ARGUMENT), 1);
    EXPECT_THROW(second.RemoveTextureState(2), std::out_of_range);
    // Removal closes the gap, so the indices of later states change and an index kept from before
    // no longer names the same state.
    second.RemoveTextureState(0);
    EXPECT_EQ(second.GetTextureState(std::size_t(0)), onTarget) << "later units move down";
}

TEST_F(StateSets, ClipPlanes)
{
    CStateSet set;
    // The plane comes from a point and a normal. The normal (0, 0, 2) is normalised to (0, 0, 1),
    // and the last component is minus its dot product with the point (0, 0, 5), which is -5.
    set.AddClipPlane(3, CVec3<float>(0, 0, 5), CVec3<float>(0, 0, 2));
    EXPECT_EQ(set.GetClipPlane(3), CVec4<double>(0, 0, 1, -5));
    // This replaces the plane at index 3. With a normal of length 1e-8 the result is zero in all
    // four components, including the distance, so no division by a tiny length takes place.
    set.AddClipPlane(3, CVec3<float>(1, 1, 1), CVec3<float>(1e-8f, 0, 0));
    EXPECT_EQ(set.GetClipPlane(3), CVec4<double>(0, 0, 0, 0)) << "a normal too short to normalise is zero";
    // Asking for an index that was never set gives a zero plane and stores nothing; otherwise the
    // container would not be empty after index 3 is removed.
    EXPECT_EQ(set.GetClipPlane(7), CVec4<double>(0, 0, 0, 0));
    set.RemoveClipPlane(3);
    EXPECT_TRUE(set.GetClipPlanes().empty());
}

// The set writes its diffuse colour into the value of a fragment uniform named "baseColor" if that
// uniform holds a colour or no value yet. The test keeps its own reference to each uniform, so it
// can see the object being changed through the set.
TEST_F(StateSets, DiffuseBecomesTheBaseColourOnlyWhereItFits)
{
    CStateSet set;
    const CRefPtr<CShaderUniform> colour = new CShaderUniform("baseColor", CColor::Black);
    set.AddUniform(CShader::ST_FRAGMENT, colour.get());
    set.SetDiffuse(CColor::Red);
    EXPECT_EQ(BytesOf(*colour), FourFloatsOf(CColor::Red));
    set.SetMaterial(CColor::Green);
    EXPECT_EQ(BytesOf(*colour), FourFloatsOf(CColor::Green));
    EXPECT_EQ(set.GetAmbient(), CColor::Green);

    // Adding another uniform of the same name to the same stage replaces the previous one. This
    // one has no value, so the colour also decides its type: a single vector of four floats.
    const CRefPtr<CShaderUniform> empty = new CShaderUniform("baseColor");
    set.AddUniform(CShader::ST_FRAGMENT, empty.get());
    set.SetDiffuse(10, 20, 30, 40);
    EXPECT_EQ(empty->GetDataType(), CShaderParameter::DT_FLOAT_VEC4);
    EXPECT_EQ(empty->GetArraySize(), 1u);
    EXPECT_EQ(BytesOf(*empty), FourFloatsOf(CColor(10, 20, 30, 40)));

    const CRefPtr<CShaderUniform> scalar = new CShaderUniform("baseColor", 0.25f);
    set.AddUniform(CShader::ST_FRAGMENT, scalar.get());
    // A scalar cannot take four floats. The uniform keeps 0.25 and its type, while the diffuse
    // colour of the set itself still changes.
    set.SetDiffuse(CColor::Blue);
    EXPECT_EQ(scalar->GetDataType(), CShaderParameter::DT_FLOAT);
    EXPECT_EQ(*static_cast<const float*>(scalar->GetData()), 0.25f) << "a value of another kind is left alone";
    EXPECT_EQ(set.GetDiffuse(), CColor::Blue);

    // The fragment stage still has the scalar from before, so this colour change reaches no
    // uniform at all.
    const CRefPtr<CShaderUniform> vertexStage = new CShaderUniform("baseColor", CColor::Black);
    set.AddUniform(CShader::ST_VERTEX, vertexStage.get());
    set.SetDiffuse(CColor::White);
    EXPECT_EQ(BytesOf(*vertexStage), FourFloatsOf(CColor::Black)) << "only the fragment stage's";
}

TEST_F(StateSets, ColourSettersByChannel)
{
    CStateSet set;
    set.SetAmbient(CColor(1, 1, 1, 9));
    // The form with three channels keeps the alpha already there, 9 in this case.
    set.SetAmbient(2, 3, 4);
    EXPECT_EQ(set.GetAmbient(), CColor(2, 3, 4, 9));
    set.SetEmissive(CColor(0, 0, 0, 7));
    // For the emissive colour the form with three channels sets alpha to 255 instead and loses the
    // earlier 7.
    set.SetEmissive(5, 6, 7);
    EXPECT_EQ(set.GetEmissive(), CColor(5, 6, 7, 255));
    set.SetSpecular(1, 2, 3, 4);
    EXPECT_EQ(set.GetSpecular(), CColor(1, 2, 3, 4));
}

// A set stores the uniforms whose values it supplies itself. One with an automatic source, a null
// one and one for an unknown stage are passed over without an exception, so both stages stay
// empty.
TEST_F(StateSets, UniformsAreTheSetsOwnInternalOnes)
{
    CStateSet set;
    const CRefPtr<CShaderUniform> linked = new CShaderUniform("mvp");
    linked->SetAutoLinkSourceType(CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX);
    set.AddUniform(CShader::ST_VERTEX, linked.get());
    set.AddUniform(CShader::ST_VERTEX, nullptr);
    const CRefPtr<CShaderUniform> other = new CShaderUniform("other", 1);
    set.AddUniform(static_cast<CShader::EnShaderType>(2), other.get());
    EXPECT_TRUE(set.GetUniforms(CShader::ST_VERTEX).empty());
    EXPECT_TRUE(set.GetUniforms(CShader::ST_FRAGMENT).empty());

    // The name is the key within a stage, so the second uniform "u" takes the place of the first
    // and the size stays 1.
    const CRefPtr<CShaderUniform> first = new CShaderUniform("u", 1), second = new CShaderUniform("u", 2);
    set.AddUniform(CShader::ST_FRAGMENT, first.get());
    set.AddUniform(CShader::ST_FRAGMENT, second.get());
    ASSERT_EQ(set.GetUniforms(CShader::ST_FRAGMENT).size(), 1u);
    EXPECT_EQ(set.GetUniforms(CShader::ST_FRAGMENT).at("u").get(), second.get());
    // Reading an unknown stage is treated differently from adding to one: it returns the very
    // container of the vertex stage.
    EXPECT_EQ(&set.GetUniforms(static_cast<CShader::EnShaderType>(5)), &set.GetUniforms(CShader::ST_VERTEX));
    set.RemoveUniform(CShader::ST_FRAGMENT, "u");
    EXPECT_TRUE(set.GetUniforms(CShader::ST_FRAGMENT).empty());
}

// A mask has 32 rows of 4 bytes, 128 bytes in all, so row r starts at byte 4 * r: row 7 at 28 and
// row 9 at 36.
TEST_F(StateSets, StippleMasks)
{
    CStateSet set;
    // Row 9 has the value of row 1 in each pattern, because they repeat after eight rows. Row 7
    // tells the grid's full line, 0xFF, from its ordinary rows.
    const struct
    {
        EnPolygonFillPattern pattern;
        unsigned char row0, row1, row7, row9;
    } builtIn[] = {
        {PFP_GRID, 0x01, 0x01, 0xFF, 0x01},
        {PFP_DIAGONAL_HATCH, 0x01, 0x02, 0x80, 0x02},
        {PFP_DOTS, 0x88, 0x22, 0x22, 0x22},
    };
    for (const auto& b : builtIn) {
        set.SetPolygonStippleByFillPattern(b.pattern);
        const unsigned char* mask = set.GetPolygonStipple();
        // The check is fatal, since the loop below reads through the pointer.
        ASSERT_NE(mask, nullptr);
        // The four bytes of a row are equal, so the pattern also repeats every eight pixels
        // across.
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(mask[0 + column], b.row0) << b.pattern;
            EXPECT_EQ(mask[4 + column], b.row1) << b.pattern;
            EXPECT_EQ(mask[28 + column], b.row7) << b.pattern;
            EXPECT_EQ(mask[36 + column], b.row9) << b.pattern;
        }
    }
    EXPECT_EQ(CStateSet::c_polygonStippleBytes, 128u);

    std::array<unsigned char, 128> own{};
    own[5] = 0x5A;
    set.SetPolygonStipple(own.data());
    // The source is changed after the call to show that the set does not look at the caller's
    // array again; the array may go away once the call returns.
    own[5] = 0;
    EXPECT_EQ(set.GetPolygonFillPattern(), PFP_CUSTOM);
    ASSERT_NE(set.GetPolygonStipple(), own.data());
    EXPECT_EQ(set.GetPolygonStipple()[5], 0x5A) << "the bytes are copied";
    // Moving to a built-in pattern discards the custom bytes. Going back to PFP_CUSTOM by pattern
    // alone therefore finds no mask, and the bytes have to be given again.
    set.SetPolygonStippleByFillPattern(PFP_DOTS);
    set.SetPolygonStippleByFillPattern(PFP_CUSTOM);
    EXPECT_EQ(set.GetPolygonStipple(), nullptr) << "leaving the own mask drops its bytes";
    // A pattern value outside the known ones gives no mask either.
    set.SetPolygonStippleByFillPattern(static_cast<EnPolygonFillPattern>(5));
    EXPECT_EQ(set.GetPolygonStipple(), nullptr);
}

TEST_F(StateSets, BlendTypesAndTransparency)
{
    // Each blend type stands for a pair of factors, source then destination. Of the five, type 4
    // with the pair 2 and 10 is the one not counted as transparent, and it is also the default.
    const struct
    {
        int type, source, destination;
        bool transparent;
    } rows[] = {{0, 7, 5, true}, {1, 9, 6, true}, {2, 2, 2, true}, {3, 1, 10, true}, {4, 2, 10, false}};
    for (const auto& r : rows) {
        CStateSet set;
        set.SetSceneBlending(EnSceneBlendType(r.type));
        EXPECT_EQ(set.GetSourceBlendFactor(), r.source) << r.type;
        EXPECT_EQ(set.GetDestBlendFactor(), r.destination) << r.type;
        EXPECT_EQ(set.IsTransparent(), r.transparent) << r.type;
    }
    // With SBF_ZERO as destination just the source factors 0, 1, 3 and 4 count as transparent.
    // Source 7 does not, although type 0 pairs it with destination 5 and is transparent, so the
    // answer depends on both factors.
    for (int source = 0; source <= 10; ++source) {
        CStateSet set;
        set.SetSceneBlending(EnSceneBlendFactor(source), SBF_ZERO);
        EXPECT_EQ(set.IsTransparent(), source == 0 || source == 1 || source == 3 || source == 4) << source;
    }
}

TEST_F(StateSets, FogOffKeepsTheFogValues)
{
    CStateSet set;
    set.SetFog(true, FOG_EXP2, CColor::Red, 0.5f, 10.0f, 20.0f);
    // With the override off, the other arguments are ignored and the earlier mode, colour, density
    // and range stay stored.
    set.SetFog(false, FOG_EXP, CColor::Blue, 0.1f, 1.0f, 2.0f);
    EXPECT_FALSE(set.GetFogOverride());
    EXPECT_EQ(set.GetFogMode(), 2);
    EXPECT_EQ(set.GetFogColour(), CColor::Red);
    EXPECT_EQ(set.GetFogDensity(), 0.5f);
    EXPECT_EQ(set.GetFogStart(), 10.0f);
    EXPECT_EQ(set.GetFogEnd(), 20.0f);
}

TEST_F(StateSets, CloneCopiesEverythingThatDraws)
{
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    CStateSet set;
    set.CreateTextureState(Texture(L"t"), 1)->SetEnvironmentColor(CColor::Red);
    set.AddClipPlane(1, CVec4<double>(0, 1, 0, 2));
    set.SetShaderProgram(program.get());
    // The test keeps this pointer to check later that the clone refers to the same uniform object.
    const CRefPtr<CShaderUniform> uniform = new CShaderUniform("u", 1);
    set.AddUniform(CShader::ST_FRAGMENT, uniform.get());
    set.SetBlendColor(CColor::Red);
    set.EnableNormal(true);
    set.EnableBump(true);
    set.SetStencilFunction(FTF_EQUAL, 3, 4);
    std::array<unsigned char, 128> own{};
    own[0] = 1;
    set.SetPolygonStipple(own.data());
    set.SetEnvironmentMapIdx(0);
    set.EnableClipPlaneFillFace(true);
    set.SetClipVolumeEnabled(false);
    // The order of these three lines matters. Reading the hash clears the pending flag, the point
    // size does not set it, and the line width sets it again, which leaves a pending flag for the
    // clone to copy.
    set.GetRenderStateHash();
    set.SetPointSize(3.0f);
    set.SetLineWidth(2.0f);

    // The smart pointer takes the first reference, so a count of 1 means that the clone came back
    // with none.
    const CRefPtr<CStateSet> copy = set.Clone();
    EXPECT_EQ(copy->GetRefCount(), 1) << "made with no reference of its own";
    // Equality is checked from both sides, so a field compared in one direction only would show.
    EXPECT_TRUE(copy->EqualTo(&set));
    EXPECT_TRUE(set.EqualTo(copy.get()));
    EXPECT_EQ(copy->GetBlendColor(), CColor::Red);
    EXPECT_TRUE(copy->IsNormalEnabled());
    EXPECT_TRUE(copy->IsBumpEnabled());
    EXPECT_EQ(copy->GetStencilReference(), 3);
    EXPECT_TRUE(copy->IsHashDirty(CStateSet::HDF_RENDER_STATE)) << "pending flags are copied as they stand";
    EXPECT_EQ(copy->GetShaderProgram(), program.get());
    // Because uniforms are shared, a new value written to one through either set is seen by both.
    EXPECT_EQ(copy->GetUniforms(CShader::ST_FRAGMENT).at("u").get(), uniform.get()) << "uniforms are shared";
    ASSERT_EQ(copy->GetTextureStates().size(), 1u);
    // Texture states have to be copied, since each belongs to one set. The parent of the copied
    // state must be the clone, not the original.
    EXPECT_NE(copy->GetTextureState(std::size_t(0)), set.GetTextureState(std::size_t(0)));
    EXPECT_EQ(copy->GetTextureState(std::size_t(0))->GetParent(), copy.get());
    EXPECT_NE(copy->GetPolygonStipple(), set.GetPolygonStipple());
    EXPECT_EQ(copy->GetPolygonStipple()[0], 1);

    // Set replaces the texture states, so setting a set from itself must not drop the states it is
    // about to read.
    copy->Set(copy.get());
    copy->Set(nullptr);
    EXPECT_TRUE(copy->EqualTo(&set)) << "setting from itself or from null changes nothing";

    CStateSet other;
    // The target starts with two texture states and the source has one, so leftover states would
    // make the comparison fail.
    other.CreateTextureState();
    other.CreateTextureState();
    other.Set(copy.get());
    EXPECT_TRUE(other.EqualTo(&set)) << "Set replaces the texture states";
}

// Nearly every value differs from its default, so that each part of the state causes a device
// call. Lighting stays at its default, and no lighting call is in the expected list.
TEST_F(StateSets, ApplySendsTheStateInItsOrder)
{
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    CStateSet set;
    set.SetDepthTestEnabled(false);
    set.SetDepthWriteEnabled(false);
    set.SetDepthTestFunction(FTF_GREATER);
    set.SetStencilTestEnabled(true)->SetStencilWriteMask(1)->SetStencilFunction(FTF_LESS_EQUAL, 1, 2);
    set.SetStencilOperation(STO_ZERO, STO_REPLACE, STO_INCREMENT);
    set.SetColorWriteEnabled(false);
    set.SetAlphaTestFunction(FTF_GREATER);
    set.SetAlphaTestReferenceValue(0.5f);
    set.SetBlendColor(CColor::Red);
    set.SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    set.SetFaceMode(FM_BACK);
    set.SetPolygonMode(PM_LINES);
    set.SetPointSize(2.0f);
    set.SetLineWidth(2.0f);
    set.SetLineStipple(2, 0xFF);
    set.SetLineSmoothing(true);
    set.SetPolygonOffset(1.0f, 1.0f);
    set.SetLightModelTwoSided(true);
    set.SetMaterial(CColor::Red);
    set.CreateTextureState(Texture(L"t"), 0);
    set.SetFog(true, FOG_EXP, CColor::Black, 0.5f, 1.0f, 9.0f);
    set.AddClipPlane(0, CVec4<double>(1, 0, 0, 1));
    set.SetLogicOperationMode(LOM_ON);
    set.SetPolygonStippleByFillPattern(PFP_GRID);
    set.SetShaderProgram(program.get());
    set.AddUniform(CShader::ST_VERTEX, new CShaderUniform("own", 2));
    // The device is fetched before the shader log is cleared, so anything this writes there is not
    // mistaken for the work of Apply.
    Device();
    ShaderLog().Clear();

    set.Apply(&Device(), nullptr);
    // The whole list is compared, so an extra, missing or moved call fails. The program comes
    // last, after all fixed state.
    EXPECT_EQ(Names(Log().Calls()),
              (std::vector<std::string>{
                  "SetDepthTestEnabledImpl",
                  "SetDepthWriteEnabledImpl",
                  "SetDepthTestFunctionImpl",
                  "SetStencilTestEnabledImpl",
                  "SetStencilWriteMaskImpl",
                  "SetStencilFunctionImpl",
                  "SetStencilOperationImpl",
                  "SetColourBufferWriteEnabledImpl",
                  "SetAlphaTestSettingsImpl",
                  "SetBlendColorImpl",
                  "SetSceneBlendingImpl",
                  "SetFaceModeImpl",
                  "SetPolygonModeImpl",
                  "SetPointSizeImpl",
                  "SetLineWidthImpl",
                  "SetLineModeImpl",
                  "SetLineSmoothingImpl",
                  "SetPolygonOffsetImpl",
                  "SetLightModelImpl",
                  "SetSurfaceParamsImpl",
                  "SetTextureImpl",
                  "SetTextureFilteringImpl",
                  "SetFogImpl",
                  "SetClipPlaneImpl",
                  "SetLogicOperationImpl",
                  "SetPolygonStippleImpl",
                  "SetShaderProgramImpl",
              }));
    EXPECT_EQ(Log().Count("SetLineModeImpl(255,2)"), 1) << "pattern first, factor second";
    // The numbers 7 and 5 are the factors of blend type 0, so Apply sends the pair rather than the
    // type.
    EXPECT_EQ(Log().Count("SetSceneBlendingImpl(7,5,0)"), 1);
    EXPECT_EQ(ShaderLog().Calls(), std::vector<std::string>{"ApplyUniformData(p_vs,own,p)"});

    Log().Clear();
    // Two-sided lighting changes along with this, so a light model call would be due if lighting
    // were still on. Its absence therefore comes from lighting being off.
    set.SetLightingEnabled(false);
    set.SetLightModelTwoSided(false);
    set.Apply(&Device(), nullptr);
    EXPECT_EQ(Log().Count("SetLightingEnabledImpl(0)"), 1);
    EXPECT_EQ(Log().Count("SetLightModelImpl"), 0) << "the light model only with lighting on";
}

// Apply looks up the environment unit while it handles the textures, after the depth state and
// before fog. When the lookup throws, the device has already taken the first part of the state and
// keeps it.
TEST_F(StateSets, AnEnvironmentUnitWithoutTextureStateStopsApplyAfterTheFixedState)
{
    CStateSet set;
    set.SetDepthTestEnabled(false);
    set.SetFog(true, FOG_EXP, CColor::Red, 1, 2, 3);
    set.SetEnvironmentMapIdx(0);
    EXPECT_THROW(set.Apply(&Device(), nullptr), std::out_of_range);
    EXPECT_EQ(Log().Count("SetDepthTestEnabledImpl(0)"), 1);
    EXPECT_EQ(Log().Count("SetFogImpl"), 0);

    // A state without a texture is enough for unit 0 to exist, and Apply then runs through to the
    // fog.
    set.CreateTextureState();
    set.Apply(&Device(), nullptr);
    EXPECT_EQ(Log().Count("SetFogImpl"), 1);
}

// With a Mesa driver reported, clip planes are sent only for a set without a shader program. Both
// sets have the same plane, so the program alone makes the difference.
TEST_F(StateSets, OnMesaSetsWithAProgramLeaveUserClipPlanesOff)
{
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    m_backend.Capabilities().SetGLVersionMesa(true);
    CStateSet withProgram;
    withProgram.AddClipPlane(0, CVec4<double>(1, 0, 0, 1));
    withProgram.SetShaderProgram(program.get());
    withProgram.Apply(&Device(), nullptr);
    EXPECT_EQ(Log().Count("SetClipPlaneImpl"), 0);

    CStateSet fixedFunction;
    fixedFunction.AddClipPlane(0, CVec4<double>(1, 0, 0, 1));
    fixedFunction.Apply(&Device(), nullptr);
    // A set without a program still sends null as the last call, which takes the program of the
    // previously applied set off the device.
    EXPECT_EQ(Log().Calls().back(), "SetShaderProgramImpl(null)");
    // The log was not cleared between the two sets, so the count of 1 covers both.
    EXPECT_EQ(Log().Count("SetClipPlaneImpl(0,1,0,0,1)"), 1);
}

TEST_F(StateSets, TouchLoadsTexturesAndProgram)
{
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    CStateSet set;
    CTexture* texture = Texture(L"t");
    set.CreateTextureState(texture, 0);
    // This state has no texture, and Touch must pass over it and still reach the program.
    set.CreateTextureState();
    set.SetShaderProgram(program.get());
    // The log is cleared after the setup, so the one link counted below comes from Touch.
    ShaderLog().Clear();
    set.Touch();
    EXPECT_EQ(texture->GetState(), CResource::STATE_LOADED);
    EXPECT_EQ(ShaderLog().Count("LinkProgram(p)"), 1);
}

} // namespace
} // namespace kbe::test
