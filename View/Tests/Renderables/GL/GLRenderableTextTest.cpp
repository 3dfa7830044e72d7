// A renderable read back from its text draws the same picture as the one that wrote it, for
// every kind of renderable the text format covers, on the OpenGL backend.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/TestRenderableKinds.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GStreamRenderable.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kbe::test {
namespace {

using GLRenderableText = GLDrawingTest;

TEST_F(GLRenderableText, AReadBackRenderableDrawsThePictureOfTheOriginal)
{
    for (const CRenderableKindCase& c : RenderableKindCases()) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CRenderable> original = c.make();
        const std::unique_ptr<char[]> text(original->DataString());
        ASSERT_NE(text, nullptr);
        const CRefPtr<CRenderable> read(CRenderable::LoadDataStr(text.get()));
        ASSERT_NE(read, nullptr) << text.get();

        const auto draw = [&](CRenderable& renderable) -> CFrame {
            Clear();
            if (dynamic_cast<CStreamRenderable*>(&renderable)) {
                renderable.Render(&Device(), nullptr);
            } else {
                // Vertex colours, or the material's diffuse colour without lighting.
                const CStateSet* own = renderable.GetStateSet();
                const CRefPtr<CStateSet> states = PlainStateSet(own ? own->GetDiffuse() : CColor::White);
                Device().ApplyStateSet(states.get(), nullptr);
                renderable.Render(&Device(), nullptr);
                Device().ApplyStateSet(nullptr, nullptr);
            }
            return Present();
        };
        const CFrame expected = draw(*original);
        EXPECT_GT(c_size * c_size - CountPixels(expected, CColor::Black, 0), 50u) << "the original draws something";
        const CFrame actual = draw(*read);
        EXPECT_TRUE(MatchesPicture(
            actual, [&](unsigned int x, unsigned int y) { return expected.Pixel(x, y); }, 0, c.name));
    }
}

} // namespace
} // namespace kbe::test
