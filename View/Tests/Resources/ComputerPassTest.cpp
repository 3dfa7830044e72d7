// The compute pass over the recording backend: what Init makes and under which names, that
// a second Init changes nothing, the input data blocks (their length, the eighth and the
// ninth, the texture units), the outputs of both modes, shader settings before and after
// Init, sharing by name, and what goes when the pass goes.

#include "Support/TempDir.h"
#include "Support/TestStateSets.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GComputerPass.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GImage.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// Four channels of four bytes each. Init below uses this format, so a data block must hold width
// times height times 16 bytes; a 3 x 2 pass needs 96.
constexpr std::size_t c_texelBytes = 16; // PF_FLOAT32_RGBA

// Passes, targets and shader files belong to one test at a time. The chain owns the passes, so the
// raw pointers that MakePass returns end with the chain or with DestroyRenderPass. Programs and
// effects come from managers reached by GetInstance, which is why names matter beyond one chain.
class ComputerPass : public StateFixture
{
protected:
    ComputerPass()
    {
        Device();
        // The two sources differ in one number, so a test can tell from a program's text which
        // file it was built from.
        m_shader = m_files.WriteFile("add.glsl", "void main() { gl_FragColor = vec4(1.0); }");
        m_otherShader = m_files.WriteFile("other.glsl", "void main() { gl_FragColor = vec4(0.0); }");
    }

    // Without a chain the pass goes into the fixture's own. A second chain is needed to have two
    // passes of the same name side by side.
    CComputerPass* MakePass(const std::wstring& name = L"cp", CRenderPassChain* chain = nullptr)
    {
        return (chain ? *chain : m_chain).CreateComputerPass(name, CRenderPass::RPG_FIRST);
    }
    /// Init as a host does: single mode, floats.
    static void Init(CComputerPass* pass, int width, int height, const std::filesystem::path& shader)
    {
        pass->Init(width, height, shader.wstring(), false, PDT_FLOAT, PF_FLOAT32_RGBA);
    }
    // All bytes of a block are the same, so a fill value identifies the block once its bytes have
    // been copied into an image.
    static std::vector<std::uint8_t> Block(std::size_t texels, std::uint8_t fill)
    {
        return std::vector<std::uint8_t>(texels * c_texelBytes, fill);
    }
    // Looks at technique 0, and the pass must have been through Init, since its effect is null
    // before that. When two passes share an effect, technique 0 is that of the first one; the
    // second one's has to be fetched by index 1.
    static CStateSet* States(const CComputerPass* pass) { return pass->GetEffect()->GetTechnique(0)->GetStateSet(); }
    static CShaderProgramManager& Programs() { return *CShaderProgramManager::GetInstance(); }
    // The one image is the pixel data the texture was created from, so comparing it shows what a
    // target starts with, without reading back from the backend.
    static const CImage& SourceImage(const CTexture* texture)
    {
        EXPECT_EQ(texture->GetImageSource().size(), 1u);
        return *texture->GetImageSource()[0];
    }

    CTempDir m_files;
    std::filesystem::path m_shader, m_otherShader;
    // Declared last and so destroyed first: the passes and targets go while the shader files are
    // still on disk.
    CRenderPassChain m_chain{&Device()};
};

