// A model read through the import-library reader as the host sees it on the OpenGL backend:
// the Collada duck of Debian's conformance models, drawn from the front (along +Y, Z up) into a
// 128 × 128 window, lit along the view, and read back.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestModels.h"

#include <Brannick/GAssimpLoader.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GRenderPassChain.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kbe::test {
namespace {

constexpr unsigned int c_side = 128;
const CColor c_clear(20, 30, 40);
constexpr int c_tolerance = 8;

class GLAssimpPicture : public GLBackendTest
{
protected:
    const CFrame& Draw(CSceneNode* model) { return DrawFittedModel(m_window, m_chain, model, c_clear); }

    CGLTestDevice m_window{0, c_side, c_side};
    CRenderPassChain m_chain{&m_window.Device()};
};

TEST_F(GLAssimpPicture, TheDuckStandsUprightInItsTexturesColours)
{
    const std::filesystem::path path = TestModelFile("Collada/duck.dae");
    if (path.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    CAssimpLoader loader;
    const CRefPtr<CSceneNode> duck =
        loader.Load(System::Utf8ToWide(path.string()), nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_NE(duck, nullptr);
    const CFrame& frame = Draw(duck.get());
    ASSERT_EQ(frame.width, c_side);

    // The model covers the pixels that differ from the clear colour by more than the
    // tolerance in some channel.
    const auto covered = [&](unsigned int x, unsigned int y) {
        const CColor c = frame.Pixel(x, y);
        return std::abs(c.r - c_clear.r) > c_tolerance || std::abs(c.g - c_clear.g) > c_tolerance ||
            std::abs(c.b - c_clear.b) > c_tolerance;
    };
    unsigned int top = c_side, bottom = 0;
    std::size_t pixels = 0, yellow = 0, orange = 0;
    for (unsigned int y = 0; y < c_side; ++y) {
        for (unsigned int x = 0; x < c_side; ++x) {
            if (!covered(x, y))
                continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            ++pixels;
            const CColor c = frame.Pixel(x, y);
            yellow += c.b < c.r / 2 && c.g > c.r * 6 / 10;
            orange += c.b < c.r * 4 / 10 && c.g < c.r * 6 / 10;
        }
    }
    ASSERT_GT(pixels, 1000u) << "actual image: " << WriteFailureImage(frame);
    const auto width = [&](double fraction) {
        const unsigned int y = top + unsigned(fraction * (bottom - top));
        unsigned int count = 0;
        for (unsigned int x = 0; x < c_side; ++x)
            count += covered(x, y);
        return count;
    };
    // Seen from the side, the head on top is narrower than the body below it; seen from
    // above or below (Y left up), the outline is about as wide at both heights.
    EXPECT_LT(width(0.25), 0.8 * width(0.75)) << "the duck stands upright";
    // A yellow texture with an orange beak; without it the material would shade one grey.
    EXPECT_GT(yellow, pixels * 9 / 10);
    EXPECT_GE(orange, 20u);
    if (HasFailure())
        ADD_FAILURE() << "actual image: " << WriteFailureImage(frame);
}

} // namespace
} // namespace kbe::test
