// A compute pass over the OpenGL backend: two blocks of floats go in as input textures, the
// host's fragment shader adds them, and the output texture read back holds the sum on every
// texel, exactly, and outside the range a colour buffer of bytes could hold.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/TempDir.h"

#include <Brannick/GComputerPass.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GTexture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kbe::test {
namespace {

// Each test writes a fragment shader to a temporary file, gives it to a compute pass with two
// blocks of floats as inputs, runs the pass through the chain and reads the output textures back.
// Init comes before inputs, outputs and uniforms are added, and PreparePasses comes before
// DrawPasses. The expected values are computed on the CPU from the same two blocks. The grid is 5
// by 3, so a mix-up of width and height cannot go unnoticed.
constexpr int c_width = 5, c_height = 3;

// The chain is built on the window's device, so the window is declared before it and outlives it.
class GLComputerPass : public GLBackendTest
{
protected:
    /// Texel i of the first block is (i, 2i, 0.5, 1), of the second (0.25, -3i, 3.75, 2).
    static std::vector<float> Block(bool first)
    {
        // The values are whole numbers or multiples of a quarter, which floats hold exactly, so
        // results can be compared without a tolerance. Texel 14 is (14, 28, 0.5, 1) and (0.25,
        // -42, 3.75, 2), with the sum (14.25, -14, 4.25, 3). Both negative values and values above
        // 1 occur, which a clamped byte format would lose.
        std::vector<float> texels;
        for (int i = 0; i < c_width * c_height; ++i) {
            const float f = float(i);
            const float texel[4] = {first ? f : 0.25f, first ? 2 * f : -3 * f, first ? 0.5f : 3.75f,
                                    first ? 1.0f : 2.0f};
            texels.insert(texels.end(), texel, texel + 4);
        }
        return texels;
    }
    // The size is passed in bytes: 15 texels of 4 floats are 240. The byte copy lives only until
    // this function returns, so the pass cannot lean on that pointer when it draws later.
    static void AddBlock(CComputerPass* pass, const std::wstring& name, const std::vector<float>& texels)
    {
        std::vector<unsigned char> bytes(texels.size() * sizeof(float));
        std::memcpy(bytes.data(), texels.data(), bytes.size());
        pass->AddComputeDate(name, bytes.data(), bytes.size());
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CTempDir m_files;
};

TEST_F(GLComputerPass, TheOutputOfAnAddingShaderIsTheSumOfItsInputsOnEveryTexel)
{
    // Both samplers are read at the same coordinate, so an output texel depends only on the two
    // input texels at its own place.
    const std::filesystem::path shader = m_files.WriteFile("add.glsl",
                                                           "#version 120\n"
                                                           "uniform sampler2D first;\n"
                                                           "uniform sampler2D second;\n"
                                                           "void main()\n"
                                                           "{\n"
                                                           "    vec2 at = gl_TexCoord[0].st;\n"
                                                           "    gl_FragColor = texture2D(first, at) + "
                                                           "texture2D(second, at);\n"
                                                           "}\n");
    CComputerPass* pass = m_chain.CreateComputerPass(L"sum", CRenderPass::RPG_FIRST);
    pass->Init(c_width, c_height, shader.wstring(), false, PDT_FLOAT, PF_FLOAT32_RGBA);
    const std::vector<float> first = Block(true), second = Block(false);
    // The first block gets unit 0, which is also the value of a sampler uniform that is never set.
    // That is why only the second sampler needs an explicit unit.
    AddBlock(pass, L"first", first);
    AddBlock(pass, L"second", second);
    // The samplers take the inputs' units in the order they were added.
    pass->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("second", 1));
    // The cast is unchecked and relies on the pass drawing into a texture target in this mode. A
    // null target stays null through it and is caught by the next check.
    auto* output = static_cast<CTextureTarget*>(pass->GetRenderTarget());
    ASSERT_NE(output, nullptr);
    ASSERT_NE(output->GetTexture(), nullptr);
    EXPECT_EQ(TextureObjectFloats(m_window.Device(), *output->GetTexture(), c_width, c_height),
              std::vector<float>(std::size_t(c_width * c_height * 4), 0.0f))
        << "the output starts as zeros";

    m_chain.PreparePasses(true);
    m_chain.DrawPasses(true);

    // The texture is read again because the earlier read returned a copy from before the draw.
    const std::vector<float> sum = TextureObjectFloats(m_window.Device(), *output->GetTexture(), c_width, c_height);
    // Equal sizes are required first, as the loop indexes both input blocks by the length of the
    // result.
    ASSERT_EQ(sum.size(), first.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
        ASSERT_EQ(sum[i], first[i] + second[i]) << "texel " << i / 4 << ", channel " << i % 4;
    // The inputs are as they were given.
    EXPECT_EQ(TextureObjectFloats(m_window.Device(), *pass->GetInputRenderTarget(1)->GetTexture(), c_width, c_height),
              second);
}

TEST_F(GLComputerPass, InMultipleModeEachOutputTextureTakesItsOwnResult)
{
    // The difference is there to tell things apart: equal results would hide swapped outputs, and
    // a sum alone would hide swapped inputs, which turn the sign of a - b.
    const std::filesystem::path shader = m_files.WriteFile("both.glsl",
                                                           "#version 120\n"
                                                           "uniform sampler2D first;\n"
                                                           "uniform sampler2D second;\n"
                                                           "void main()\n"
                                                           "{\n"
                                                           "    vec2 at = gl_TexCoord[0].st;\n"
                                                           "    vec4 a = texture2D(first, at);\n"
                                                           "    vec4 b = texture2D(second, at);\n"
                                                           "    gl_FragData[0] = a + b;\n"
                                                           "    gl_FragData[1] = a - b;\n"
                                                           "}\n");
    CComputerPass* pass = m_chain.CreateComputerPass(L"both", CRenderPass::RPG_FIRST);
    // The fourth argument switches to multiple outputs, which are then added one by one.
    pass->Init(c_width, c_height, shader.wstring(), true, PDT_FLOAT, PF_FLOAT32_RGBA);
    // The order of these two calls sets the indices: gl_FragData[0] goes to output 0 and
    // gl_FragData[1] to output 1.
    pass->AddOutputTexture(PF_FLOAT32_RGBA);
    pass->AddOutputTexture(PF_FLOAT32_RGBA);
    const std::vector<float> first = Block(true), second = Block(false);
    AddBlock(pass, L"first", first);
    AddBlock(pass, L"second", second);
    pass->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("second", 1));
    // Checked before drawing, since the second output is dereferenced when it is read back.
    ASSERT_NE(pass->getOutputTexture(1), nullptr);

    m_chain.PreparePasses(true);
    m_chain.DrawPasses(true);

    const std::vector<float> sum =
        TextureObjectFloats(m_window.Device(), *pass->getOutputTexture(0), c_width, c_height);
    const std::vector<float> difference =
        TextureObjectFloats(m_window.Device(), *pass->getOutputTexture(1), c_width, c_height);
    ASSERT_EQ(sum.size(), first.size());
    ASSERT_EQ(difference.size(), first.size());
    // Four floats make a texel, so i = 57 is texel 14, channel 1: the sum is 28 + -42 = -14 and
    // the difference 28 - -42 = 70.
    for (std::size_t i = 0; i < sum.size(); ++i) {
        ASSERT_EQ(sum[i], first[i] + second[i]) << "texel " << i / 4 << ", channel " << i % 4;
        ASSERT_EQ(difference[i], first[i] - second[i]) << "texel " << i / 4 << ", channel " << i % 4;
    }
}

} // namespace
} // namespace kbe::test