TEST_F(ComputerPass, InitMakesTheOutputTargetTheProgramAndTheEffectNamedAfterThePass)
{
    CComputerPass* pass = MakePass();
    EXPECT_EQ(pass->GetFlag(), CRenderPass::RPF_SECOND_SWEEP);
    // The pass exists in its chain from creation on, but has no effect until Init; other tests use
    // this null to tell that Init did nothing.
    EXPECT_EQ(pass->GetEffect(), nullptr);

    Init(pass, 4, 3, m_shader);

    // The cast tells the two modes apart: single mode makes a CTextureTarget, multiple mode a
    // CMultiTarget under the same name.
    auto* output = dynamic_cast<CTextureTarget*>(m_chain.GetRenderTarget(L"cp_computer_out_rendertarget"));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(pass->GetRenderTarget(), output);
    EXPECT_EQ(output->GetResizeCallback(), nullptr) << "the target does not follow the window";
    EXPECT_EQ(output->GetWidth(), 4u);
    EXPECT_EQ(output->GetHeight(), 3u);
    EXPECT_EQ(output->GetRenderTargetDesc().format, PF_FLOAT32_RGBA);
    EXPECT_EQ(output->GetRenderTargetDesc().depthFormat, DF_DEFAULT);
    EXPECT_EQ(output->GetRenderTargetDesc().samples, 4u);
    EXPECT_FALSE(output->GetRenderTargetDesc().multiSample);
    EXPECT_EQ(output->GetBufferType(), FrameBufferType(FBT_COLOUR | FBT_DEPTH));
    // The result starts as zeros of the format.
    const CImage& zeros = SourceImage(output->GetTexture());
    EXPECT_EQ(zeros.GetPixelFormat(), PF_FLOAT32_RGBA);
    EXPECT_EQ(zeros.GetPixelType(), PDT_FLOAT);
    // 4 x 3 texels of 16 bytes make 192. The size is asserted first so that the comparison below
    // works on a buffer of known length.
    ASSERT_EQ(zeros.Size(), 4u * 3u * c_texelBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(zeros.Data(), zeros.Data() + zeros.Size()), Block(12, 0));

    auto* effect = dynamic_cast<CEffect*>(CEffectManager::GetInstance()->GetByName(L"cp_computer_effect"));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(pass->GetEffect(), effect);
    // One technique for one pass. A second pass that shares the effect adds its own, as the
    // sharing test shows.
    ASSERT_EQ(effect->GetNumTechniques(), 1u);
    // GetOrCreate would make a fresh program if the name were unknown, and the next comparison
    // would then fail. Equality therefore proves that Init registered its program under exactly
    // this name.
    CShaderProgram* program = Programs().GetOrCreate(L"cp_computer_program", SL_AUTO);
    EXPECT_EQ(States(pass)->GetShaderProgram(), program);
    ASSERT_NE(program->GetVertexShader(), nullptr);
    ASSERT_NE(program->GetFragmentShader(), nullptr);
    EXPECT_EQ(program->GetVertexShader()->GetName(), L"cp_computer_vs");
    EXPECT_EQ(program->GetFragmentShader()->GetName(), L"cp_computer_ps");
    // The expected text is read from the resource folder instead of being repeated here, so
    // editing the quad shader does not break the test. The stream is checked first, because a
    // missing file would otherwise be compared as an empty string.
    std::ifstream quad(std::filesystem::path(CBrannickHelper::GetResourcesPath()) / "Shaders/Standard_quad_vs.glsl");
    ASSERT_TRUE(quad.good()) << "the resource folder holds the quad's vertex stage";
    EXPECT_EQ(program->GetVertexShader()->GetOrignalShaderStr(),
              std::string(std::istreambuf_iterator<char>(quad), std::istreambuf_iterator<char>()));
    EXPECT_EQ(program->GetFragmentShader()->GetOrignalShaderStr(), "void main() { gl_FragColor = vec4(1.0); }");
    EXPECT_TRUE(program->IsCompleted());
}

TEST_F(ComputerPass, ASecondInitChangesNothing)
{
    CComputerPass* pass = MakePass();
    Init(pass, 4, 3, m_shader);
    CRenderTarget* output = pass->GetRenderTarget();

    // Size and shader differ from the first call, so anything taken over would show in the width
    // or in the fragment source.
    Init(pass, 8, 8, m_otherShader);
    // This call also asks for multiple mode and another format; the null multiple target and the
    // unchanged pixel format below answer for those two arguments.
    pass->Init(8, 8, m_otherShader.wstring(), true, PDT_UBYTE, PF_R8G8B8A8);

    EXPECT_EQ(pass->GetRenderTarget(), output);
    EXPECT_EQ(pass->GetWidth(), 4u);
    EXPECT_EQ(pass->GetPixelFormat(), PF_FLOAT32_RGBA);
    EXPECT_EQ(pass->GetMultipleTarget(), nullptr);
    EXPECT_EQ(pass->GetEffect()->GetNumTechniques(), 1u);
    EXPECT_EQ(Programs().GetOrCreate(L"cp_computer_program", SL_AUTO)->GetFragmentShader()->GetOrignalShaderStr(),
              "void main() { gl_FragColor = vec4(1.0); }");
}

