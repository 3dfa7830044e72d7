// The state parameters of stream pieces as keys of the shared state sets: which differences
// make two pieces' states unequal, and that equal ones always hash alike, so pieces whose
// texture states hold one texture meet in one entry; and the shared state sets made from them.

#include "Support/TestStateSets.h"

#include <Brannick/GRenderCmbCollection.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GStreamRenderCmbCollection.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace kbe {
namespace {

using Param = CStreamRenderableStateSetParam;

// Hands the free comparison function to std::unordered_map, which takes its equality as a type. It
// must stay paired with CStreamStateSetParamHash: two keys this calls equal have to hash alike, or
// a lookup searches the wrong bucket.
struct CParamEqual
{
    bool operator()(const Param& a, const Param& b) const { return StreamStateSetParamEqual(a, b); }
};

// Prepares pieces that are equal by content but not by address: two texture states on "brick", and
// two shader objects with one program and a uniform "scale" of 1.0. The texture states are kept as
// bare pointers, so m_owner has to live as long as they are used.
class StreamStateSetParamTest : public test::StateFixture
{
protected:
    StreamStateSetParamTest()
    {
        m_first = m_owner->CreateTextureState(Texture(L"brick"), 0);
        m_second = m_owner->CreateTextureState(Texture(L"brick"), 0);
        m_other = m_owner->CreateTextureState(Texture(L"stone"), 0);
        m_shader->program = Program(L"p");
        m_shader->vertexUniforms.emplace_back(new CShaderUniform("scale", 1.0f));
        // The program is shared while the uniform is a separate object, so the two shaders compare
        // equal only if uniforms are compared by content rather than by pointer.
        m_sameShader->program = m_shader->program;
        m_sameShader->vertexUniforms.emplace_back(new CShaderUniform("scale", 1.0f));
    }

    /// Textured, with a shader, as a decoded piece would be.
    Param Base(CTextureState* texture) const
    {
        // Lighting, blending and point size stay out of givenBits, so a test can add such a bit
        // later and get a state that differs from this one.
        Param param;
        param.color = 0xFF2040FFu;
        param.lineWidth = 2.0f;
        param.givenBits = Param::GIVEN_COLOR | Param::GIVEN_LINE_WIDTH | Param::GIVEN_SHADER;
        param.onBits = Param::ON_SHADER;
        param.textureCount = 1;
        param.textureStates[0] = texture;
        param.shader = m_shader.get();
        return param;
    }

