// The ambient-occlusion programs over the OpenGL backend, each run by its own pass of the
// technique over inputs the test writes: a synthetic G-buffer against the occlusion loop
// computed on the CPU, a bright row through the blurs, and the blend with and without tiles.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/TestCameras.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GBufferManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GSSAOTechnique.h>
#include <Brannick/GTexture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

constexpr int c_size = 64;
const wchar_t* const c_aoPasses[] = {L"kbe_ImprovedSSAO_pass", L"kbe_ImprovedSSAO_Blur_pass",
                                     L"kbe_ImprovedSSAO_BlurPost_pass"};

class GLSSAOPrograms : public GLBackendTest
{
protected:
    GLSSAOPrograms()
    {
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"kbe_main_window"));
        m_camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 1, 1, 100, 1.0, 1);
        m_ssao =
            m_chain.GetPostProcessTechManager()->CreateOrGetSSAOTechnique(m_chain.GetDefaultScene(), m_camera.get());
        // The inputs are the test's: the G-buffer pass draws nothing over them.
        m_chain.GetGBufferManager()->GetGBufferPass()->SetRenderPassEnabled(false);
        m_chain.PreparePasses(true);
        // A target takes its new size when it is next drawn into: before the test writes
        // into their textures, each is drawn into once.
        for (const wchar_t* name : {L"kbe_ImprovedSSAO_target", L"kbe_ImprovedSSAO_Blur_target",
                                    L"kbe_ImprovedSSAO_BlurPost_target", L"kbe_ImprovedSSAO_input_target"}) {
            CRenderTarget* target = m_chain.GetRenderTarget(name);
            target->BeginDrawToTarget(&m_window.Device(), -1);
            target->EndDrawToTarget(&m_window.Device());
        }
    }
    ~GLSSAOPrograms() override { CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME); }

    CTexture& TargetTexture(const wchar_t* name)
    {
        return *dynamic_cast<CTextureTarget*>(m_chain.GetRenderTarget(name))->GetTexture();
    }
    CTexture& GBuffer(CBufferManager::EnColorAttachmentType attachment)
    {
        return *m_chain.GetGBufferManager()->GetGBufferTexture(attachment);
    }
    /// Level 0 of the texture, bottom row first, as floats or bytes.
    void Upload(CTexture& texture, const std::vector<float>& texels)
    {
        const CRawGL gl(m_window.Device());
        glTextureSubImage2D(GetGLName(&texture), 0, 0, 0, c_size, c_size, GL_RGBA, GL_FLOAT, texels.data());
    }
    void Upload(CTexture& texture, const std::vector<std::uint8_t>& texels)
    {
        const CRawGL gl(m_window.Device());
        glTextureSubImage2D(GetGLName(&texture), 0, 0, 0, c_size, c_size, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    /// Only the passes named run among the occlusion passes; the blend always does.
    void Run(std::initializer_list<const wchar_t*> running)
    {
        for (const wchar_t* name : c_aoPasses)
            m_chain.GetRenderPass(name)->SetActiveRender(std::find_if(running.begin(), running.end(), [&](auto n) {
                                                             return std::wstring(n) == name;
                                                         }) != running.end());
        m_window.Device().BeginCurrentFrame();
        m_chain.DrawPasses(true);
    }
    std::vector<std::uint8_t> Read(CTexture& texture)
    {
        return TextureObjectPixels(m_window.Device(), texture, 0, 0, c_size, c_size);
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRefPtr<CCamera> m_camera;
    CSSAOTechnique* m_ssao = nullptr;
};

struct CGBufferTexels
{
    std::vector<float> positions = std::vector<float>(c_size * c_size * 4, 1.0f);
    std::vector<float> normals = std::vector<float>(c_size * c_size * 4, 1.0f);

    CVec3<float> Position(int x, int y) const
    {
        const std::size_t i = (std::size_t(y) * c_size + std::size_t(x)) * 4;
        return {positions[i], positions[i + 1], positions[i + 2]};
    }
};

// The occlusion loop as the program runs it, with nearest lookups.
float CPUFactor(const CGBufferTexels& g, int x, int y, const CMatrix4f& projection, float radius, int kernelSize,
                float intensity)
{
    const std::vector<std::uint8_t> noise = CSSAOTechnique::MakeNoise();
    const std::vector<CVec3<float>> kernel = CSSAOTechnique::MakeKernel();
    const CVec3<float> fragPos = g.Position(x, y);
    const std::size_t n = (std::size_t(y % 4) * 4 + std::size_t(x % 4)) * 3;
    const CVec3<float> r(2.0f * noise[n] / 255.0f - 1.0f, 2.0f * noise[n + 1] / 255.0f - 1.0f, 0.0f);
    const CVec3<float> normal(0, 0, 1);
    const CVec3<float> tangent = (r - normal * r.Dot(normal)).Normalized();
    const CVec3<float> bitangent = normal.Cross(tangent);
    float occlusion = 0;
    for (int i = 0; i < kernelSize; ++i) {
        const CVec3<float>& s = kernel[std::size_t(i)];
        const CVec3<float> sample = fragPos + (tangent * s.x + bitangent * s.y + normal * s.z) * radius;
        const CVec3<float> ndc = projection.TransformPoint(sample);
        const CVec3<float> offset = ndc * 0.5f + CVec3<float>(0.5f, 0.5f, 0.5f);
        if (offset.x < 0 || offset.y < 0 || offset.z < 0 || offset.x > 1 || offset.y > 1 || offset.z > 1)
            continue;
        const int tx = std::min(int(offset.x * c_size), c_size - 1), ty = std::min(int(offset.y * c_size), c_size - 1);
        const CVec3<float> there = g.Position(tx, ty);
        if (there == CVec3<float>(1, 1, 1))
            continue;
        const float t = std::clamp(radius / std::fabs(fragPos.z - there.z), 0.0f, 1.0f);
        occlusion += (there.z >= sample.z + 0.01f ? 1.0f : 0.0f) * t * t * (3 - 2 * t);
    }
    return 1.0f - occlusion / (float(kernelSize) * intensity);
}

// A floor facing the viewer at depth 5 with a step 0.4 nearer on its right half; the top rows
// are empty. Where the step stands over the floor the floor is occluded; the program's factor
// matches the CPU loop pixel by pixel. A sample that lands on a texel edge, the screen's edge
// or the bias may fall either way in the GPU's rounding: with 48 samples one is 1/72 (3.5
// levels); a pixel beside the step may differ by four, and the flips do not lean one way.
TEST_F(GLSSAOPrograms, OcclusionMatchesTheLoopOnTheCPU)
{
    const float radius = 1.5f;
    m_ssao->SetRadius(radius);
    m_ssao->SetKernelSize(48);
    const CMatrix4f projection = m_camera->GetProjectionMatrix();
    CMatrix4f inverse = projection;
    ASSERT_TRUE(inverse.Invert());
    CGBufferTexels g;
    for (int y = 0; y < c_size - 8; ++y)
        for (int x = 0; x < c_size; ++x) {
            const CVec3<float> q =
                inverse.TransformPoint({(float(x) + 0.5f) / c_size * 2 - 1, (float(y) + 0.5f) / c_size * 2 - 1, 0.0f});
            const float depth = x >= c_size / 2 ? 4.6f : 5.0f;
            const CVec3<float> p = q * (depth / -q.z);
            const std::size_t i = (std::size_t(y) * c_size + std::size_t(x)) * 4;
            g.positions[i] = p.x;
            g.positions[i + 1] = p.y;
            g.positions[i + 2] = p.z;
            g.normals[i] = 0;
            g.normals[i + 1] = 0;
            g.normals[i + 2] = 1;
        }
    Upload(GBuffer(CBufferManager::CAT_POSITION), g.positions);
    Upload(GBuffer(CBufferManager::CAT_NORMAL), g.normals);
    Run({L"kbe_ImprovedSSAO_pass"});
    const std::vector<std::uint8_t> ao = Read(TargetTexture(L"kbe_ImprovedSSAO_target"));

    int occluded = 0, off = 0, signedSum = 0;
    for (int y = 0; y < c_size; ++y)
        for (int x = 0; x < c_size; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const std::size_t i = (std::size_t(y) * c_size + std::size_t(x)) * 4;
            if (y >= c_size - 8) {
                ASSERT_EQ(ao[i], 255);
                ASSERT_EQ(ao[i + 3], 0);
                continue;
            }
            ASSERT_EQ(ao[i + 3], 255);
            const float expected = CPUFactor(g, x, y, projection, radius, 48, 1.5f);
            occluded += expected < 0.95f ? 1 : 0;
            const int difference = std::abs(int(ao[i]) - int(std::lround(expected * 255)));
            ASSERT_LE(difference, 15) << expected;
            off += difference > 1 ? 1 : 0;
            signedSum += int(ao[i]) - int(std::lround(expected * 255));
        }
    EXPECT_GT(occluded, 20);
    EXPECT_LT(off, c_size * c_size / 7);
    EXPECT_LT(std::abs(signedSum), c_size * c_size / 4);
}

// A bright row through the vertical blur, then the same as a column through the horizontal
// one: 0.2270 on it, 0.3162 one away, nothing two away, 0.0703 three away; alpha passes.
TEST_F(GLSSAOPrograms, BlursSpreadABrightLineByTheirWeights)
{
    const int weights[] = {58, 81, 0, 18, 0};
    std::vector<std::uint8_t> row(c_size * c_size * 4, 0), column(c_size * c_size * 4, 0);
    for (int i = 0; i < c_size; ++i) {
        for (int c = 0; c < 4; ++c) {
            row[(std::size_t(32) * c_size + std::size_t(i)) * 4 + std::size_t(c)] = 255;
            column[(std::size_t(i) * c_size + 32) * 4 + std::size_t(c)] = 255;
        }
        row[(std::size_t(i) * c_size) * 4 + 3] = 255;
    }
    Upload(TargetTexture(L"kbe_ImprovedSSAO_target"), row);
    Run({L"kbe_ImprovedSSAO_Blur_pass"});
    const std::vector<std::uint8_t> vertical = Read(TargetTexture(L"kbe_ImprovedSSAO_Blur_target"));
    Upload(TargetTexture(L"kbe_ImprovedSSAO_Blur_target"), column);
    Run({L"kbe_ImprovedSSAO_BlurPost_pass"});
    const std::vector<std::uint8_t> horizontal = Read(TargetTexture(L"kbe_ImprovedSSAO_BlurPost_target"));
    for (int d = -4; d <= 4; ++d) {
        SCOPED_TRACE(d);
        const int expected = weights[std::abs(d)];
        const std::size_t v = (std::size_t(32 + d) * c_size + 10) * 4;
        const std::size_t h = (std::size_t(10) * c_size + std::size_t(32 + d)) * 4;
        EXPECT_LE(std::abs(int(vertical[v]) - expected), 1);
        EXPECT_LE(std::abs(int(vertical[v + 2]) - expected), 1);
        EXPECT_LE(std::abs(int(horizontal[h + 1]) - expected), 1);
        EXPECT_EQ(vertical[v + 3], 32 + d == 32 ? 255 : 0);
        EXPECT_EQ(horizontal[h + 3], 32 + d == 32 ? 255 : 0);
    }
    // The first column kept its alpha through the vertical blur.
    EXPECT_EQ(vertical[(std::size_t(5) * c_size) * 4 + 3], 255);
}

// The scene (200, 150, 100) blended with an occlusion whose left half is unflagged and whose
// right half is the darkest the defaults give (1/3): the left stays, the right loses
// 0.56 × 2/3 of full intensity. As one tile at (64, 0) of a 128 × 64 picture, every pixel
// reads the right half.
TEST_F(GLSSAOPrograms, BlendDarkensFlaggedPixelsAndReadsItsTile)
{
    std::vector<std::uint8_t> scene(c_size * c_size * 4), occlusion(c_size * c_size * 4);
    for (int y = 0; y < c_size; ++y)
        for (int x = 0; x < c_size; ++x) {
            const std::size_t i = (std::size_t(y) * c_size + std::size_t(x)) * 4;
            scene[i] = 200;
            scene[i + 1] = 150;
            scene[i + 2] = 100;
            scene[i + 3] = 255;
            const bool right = x >= c_size / 2;
            for (int c = 0; c < 3; ++c)
                occlusion[i + std::size_t(c)] = right ? 85 : 50;
            occlusion[i + 3] = right ? 255 : 0;
        }
    Upload(TargetTexture(L"kbe_ImprovedSSAO_input_target"), scene);
    Upload(TargetTexture(L"kbe_ImprovedSSAO_BlurPost_target"), occlusion);
    const CColor darker(105, 55, 5);
    const CColor plain(200, 150, 100);

    Run({});
    const CFrame& whole = m_window.Present();
    EXPECT_TRUE(MatchesPicture(
        whole, [&](unsigned int x, unsigned int) { return x >= c_size / 2 ? darker : plain; }, 1, "whole"));

    m_ssao->SetSceneTileOffset({64, 0});
    m_ssao->SetSceneTotalTileSize({128, 64});
    Run({});
    EXPECT_TRUE(MatchesPicture(
        m_window.Present(), [&](unsigned int, unsigned int) { return darker; }, 1, "tile"));
}

} // namespace
} // namespace kbe::test