TEST_F(ComputerPass, ASizeWithoutPixelsIsRefused)
{
    CComputerPass* pass = MakePass();
    // Zero and negative values are tried in both dimensions. The same pass is used throughout,
    // which works because a refused Init leaves it uninitialised; otherwise the later rounds would
    // return early like any second Init and not throw.
    for (const auto& [width, height] : {std::pair(0, 4), std::pair(4, 0), std::pair(-2, 4), std::pair(4, -1)}) {
        EXPECT_THROW(Init(pass, width, height, m_shader), CErrorException) << width << " x " << height;
        EXPECT_EQ(pass->GetRenderTarget(), nullptr);
        EXPECT_EQ(pass->GetEffect(), nullptr);
    }
    // The size is refused before anything is registered with the chain, so the name stays free for
    // a later attempt.
    EXPECT_FALSE(m_chain.HasRenderTarget(L"cp_computer_out_rendertarget"));
}

TEST_F(ComputerPass, DataBlocksBecomeInputTargetsAndTextureUnitsInCallOrder)
{
    CComputerPass* pass = MakePass();
    const std::vector<std::uint8_t> block = Block(6, 7);
    // Length and pointer are both valid here, so the missing Init is the one reason for the call
    // to have no effect.
    pass->AddComputeDate(L"early", block.data(), block.size());
    EXPECT_EQ(pass->GetInputRenderTarget(0), nullptr) << "ignored before Init";

    Init(pass, 3, 2, m_shader);
    // 96 is the right length for 3 x 2 texels, which leaves the null pointer as the reason for
    // ignoring the block.
    pass->AddComputeDate(L"null", nullptr, 96);
    EXPECT_EQ(pass->GetInputRenderTarget(0), nullptr);

    std::vector<std::vector<std::uint8_t>> blocks;
    // Nine blocks filled with 1 to 9. Since no two are alike, a block that lands in the wrong slot
    // is found by its bytes.
    for (int i = 0; i < 9; ++i)
        blocks.push_back(Block(6, std::uint8_t(i + 1)));
    for (int i = 0; i < 9; ++i)
        pass->AddComputeDate(L"in" + std::to_wstring(i), blocks[std::size_t(i)].data(), blocks[std::size_t(i)].size());

    EXPECT_FALSE(m_chain.HasRenderTarget(L"in8_computer_in_rendertarget")) << "a ninth block is ignored";
    const CStateSet::TextureStateList& states = States(pass)->GetTextureStates();
    // The ninth block must add neither a target nor a texture state; the checks above and here
    // cover one each.
    ASSERT_EQ(states.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        CTextureTarget* input = pass->GetInputRenderTarget(i);
        ASSERT_NE(input, nullptr);
        // Input targets are named after the data block, not after the pass, so block names have to
        // differ within a chain.
        EXPECT_EQ(m_chain.GetRenderTarget(L"in" + std::to_wstring(i) + L"_computer_in_rendertarget"), input);
        EXPECT_EQ(input->GetResizeCallback(), nullptr);
        // Input i is bound as texture state i. A shader addresses its inputs by unit, so the order
        // of the calls is part of the contract.
        EXPECT_EQ(states[std::size_t(i)]->GetTexture(), input->GetTexture());
        EXPECT_EQ(states[std::size_t(i)]->GetTextureCoordSet(), 0u);
        // With nearest filtering and clamped edges a lookup returns a stored value and not a blend
        // of neighbours, which matters when the texels are data and not a picture.
        EXPECT_EQ(states[std::size_t(i)]->GetFilter(CTextureState::FP_MIN), CTextureState::FM_NEAREST);
        EXPECT_EQ(states[std::size_t(i)]->GetFilter(CTextureState::FP_MAG), CTextureState::FM_NEAREST);
        EXPECT_EQ(states[std::size_t(i)]->GetWrap(CTextureState::WP_FIRST), CTextureState::WM_CLAMP_TO_EDGE);
        EXPECT_EQ(states[std::size_t(i)]->GetWrap(CTextureState::WP_SECOND), CTextureState::WM_CLAMP_TO_EDGE);
        const CImage& image = SourceImage(input->GetTexture());
        EXPECT_EQ(image.GetPixelType(), PDT_FLOAT);
        EXPECT_EQ(std::vector<std::uint8_t>(image.Data(), image.Data() + image.Size()), blocks[std::size_t(i)]);
    }
}