    CRefPtr<CStateSet> m_owner = new CStateSet;
    CTextureState* m_first = nullptr;
    CTextureState* m_second = nullptr;
    CTextureState* m_other = nullptr;
    CRefPtr<ShaderProgramAndUniform> m_shader = new ShaderProgramAndUniform;
    CRefPtr<ShaderProgramAndUniform> m_sameShader = new ShaderProgramAndUniform;
};

TEST_F(StreamStateSetParamTest, StatesHoldingOneTextureShareOneEntry)
{
    Param a = Base(m_first);
    Param b = Base(m_second);
    b.shader = m_sameShader.get();
    // Slots past the texture count are not part of the state.
    b.textureStates[3] = m_other;
    // Guards the premise: if both states were one object, the equality below would hold by pointer
    // alone and prove nothing about the texture inside.
    ASSERT_NE(a.textureStates[0], b.textureStates[0]);
    EXPECT_TRUE(StreamStateSetParamEqual(a, b));
    EXPECT_EQ(CStreamStateSetParamHash()(a), CStreamStateSetParamHash()(b));

    // Keys a real map the way a cache would. With few buckets, two different hashes can still land
    // in the same one, so a first successful lookup is weak evidence.
    std::unordered_map<Param, int, CStreamStateSetParamHash, CParamEqual> cache;
    cache.emplace(a, 1);
    EXPECT_EQ(cache.count(b), 1u) << "found whatever the bucket count";
    // With at least 4096 buckets, unequal hashes would hardly share one by chance, so finding b
    // again shows that the hashes agree.
    cache.rehash(4096);
    EXPECT_EQ(cache.count(b), 1u);
}

TEST_F(StreamStateSetParamTest, AnyComparedDifferenceMakesStatesUnequal)
{
    // Each of these shaders departs from m_shader in one respect, so a comparison that skipped
    // that respect would fail exactly one case. Here only the value differs, 2.0 against 1.0.
    CRefPtr<ShaderProgramAndUniform> otherValue = new ShaderProgramAndUniform;
    otherValue->program = m_shader->program;
    otherValue->vertexUniforms.emplace_back(new CShaderUniform("scale", 2.0f));
    CRefPtr<ShaderProgramAndUniform> otherProgram = new ShaderProgramAndUniform;
    otherProgram->program = Program(L"q");
    otherProgram->vertexUniforms.emplace_back(new CShaderUniform("scale", 1.0f));
    CRefPtr<ShaderProgramAndUniform> moreUniforms = new ShaderProgramAndUniform;
    moreUniforms->program = m_shader->program;
    moreUniforms->vertexUniforms.emplace_back(new CShaderUniform("scale", 1.0f));
    // The vertex uniforms still match, so the difference shows only if the fragment list is
    // compared too.
    moreUniforms->fragmentUniforms.emplace_back(new CShaderUniform("tint", 1.0f));
    CRefPtr<ShaderProgramAndUniform> otherType = new ShaderProgramAndUniform;
    otherType->program = m_shader->program;
    // The literal 1 makes an integer uniform. Its number equals 1.0f, so only the type tells the
    // two apart.
    otherType->vertexUniforms.emplace_back(new CShaderUniform("scale", 1));

    // Each case edits one aspect of a copy of the base. "alpha reference" changes the value
    // without touching givenBits, so a value counts in the comparison even when it is not marked
    // as given.
    const struct
    {
        const char* name;
        std::function<void(Param&)> change;
    } cases[] = {
        {"colour", [](Param& p) { p.color = 0xFF2040FEu; }},
        {"line width", [](Param& p) { p.lineWidth = 3.0f; }},
        {"given bits", [](Param& p) { p.givenBits |= Param::GIVEN_POINT_SIZE; }},
        {"on bits", [](Param& p) { p.onBits |= Param::ON_LIGHTING; }},
        {"alpha reference", [](Param& p) { p.alphaReference = 0.5f; }},
        {"texture count", [](Param& p) { p.textureCount = 2; }},
        {"another texture", [this](Param& p) { p.textureStates[0] = m_other; }},
        {"no texture state", [](Param& p) { p.textureStates[0] = nullptr; }},
        {"no shader", [](Param& p) { p.shader = nullptr; }},
        {"another program", [&](Param& p) { p.shader = otherProgram.get(); }},
        {"another uniform value", [&](Param& p) { p.shader = otherValue.get(); }},
        {"another uniform type", [&](Param& p) { p.shader = otherType.get(); }},
        {"more uniforms", [&](Param& p) { p.shader = moreUniforms.get(); }},
    };
    const Param base = Base(m_first);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a fresh copy keeps the edits from adding up, so a failure belongs to the
        // named case alone.
        Param changed = base;
        c.change(changed);
        EXPECT_FALSE(StreamStateSetParamEqual(base, changed));
        // A map key's equality must hold in both directions and for a key with itself, so the
        // swapped order and the self-comparison are checked as well.
        EXPECT_FALSE(StreamStateSetParamEqual(changed, base));
        EXPECT_TRUE(StreamStateSetParamEqual(changed, changed));
    }
}

// ---- Shared stream state sets ------------------------------------------------------------------

class StreamStateSetCache : public StreamStateSetParamTest
{
protected:
    // The shared sets outlive a single test, so they are freed before and after each one; the
    // exact counts below rely on starting from zero. The destructor runs before the base fixture's
    // members go, so entries are released while those objects still exist.
    StreamStateSetCache() { FreeStreamStateSets(); }
    ~StreamStateSetCache() override { FreeStreamStateSets(); }

    // A state with nothing given but its colour. The lowest byte is alpha: 0x102030FF is opaque,
    // 0x102030FE just short of it.
    static Param Coloured(std::uint32_t rgba)
    {
        Param param;
        param.color = rgba;
        param.givenBits = Param::GIVEN_COLOR;
        return param;
    }
};

