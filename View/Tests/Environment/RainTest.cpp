// The GPU rain over the recording backend with the process's generator seeded: the drops'
// geometry, start positions, speeds, streak frames and sizes, the passes and the drawing
// state it makes under its names, one rain at a time, and what goes when it goes.

#include "Support/LogCapture.h"
#include "Support/TestStateSets.h"

#include <Brannick/GComputerPass.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GImage.h>
#include <Brannick/GRainRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GUniformRandom.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace kbe::test {
namespace {

// The fixture makes a rain from a RainProperty through Make and reads back what it built: floats
// from the input render targets, the vertex arrays, the passes on the chain and the state sets.
// Random drops are checked by bounds and by relations between components, since their exact values
// depend on the generator. A rain can only be made while no other exists, so m_rain owns the
// current one and a test has to null it before it asks Make for the next. Texels, Input and
// EffectStates are shortcuts from a pass or target name to the data behind it.
class Rain : public StateFixture
{
protected:
    Rain()
    {
        // The chain's initializer has already called Device() when this body runs, because members
        // are initialized before it.
        Device();
        // The generator is shared by the process, so each test seeds it again in its own fixture.
        // The counts expected of the larger drops and the full set of frames rest on repeatable
        // draws.
        CUniformRandom::GetInstance().SetSeed(11);
    }

    static RainProperty Property(int width, int height)
    {
        // The numbers are chosen so that results can be worked back: the range halves to 5, 10 and
        // 15, and the speed ends differ by 0.5 in x, 0 in y and -2 in z, which lets a test recover
        // the random fraction from x and predict z.
        RainProperty property;
        property.width = width;
        property.height = height;
        property.range = CVec3<float>(10, 20, 30);
        property.speedMin = CVec3<float>(0, 0, -1);
        property.speedMax = CVec3<float>(0.5f, 0, -3);
        property.disappearValue = -15;
        property.rainSpriteWidth = 0.1f;
        property.rainSpriteHeight = 0.8f;
        property.ambientLightColor = CVec3<float>(0.5f, 0.6f, 0.7f);
        property.alphaDivide = 2;
        return property;
    }
    CRainRenderable* Make(RainProperty property)
    {
        // The right side is constructed before the assignment releases the old rain, so calling
        // this while m_rain still holds one ends in the refusal of a second rain. The returned
        // pointer is borrowed from m_rain.
        m_rain = new CRainRenderable(&m_chain, property);
        return m_rain.get();
    }
    /// The texels an image holds as floats.
    static std::vector<float> Texels(const CTexture* texture)
    {
        const CImage& image = *texture->GetImageSource().at(0);
        // Size() counts bytes: an 8 by 8 pool with four floats a texel has 1024 bytes and gives
        // 256 floats. The size has to be a multiple of four, because the division rounds down
        // while memcpy copies every byte.
        std::vector<float> texels(image.Size() / sizeof(float));
        std::memcpy(texels.data(), image.Data(), image.Size());
        return texels;
    }
    const CTexture* Input(const wchar_t* name) const
    {
        // The cast is unchecked, so the name has to be that of a texture target.
        return static_cast<const CTextureTarget*>(m_chain.GetRenderTarget(name))->GetTexture();
    }
    static CStateSet* EffectStates(const CRenderQuadPass* pass)
    {
        return pass->GetEffect()->GetTechnique(0)->GetStateSet();
    }