TEST_F(ComputerPass, ABlockShorterThanTheSizeIsRefusedAndLongerOnesAreReadToTheirSize)
{
    CComputerPass* pass = MakePass();
    Init(pass, 3, 2, m_shader);
    // Five texels are 80 bytes where 3 x 2 needs 96. Reading on to the full size would run past
    // the end of the vector.
    const std::vector<std::uint8_t> shortBlock = Block(5, 1);
    EXPECT_THROW(pass->AddComputeDate(L"short", shortBlock.data(), shortBlock.size()), CErrorException);
    EXPECT_FALSE(m_chain.HasRenderTarget(L"short_computer_in_rendertarget"));
    // The refusal comes before any binding, so no texture unit is left pointing at a target that
    // was never made.
    EXPECT_TRUE(States(pass)->GetTextureStates().empty());

    // Seven texels are 112 bytes. The last one, marked 99, lies beyond the 96 that the pass reads,
    // and the image must come out at 96.
    std::vector<std::uint8_t> longBlock = Block(7, 2);
    longBlock.back() = 99;
    pass->AddComputeDate(L"long", longBlock.data(), longBlock.size());
    ASSERT_NE(pass->GetInputRenderTarget(0), nullptr);
    EXPECT_EQ(SourceImage(pass->GetInputRenderTarget(0)->GetTexture()).Size(), 6 * c_texelBytes);
}

TEST_F(ComputerPass, InputsPastTheTextureUnitsAreRefusedWithAClearError)
{
    // The limit is lowered before the pass is made, so that three inputs are enough to reach it
    // and the error is not confused with the fixed limit of eight data blocks.
    m_backend.Capabilities().SetNumTextureUnits(3);
    CComputerPass* pass = MakePass();
    Init(pass, 2, 2, m_shader);
    const std::vector<std::uint8_t> block = Block(4, 1);
    pass->AddComputeDate(L"a", block.data(), block.size());
    // A plain texture takes a unit but makes no input target. From here on the two counts differ:
    // "b" becomes unit 2 but input target 1.
    pass->AddComputeTexture(Texture(L"extra"));
    pass->AddComputeDate(L"b", block.data(), block.size());
    ASSERT_EQ(States(pass)->GetTextureStates().size(), 3u);

    // All three units are taken, one of them by a plain texture. Both ways of adding an input must
    // count them together and throw, unlike a ninth data block, which is dropped silently.
    EXPECT_THROW(pass->AddComputeDate(L"c", block.data(), block.size()), CErrorException);
    EXPECT_THROW(pass->AddComputeTexture(Texture(L"more")), CErrorException);

    // Nothing of the refused inputs may remain, neither a target in the chain nor a fourth texture
    // state, and the earlier inputs keep their places.
    EXPECT_FALSE(m_chain.HasRenderTarget(L"c_computer_in_rendertarget"));
    EXPECT_EQ(States(pass)->GetTextureStates().size(), 3u);
    EXPECT_EQ(States(pass)->GetTextureStates()[1]->GetTexture(), Texture(L"extra"));
    EXPECT_EQ(pass->GetInputRenderTarget(1)->GetName(), L"b_computer_in_rendertarget");
}

TEST_F(ComputerPass, InputTexturesAreIgnoredBeforeInitAndWithoutATexture)
{
    CComputerPass* pass = MakePass();
    // The state set is empty after Init as well, so an early texture is dropped and not kept for
    // later.
    pass->AddComputeTexture(Texture(L"early"));
    Init(pass, 2, 2, m_shader);
    pass->AddComputeTexture(nullptr);
    EXPECT_TRUE(States(pass)->GetTextureStates().empty());
}

TEST_F(ComputerPass, TheListsAnswerNullWhileEmptyAndRefuseIndicesOutsideThem)
{
    CComputerPass* pass = MakePass();
    Init(pass, 2, 2, m_shader);
    // An empty list answers null for any index tried here, even -1. The range check starts with
    // the first entry, so callers can ask before any data was added.
    EXPECT_EQ(pass->GetInputRenderTarget(0), nullptr);
    EXPECT_EQ(pass->GetInputRenderTarget(-1), nullptr);
    EXPECT_EQ(pass->getOutputTexture(3), nullptr);
    const std::vector<std::uint8_t> block = Block(4, 1);
    pass->AddComputeDate(L"a", block.data(), block.size());

    // With one input, 0 is the sole valid index. The values cover one below, one past the end and
    // one far outside.
    for (int index : {-1, 1, 100})
        try {
            pass->GetInputRenderTarget(index);
            ADD_FAILURE() << index << " is outside the inputs";
        } catch (const std::out_of_range& error) {
            // The message is compared too, which EXPECT_THROW cannot do; code that shows or
            // matches this text depends on it staying the same.
            EXPECT_STREQ(error.what(), "invalid vector<T> subscript");
        }
}