TEST_F(StreamStateSetCache, EqualParametersShareOneStateSetMadeFromTheirGivenValues)
{
    CStateSet* first = GetOrCreateStreamStateSet(Base(m_first));
    Param same = Base(m_second);
    same.shader = m_sameShader.get();
    EXPECT_EQ(GetOrCreateStreamStateSet(same), first) << "texture states holding one texture";
    EXPECT_NE(GetOrCreateStreamStateSet(Base(m_other)), first);
    // Three requests made two entries: both "brick" pieces share one and "stone" has its own.
    EXPECT_EQ(GetStreamStateSetCount(), 2u);

    EXPECT_EQ(first->GetFaceMode(), FM_FRONT_AND_BACK);
    EXPECT_FALSE(first->GetLightingEnabled());
    EXPECT_FALSE(first->GetFogOverride()) << "drawn under the scene's fog, as the stream's own replay";
    EXPECT_EQ(first->GetLineWidth(), 2.0f);
    EXPECT_EQ(first->GetDiffuse(), CColor::FromInteger(0xFF2040FFu));
    ASSERT_EQ(first->GetTextureStates().size(), 1u);
    // Compares the textures, not the texture states, because sharing is decided by the texture
    // held.
    EXPECT_EQ(first->GetTextureState(std::size_t(0))->GetTexture(), m_first->GetTexture());
    EXPECT_EQ(first->GetShaderProgram(), m_shader->program.get());
}

TEST_F(StreamStateSetCache, ATranslucentColourBlendsAndStopsWritingDepthUnlessBlendingIsGiven)
{
    const CStateSet* opaque = GetOrCreateStreamStateSet(Coloured(0x102030FFu));
    EXPECT_FALSE(opaque->IsTransparent());
    EXPECT_TRUE(opaque->GetDepthWriteEnabled());

    const CStateSet* blended = GetOrCreateStreamStateSet(Coloured(0x102030FEu));
    EXPECT_EQ(blended->GetSourceBlendFactor(), SBF_SOURCE_ALPHA);
    EXPECT_EQ(blended->GetDestBlendFactor(), SBF_ONE_MINUS_SOURCE_ALPHA);
    EXPECT_TRUE(blended->GetDepthTestEnabled());
    EXPECT_FALSE(blended->GetDepthWriteEnabled());

    // Alpha is still 0xFE, but blending is now given, so the piece's own factors must win over the
    // source-alpha pair chosen for a translucent colour.
    Param additive = Coloured(0x102030FEu);
    additive.givenBits |= Param::GIVEN_BLENDING;
    additive.onBits |= Param::ON_BLENDING;
    additive.blendSource = SBF_ONE;
    additive.blendDestination = SBF_ONE;
    const CStateSet* own = GetOrCreateStreamStateSet(additive);
    EXPECT_EQ(own->GetSourceBlendFactor(), SBF_ONE);
    EXPECT_EQ(own->GetDestBlendFactor(), SBF_ONE);
}

TEST_F(StreamStateSetCache, EntriesKeepWhatTheyNameAliveAndGoWithTheRegistrysClear)
{
    CRefPtr<CStateSet> owner = new CStateSet;
    CRefPtr<ShaderProgramAndUniform> shader = new ShaderProgramAndUniform;
    shader->program = m_shader->program;
    shader->vertexUniforms.emplace_back(new CShaderUniform("scale", 1.0f));
    Param param = Base(owner->CreateTextureState(Texture(L"brick"), 0));
    param.shader = shader.get();
    // Holds a reference of its own, so the set can still be examined after the registry is
    // cleared.
    CRefPtr<CStateSet> made = GetOrCreateStreamStateSet(param);
    // The key's texture state and shader would be gone now without the entry's references;
    // finding an equal key reads both.
    owner = nullptr;
    shader = nullptr;
    EXPECT_EQ(GetOrCreateStreamStateSet(Base(m_first)), made.get());

    CSingleton<CRenderCmbGlobalManage>::GetInstance().Clear();
    EXPECT_EQ(GetStreamStateSetCount(), 0u);
    // A count of 1 means `made` is the last holder, so clearing really gave up the cache's
    // reference.
    EXPECT_EQ(made->GetRefCount(), 1) << "a set handed out lives on with its holders";
}

TEST_F(StreamStateSetCache, EverNewStatesDoNotGrowTheCacheWithoutEnd)
{
    // The reference is needed because the cache may drop this entry while the loop fills it.
    CRefPtr<CStateSet> first = GetOrCreateStreamStateSet(Coloured(0));
    std::uint64_t largest = 0;
    for (std::uint32_t colour = 1; colour < 10000; ++colour) {
        GetOrCreateStreamStateSet(Coloured(colour));
        // Sampled after each insertion, because the count may fall again. Colours 0 to 9999 are
        // 10000 distinct states, so a cache that dropped nothing would reach 10000 and fail the
        // check below.
        largest = std::max(largest, GetStreamStateSetCount());
    }
    EXPECT_LT(largest, 10000u);
    EXPECT_EQ(first->GetDiffuse(), CColor::FromInteger(0)) << "still valid for its holder";
}

} // namespace
} // namespace kbe