    // Declared before the rain, and so destroyed after it: the rain takes its passes off this
    // chain when it goes.
    CRenderPassChain m_chain{&Device()};
    CRefPtr<CRainRenderable> m_rain;
};

TEST_F(Rain, EachDropIsAQuadOfFourLookupVertices)
{
    struct Case
    {
        int width, height;
        std::size_t drop;
        CVec2<float> lookup;
    };
    // The lookup is the centre of the drop's texel. Drop 3 of a 2 by 2 pool is column 1, row 1, so
    // (1.5 / 2, 1.5 / 2) = (0.75, 0.75); drop 5 of a 4 by 2 pool is also column 1, row 1, but (1.5
    // / 4, 1.5 / 2) = (0.375, 0.75). The uneven pool shows a mix-up of width and height.
    for (const Case& c : {Case{2, 2, 3, {0.75f, 0.75f}}, Case{4, 2, 5, {0.375f, 0.75f}}}) {
        // The rain of the previous case has to go first, or the next one is refused.
        m_rain = nullptr;
        CRainRenderable* rain = Make(Property(c.width, c.height));
        std::vector<CVec3<float>> positions;
        std::vector<unsigned> indices;
        rain->GetVertexArray(positions);
        rain->GetIndexArray(indices);
        const std::size_t count = std::size_t(c.width * c.height);
        ASSERT_EQ(positions.size(), 4 * count);
        ASSERT_EQ(indices.size(), 6 * count);
        // All four corners share the lookup, and only z, numbered 1 to 4, tells them apart.
        for (unsigned corner = 0; corner < 4; ++corner) {
            EXPECT_FLOAT_EQ(positions[c.drop * 4 + corner].x, c.lookup.x);
            EXPECT_FLOAT_EQ(positions[c.drop * 4 + corner].y, c.lookup.y);
            EXPECT_EQ(positions[c.drop * 4 + corner].z, float(corner + 1));
        }
        // Four vertices and six indices a drop: for drop 5 the vertices start at 20, so index 31
        // must be 23 and index 35 must be 22. An index base that did not advance with the drop
        // would fail here.
        const unsigned first = unsigned(c.drop * 4);
        EXPECT_EQ(indices[c.drop * 6 + 1], first + 3);
        EXPECT_EQ(indices[c.drop * 6 + 5], first + 2);
        std::vector<CVec2<float>> texcoords;
        rain->GetTextureArray(0, texcoords);
        EXPECT_EQ(texcoords[c.drop * 4 + 2], CVec2<float>(1, 1));
    }
}

TEST_F(Rain, DropsStartInTheRangeWithSpeedsBetweenTheEnds)
{
    Make(Property(8, 8));
    const std::vector<float> start = Texels(Input(L"rain_position_computer_in_rendertarget"));
    const std::vector<float> init = Texels(Input(L"rain_positionInit_computer_in_rendertarget"));
    const std::vector<float> speeds = Texels(Input(L"rain_speed_computer_in_rendertarget"));
    ASSERT_EQ(start.size(), 64u * 4);
    // No frame has been run, so the current positions still equal the initial ones.
    EXPECT_EQ(init, start);
    EXPECT_EQ(Texels(static_cast<const CTexture*>(CTextureManager::GetInstance()->GetByName(L"rainSpeedTexture"))),
              speeds)
        << "the drawing reads the same speeds";
    for (std::size_t drop = 0; drop < 64; ++drop) {
        const float* p = &start[drop * 4];
        // The drops are spread around the origin, so each coordinate is at most half the range:
        // 10, 20 and 30 give 5, 10 and 15.
        EXPECT_LE(std::abs(p[0]), 5.0f);
        EXPECT_LE(std::abs(p[1]), 10.0f);
        EXPECT_LE(std::abs(p[2]), 15.0f);
        EXPECT_EQ(p[3], 1.0f);
        const float* v = &speeds[drop * 4];
        // One fraction for all three components.
        const float t = v[0] / 0.5f;
        // With x running from 0 to 0.5 and z from -1 to -3, an x of 0.25 means t = 0.5 and z = -1
        // - 2 * 0.5 = -2. Separate fractions for the components would break this relation.
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
        EXPECT_EQ(v[1], 0.0f);
        EXPECT_NEAR(v[2], -1.0f - 2.0f * t, 1e-5f);
        EXPECT_EQ(v[3], 1.0f);
    }
}

TEST_F(Rain, EqualSpeedEndsAndAnEmptyRangeGiveOneSpeedAndTheOrigin)
{
    RainProperty property = Property(3, 3);
    property.range = CVec3<float>(0, 0, 0);
    // With both ends equal the random fraction has nothing to scale, so every drop must get
    // exactly this speed. The three values are exact in binary, which allows comparing whole
    // texels without a tolerance.
    property.speedMin = property.speedMax = CVec3<float>(0.25f, -0.5f, -2);
    Make(property);
    const std::vector<float> start = Texels(Input(L"rain_position_computer_in_rendertarget"));
    const std::vector<float> speeds = Texels(Input(L"rain_speed_computer_in_rendertarget"));
    // Each step compares the four floats of one texel, the fourth being 1 for positions and speeds
    // alike.
    for (std::size_t drop = 0; drop < 9; ++drop) {
        EXPECT_EQ(
            std::vector<float>(start.begin() + std::ptrdiff_t(drop * 4), start.begin() + std::ptrdiff_t(drop * 4 + 4)),
            (std::vector<float>{0, 0, 0, 1}));
        EXPECT_EQ(std::vector<float>(speeds.begin() + std::ptrdiff_t(drop * 4),
                                     speeds.begin() + std::ptrdiff_t(drop * 4 + 4)),
                  (std::vector<float>{0.25f, -0.5f, -2, 1}));
    }
}

TEST_F(Rain, EveryDropHasAStreakFrameFromOneToEightAndAScaleOfOneOrAboveOnePointEight)
{
    CRainRenderable* rain = Make(Property(16, 16));
    std::vector<CVec3<float>> normals;
    rain->GetNormalArray(normals);
    ASSERT_EQ(normals.size(), 256u * 4);
    std::set<float> frames;
    int large = 0;
    for (std::size_t drop = 0; drop < 256; ++drop) {
        // The normal carries no direction here: x is the streak frame, y the scale and z stays 0.
        const CVec3<float>& n = normals[drop * 4];
        for (int corner = 1; corner < 4; ++corner)
            EXPECT_EQ(normals[drop * 4 + std::size_t(corner)], n) << "one value for the drop's four corners";
        EXPECT_EQ(n.x, std::floor(n.x));
        frames.insert(n.x);
        EXPECT_TRUE(n.y == 1.0f || n.y > 1.8f) << n.y;
        // The comparison adds 1 for a larger drop and 0 for the others.
        large += n.y > 1.8f;
        EXPECT_EQ(n.z, 0.0f);
    }
    // With 256 drops over eight frames each frame is expected about 32 times, so a missing one
    // points to a wrong range and not to chance.
    EXPECT_EQ(frames, (std::set<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    // A fifth of 256 is about 51; the bounds of 20 and 90 leave wide room for the random spread.
    EXPECT_GT(large, 20) << "about a fifth of the drops are larger";
    EXPECT_LT(large, 90);
    std::vector<CColor> colours;
    rain->GetColorArray(colours);
    ASSERT_EQ(colours.size(), 256u * 4);
    // A set of two equal values has size 1, so this compares the first and the last colour only.
    EXPECT_EQ(std::set<std::uint32_t>({colours.front().ToInteger(), colours.back().ToInteger()}).size(), 1u);
    EXPECT_EQ(colours.front().a, 255);
}

TEST_F(Rain, TheRainComputesInGroupZeroCopiesInGroupTwoAndDrawsFromItsTextures)
{
    CRainRenderable* rain = Make(Property(4, 4));
    CComputerPass* compute = rain->GetComputePass();
    ASSERT_EQ(m_chain.GetRenderPass(L"rain_computer_pass"), compute);
    EXPECT_EQ(m_chain.GetRenderPassGroupVector()[0]->GetRenderPasses().front(), compute);
    // Compute and copy carry the same flag, so a step of the positions and its copy are run under
    // the same condition.
    EXPECT_EQ(compute->GetFlag(), CRenderPass::RPF_NEW_FRAME_ONLY);
    CRenderQuadPass* copy = rain->GetCopyPass();
    ASSERT_EQ(m_chain.GetRenderPass(L"rain_copy_pass"), copy);
    EXPECT_EQ(m_chain.GetRenderPassGroupVector()[2]->GetRenderPasses().front(), copy);
    EXPECT_EQ(copy->GetFlag(), CRenderPass::RPF_NEW_FRAME_ONLY);
    // The two passes form a loop: the compute pass reads input 0 and writes its own target, and
    // the copy draws that target back into input 0 for the next step. This way neither pass reads
    // the target it writes.
    EXPECT_EQ(copy->GetRenderTarget(), compute->GetInputRenderTarget(0)) << "the copy keeps the positions";
    const CTexture* output = static_cast<CTextureTarget*>(compute->GetRenderTarget())->GetTexture();
    EXPECT_EQ(EffectStates(copy)->GetTextureStates().at(0)->GetTexture(), output);

    const CStateSet* computeStates = EffectStates(compute);
    ASSERT_EQ(computeStates->GetTextureStates().size(), 3u);
    // Unit i has to show input i, because the order of the inputs is the only link between them
    // and the units.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(computeStates->GetTextureStates()[std::size_t(i)]->GetTexture(),
                  compute->GetInputRenderTarget(i)->GetTexture());
    const auto& computeUniforms = computeStates->GetUniforms(CShader::ST_FRAGMENT);
    // Stops the test with a clear failure before at() would throw for a missing name.
    ASSERT_TRUE(computeUniforms.count("disappearValue"));
    EXPECT_EQ(*static_cast<const float*>(computeUniforms.at("disappearValue")->GetData()), -15.0f);

    const CStateSet* states = rain->GetStateSet();
    ASSERT_NE(states, nullptr);
    const auto& units = states->GetTextureStates();
    // One unit for the computed positions, one for the speeds and five for the picture sets.
    ASSERT_EQ(units.size(), 7u);
    EXPECT_EQ(units[0]->GetTexture(), output);
    EXPECT_EQ(units[1]->GetTexture(), CTextureManager::GetInstance()->GetByName(L"rainSpeedTexture"));
    // Each drop needs its own texel; linear filtering could blend in the speeds of neighbouring
    // drops.
    EXPECT_EQ(units[1]->GetFilter(CTextureState::FP_MAG), CTextureState::FM_NEAREST);
    const wchar_t* sets[] = {L"rainCV0", L"rainCV20", L"rainCV40", L"rainCV60", L"rainCV80"};
    for (int i = 0; i < 5; ++i) {
        // The picture sets follow the two data textures, so set i sits on unit i + 2.
        const CTextureState& unit = *units[std::size_t(i) + 2];
        EXPECT_EQ(unit.GetTexture(), CTextureManager::GetInstance()->GetByName(sets[i]));
        EXPECT_EQ(unit.GetTexture()->GetTextureType(), TEX_TYPE_2D_ARRAY);
        EXPECT_EQ(unit.GetTexture()->GetImageSource().size(), 10u) << "the generator's ten pictures of the set";
        EXPECT_EQ(unit.GetFilter(CTextureState::FP_MIN), CTextureState::FM_LINEAR);
        EXPECT_EQ(unit.GetWrap(CTextureState::WP_FIRST), CTextureState::WM_REPEAT);
    }
    // The streaks are blended over what is already drawn by their alpha, without a depth test.
    EXPECT_FALSE(states->GetDepthTestEnabled());
    EXPECT_EQ(states->GetSourceBlendFactor(), SBF_SOURCE_ALPHA);
    EXPECT_EQ(states->GetDestBlendFactor(), SBF_ONE_MINUS_SOURCE_ALPHA);
    const CShaderProgram* program = states->GetShaderProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetName(), L"rain_program");
    const CShader::UniformMap& vertex = program->GetVertexShader()->GetUniforms();
    // These four are filled by the renderer from the material, the matrices and the camera; the
    // plain values checked after them come from the RainProperty.
    EXPECT_EQ(vertex.at("vColor")->GetAutoLinkSourceType(), CShaderUniform::ALST_MATERIAL_DIFFUSE);
    EXPECT_EQ(vertex.at("mvpMatrix")->GetAutoLinkSourceType(), CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX);
    EXPECT_EQ(vertex.at("normalMat")->GetAutoLinkSourceType(),
              CShaderUniform::ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX);
    EXPECT_EQ(vertex.at("cameraPosition")->GetAutoLinkSourceType(), CShaderUniform::ALST_CAMERA_POSITION);
    EXPECT_EQ(*static_cast<const float*>(vertex.at("rainSpriteHeight")->GetData()), 0.8f);
    const CShader::UniformMap& fragment = program->GetFragmentShader()->GetUniforms();
    EXPECT_EQ(*static_cast<const CVec3<float>*>(fragment.at("ambientLightColor")->GetData()),
              CVec3<float>(0.5f, 0.6f, 0.7f));
    EXPECT_EQ(*static_cast<const float*>(fragment.at("alphaDivide")->GetData()), 2.0f);
}

TEST_F(Rain, ASecondRainIsRefusedBeforeAnythingIsMade)
{
    CRainRenderable* first = Make(Property(2, 2));
    // A second chain shows that the limit holds across chains and not for each chain separately.
    CRenderPassChain other(&Device());
    CLogCapture log;
    RainProperty property = Property(2, 2);
    for (CRenderPassChain* chain : {&m_chain, &other})
        EXPECT_THROW(CRefPtr<CRainRenderable>(new CRainRenderable(chain, property)), CErrorException);
    // One log entry for each of the two refusals.
    EXPECT_EQ(log.Entries().size(), 2u);
    // The refusal comes before any pass is registered, and the first rain's passes below are still
    // its own, so the failed constructor has not cleaned up what belongs to another.
    EXPECT_FALSE(other.HasRenderPass(L"rain_computer_pass"));
    EXPECT_EQ(m_chain.GetRenderPass(L"rain_computer_pass"), first->GetComputePass());
    EXPECT_EQ(m_chain.GetRenderPass(L"rain_copy_pass"), first->GetCopyPass());
    EXPECT_NE(first->GetStateSet()->GetShaderProgram(), nullptr);

    // Releases the first rain before Make constructs the next.
    m_rain = nullptr;
    CRainRenderable* next = Make(property);
    EXPECT_EQ(m_chain.GetRenderPass(L"rain_copy_pass"), next->GetCopyPass()) << "once the first is gone";
    // The effect is looked up by name, so a technique left behind by the first rain would make
    // this count two.
    EXPECT_EQ(CEffectManager::GetInstance()->GetOrCreate(L"rain_copy_effect")->GetNumTechniques(), 1u)
        << "the copy draws this rain's positions only";
}

TEST_F(Rain, APoolSizeOutsideWhatATextureTakesIsRefused)
{
    // A zero side, a negative side and a side that is too long; 5000 by 1 has few drops, so it is
    // the length of the side that counts and not the size of the pool.
    for (const auto& [width, height] : {std::pair(0, 2), std::pair(2, -1), std::pair(5000, 1)}) {
        RainProperty property = Property(width, height);
        EXPECT_THROW(CRefPtr<CRainRenderable>(new CRainRenderable(&m_chain, property)), CErrorException)
            << width << " x " << height;
        EXPECT_FALSE(m_chain.HasRenderPass(L"rain_computer_pass"));
    }
    // A refused rain must not count as the existing one: if it did, this call would throw and fail
    // the test.
    Make(Property(2, 2));
}

TEST_F(Rain, DestructionRemovesTheRainsPassesAndLeavesAnotherComputePassAlone)
{
    CComputerPass* host = m_chain.CreateComputerPass(L"host", CRenderPass::RPG_FIRST);
    // Two by two texels of four floats each take the 16 values given below.
    host->Init(2, 2, L"unused.glsl", false, PDT_FLOAT, PF_FLOAT32_RGBA);
    const std::vector<float> data(16, 0.5f);
    // The pass appends its suffix to the name given here, so this target's name differs from the
    // rain's only by the prefix "rain_".
    host->AddComputeDate(L"position", reinterpret_cast<const unsigned char*>(data.data()), data.size() * sizeof(float));
    ASSERT_TRUE(m_chain.HasRenderTarget(L"position_computer_in_rendertarget"));

    Make(Property(2, 2));
    // The rain is built and dropped at once, so the checks compare the chain with its state
    // before.
    m_rain = nullptr;

    EXPECT_FALSE(m_chain.HasRenderPass(L"rain_computer_pass"));
    EXPECT_FALSE(m_chain.HasRenderPass(L"rain_copy_pass"));
    EXPECT_FALSE(m_chain.HasRenderTarget(L"rain_position_computer_in_rendertarget"));
    EXPECT_TRUE(m_chain.HasRenderPass(L"host"));
    EXPECT_EQ(host->GetInputRenderTarget(0), m_chain.GetRenderTarget(L"position_computer_in_rendertarget"));
    // The data is compared as well as the pointer, to show that the host's texture kept its
    // content.
    EXPECT_EQ(Texels(host->GetInputRenderTarget(0)->GetTexture()), data);
    for (const wchar_t* program : {L"rain_program", L"rain_copy_program"}) {
        // GetOrCreate makes an empty entry when the name is unknown, so a null vertex shader means
        // that the rain's program is gone.
        EXPECT_EQ(CShaderProgramManager::GetInstance()->GetOrCreate(program, SL_AUTO)->GetVertexShader(), nullptr)
            << program;
        // Takes away the entry which the lookup above may just have made, so that later tests do
        // not find it.
        CShaderProgramManager::GetInstance()->UnloadAndRemove(program, true, SL_AUTO);
    }
}

} // namespace
} // namespace kbe::test