TEST_F(ComputerPass, InSingleModeTheResultIsTheRenderTargetsTexture)
{
    CComputerPass* pass = MakePass();
    Init(pass, 2, 2, m_shader);
    // In single mode the request for an extra output is ignored, so the output list stays empty
    // and index 0 answers null instead of throwing.
    pass->AddOutputTexture(PF_FLOAT32_R);
    EXPECT_EQ(pass->getOutputTexture(0), nullptr);
    EXPECT_NE(static_cast<CTextureTarget*>(pass->GetRenderTarget())->GetTexture(), nullptr);
}

TEST_F(ComputerPass, InMultipleModeEachOutputTextureIsAColourBufferOfTheMultipleTarget)
{
    CComputerPass* pass = MakePass();
    // Called before Init and expected to leave no trace: the target below starts with no colour
    // buffer.
    pass->AddOutputTexture(PF_FLOAT32_R);
    pass->Init(4, 4, m_shader.wstring(), true, PDT_FLOAT, PF_FLOAT32_RGBA);
    CMultiTarget* target = pass->GetMultipleTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(m_chain.GetRenderTarget(L"cp_computer_out_rendertarget"), target);
    EXPECT_EQ(pass->GetRenderTarget(), target);
    // The multiple target has no format of its own, because each AddOutputTexture call names the
    // format of its buffer.
    EXPECT_EQ(target->GetRenderTargetDesc().format, PF_UNKNOWN);
    EXPECT_EQ(target->GetResizeCallback(), nullptr);
    EXPECT_EQ(target->GetColorBufferCount(), 0u) << "outputs before Init are ignored";

    pass->AddOutputTexture(PF_FLOAT32_R);
    pass->AddOutputTexture(PF_FLOAT32_RGBA);

    ASSERT_EQ(target->GetColorBufferCount(), 2u);
    // The pass hands out the target's own textures and not copies, in the order of the calls.
    EXPECT_EQ(pass->getOutputTexture(0), target->GetColorBufferTexture(0));
    EXPECT_EQ(pass->getOutputTexture(1), target->GetColorBufferTexture(1));
    EXPECT_EQ(pass->getOutputTexture(1)->GetFormat(), PF_FLOAT32_RGBA);
    EXPECT_THROW(pass->getOutputTexture(2), std::out_of_range);
    // Asked again after the outputs were added, since adding buffers must not tie the target to
    // the window's size.
    EXPECT_EQ(target->GetResizeCallback(), nullptr);
}

TEST_F(ComputerPass, ShaderSettingsReachTheFragmentStageAndThePassesStateSetOnlyAfterInit)
{
    CComputerPass* pass = MakePass();
    // There is no program before Init to take the setting. It is dropped, as the empty define list
    // below shows, and the null uniform in the next call must do no harm either.
    pass->AddPreprocessDefine(L"EARLY", 1.0f);
    pass->AddUniform(CShader::ST_FRAGMENT, nullptr);
    Init(pass, 2, 2, m_shader);
    CShader* fragment = States(pass)->GetShaderProgram()->GetFragmentShader();
    EXPECT_TRUE(fragment->GetPreprocessDefines().empty());

    pass->AddPreprocessDefine(L"SCALE", 2.5f);
    pass->AddVersionDefine(L"#version 120");
    pass->AddAutolinkUniform("uTime", CShaderUniform::ALST_VIEW_MATRIX, 0);

    // The whole map is compared, so EARLY must not have come back. The wide name arrives as a
    // narrow one.
    EXPECT_EQ(fragment->GetPreprocessDefines(), (CShader::DefineMap{{"SCALE", 2.5f}}));
    // rfind with position 0 is a test for "starts with". GLSL wants the version directive ahead of
    // the rest of the source, so the define must come after it.
    EXPECT_EQ(fragment->GetShaderStr().rfind("#version 120\n", 0), 0u);
    EXPECT_EQ(fragment->GetUniforms().count("uTime"), 1u);
    EXPECT_TRUE(States(pass)->GetShaderProgram()->GetVertexShader()->GetPreprocessDefines().empty());
}

TEST_F(ComputerPass, PassesOfOneNameShareProgramAndEffectPassesOfTwoNamesDoNot)
{
    CComputerPass* first = MakePass(L"cp");
    CComputerPass* other = MakePass(L"other");
    Init(first, 2, 2, m_shader);
    Init(other, 2, 2, m_otherShader);
    EXPECT_NE(States(first)->GetShaderProgram(), States(other)->GetShaderProgram());
    EXPECT_NE(first->GetEffect(), other->GetEffect());
    EXPECT_NE(first->GetRenderTarget(), other->GetRenderTarget());

    // Pass and target names belong to a chain, while programs and effects are found by name across
    // chains. The second chain lets two passes named "cp" exist together.
    CRenderPassChain second(&Device());
    CComputerPass* twin = MakePass(L"cp", &second);
    ShaderLog().Clear();
    Init(twin, 2, 2, m_otherShader);

    EXPECT_EQ(twin->GetEffect(), first->GetEffect());
    // The twin's technique is the second one in the shared effect, hence index 1; States(twin)
    // would return the first pass's state set.
    EXPECT_EQ(twin->GetEffect()->GetTechnique(1)->GetStateSet()->GetShaderProgram(), States(first)->GetShaderProgram());
    EXPECT_EQ(States(first)->GetShaderProgram()->GetFragmentShader()->GetOrignalShaderStr(),
              "void main() { gl_FragColor = vec4(1.0); }")
        << "a complete program is taken as it is, its shader file not read again";
    EXPECT_NE(twin->GetRenderTarget(), first->GetRenderTarget()) << "targets are the chain's";
}

TEST_F(ComputerPass, WhenThePassGoesItsTargetsProgramAndTechniqueGoToo)
{
    CComputerPass* pass = MakePass();
    Init(pass, 2, 2, m_shader);
    const std::vector<std::uint8_t> block = Block(4, 1);
    pass->AddComputeDate(L"a", block.data(), block.size());
    // The counted pointer keeps the texture alive beyond the pass, so that its count can be read
    // afterwards. A count of 1 then means that targets and state sets have let go of it.
    const CRefPtr<CTexture> input = pass->GetInputRenderTarget(0)->GetTexture();
    CShaderProgram* program = States(pass)->GetShaderProgram();
    // Loads the program, so that there is a loaded state for the pass to take away when it goes.
    program->Touch();
    ASSERT_EQ(program->GetState(), CResource::STATE_LOADED);
    ShaderLog().Clear();

    m_chain.DestroyRenderPass(L"cp");

    EXPECT_FALSE(m_chain.HasRenderTarget(L"cp_computer_out_rendertarget"));
    EXPECT_FALSE(m_chain.HasRenderTarget(L"a_computer_in_rendertarget"));
    EXPECT_NE(program->GetState(), CResource::STATE_LOADED);
    EXPECT_EQ(input->GetRefCount(), 1) << "nothing but the test holds the input's texture";
    EXPECT_EQ(CEffectManager::GetInstance()->GetByName(L"cp_computer_effect"), nullptr);

    // A new pass of the name draws with its own inputs only.
    CComputerPass* again = MakePass();
    // If the old technique had survived, the effect would now have two, and technique 0 would
    // still bind the texture of "a".
    Init(again, 2, 2, m_shader);
    again->AddComputeDate(L"b", block.data(), block.size());
    ASSERT_EQ(again->GetEffect()->GetNumTechniques(), 1u);
    ASSERT_EQ(States(again)->GetTextureStates().size(), 1u);
    EXPECT_EQ(States(again)->GetTextureStates()[0]->GetTexture(), again->GetInputRenderTarget(0)->GetTexture());
}

TEST_F(ComputerPass, TheChainDestroysComputePassesOfNoGroupWithTheirTargets)
{
    // The value 9 is cast to a group that the chain does not know. Destroying everything must
    // still reach such passes, and two of them show that it does not stop after the first.
    CComputerPass* loose = m_chain.CreateComputerPass(L"loose", static_cast<CRenderPass::EnRenderPassGroup>(9));
    CComputerPass* other = m_chain.CreateComputerPass(L"other", static_cast<CRenderPass::EnRenderPassGroup>(9));
    Init(loose, 2, 2, m_shader);
    Init(other, 2, 2, m_shader);
    m_chain.DestroyAllRenderPass();
    EXPECT_FALSE(m_chain.HasRenderTarget(L"loose_computer_out_rendertarget"));
    EXPECT_FALSE(m_chain.HasRenderTarget(L"other_computer_out_rendertarget"));
}

} // namespace
} // namespace kbe::test
