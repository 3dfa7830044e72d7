// Stream renderables on the OpenGL backend: one stream of red lines, a green stippled line, a
// blue triangle and a large white point shows each where its vertices put it, in its own
// colour; a reference to it draws it a second time where its own node puts it, in the
// reference's colour.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/TestStreams.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRefStreamRenderable.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe::test {
namespace {

CVec3f At(unsigned int x, unsigned int y)
{
    const CVec2f centre = PixelCentre(x, y);
    return {centre.x, centre.y, 0.0f};
}

// In the 64 x 64 window with identity matrices: red lines along rows 8 and 12 (columns 4 to
// 59), a green line along row 20 stippled 8 pixels on, 8 off, a blue triangle with corners at
// pixels (8, 56), (28, 56) and (8, 36), and a point of 5 pixels at (50, 50).
CRefPtr<CTestStream> MakeStream()
{
    CRefPtr<CTestStream> stream = new CTestStream;
    stream->AddPrimitiveType(OT_LINE_LIST);
    stream->AddColor(CColor::Red);
    stream->AddPrimitiveData({At(4, 8), At(60, 8), At(4, 12), At(60, 12)}, {}, {}, {});
    stream->AddColor(CColor::Green);
    stream->AddLineWidth(1.0f);
    stream->AddLineStipple(1, 0x00FF);
    stream->AddPrimitiveData({At(0, 20), At(64, 20)}, {}, {}, {});
    stream->AddLineStipple(1, -1);
    stream->AddPrimitiveType(OT_TRIANGLE_LIST);
    stream->AddColor(CColor::Blue);
    stream->AddPrimitiveData({At(8, 56), At(28, 56), At(8, 36)}, {0, 1, 2}, {}, {});
    stream->AddPrimitiveType(OT_POINT_LIST);
    stream->AddPointSize(5.0f);
    stream->AddColor(CColor::White);
    stream->AddPrimitiveData({At(50, 50)}, {}, {}, {});
    return stream;
}

using GLStreamRenderable = GLDrawingTest;

TEST_F(GLStreamRenderable, LinesStipplesAndTrianglesShowInTheirColours)
{
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CTestStream> stream = MakeStream();
    node->AddRenderable(stream.get());
    stream->Render(&Device(), nullptr);
    const CFrame& frame = Present();

    for (unsigned int x : {6u, 30u, 57u}) {
        EXPECT_EQ(frame.Pixel(x, 8), CColor::Red) << x;
        EXPECT_EQ(frame.Pixel(x, 12), CColor::Red) << x;
        EXPECT_EQ(frame.Pixel(x, 10), CColor::Black) << x;
    }
    std::size_t green = 0;
    std::size_t gaps = 0;
    for (unsigned int x = 0; x < c_size; ++x) {
        const CColor pixel = frame.Pixel(x, 20);
        green += pixel == CColor::Green ? 1 : 0;
        gaps += pixel == CColor::Black ? 1 : 0;
    }
    EXPECT_GE(green, 28u) << "half the row, 8 pixels on";
    EXPECT_LE(green, 36u);
    EXPECT_GE(gaps, 28u) << "and 8 off";
    EXPECT_EQ(frame.Pixel(12, 50), CColor::Blue);
    EXPECT_EQ(frame.Pixel(26, 38), CColor::Black) << "beyond the triangle's long edge";
    EXPECT_EQ(frame.Pixel(40, 50), CColor::Black);
    EXPECT_EQ(frame.Pixel(50, 50), CColor::White) << "the point";
    EXPECT_EQ(frame.Pixel(51, 51), CColor::White) << "five pixels wide";
    EXPECT_EQ(frame.Pixel(54, 50), CColor::Black);
}

TEST_F(GLStreamRenderable, AReferenceDrawsTheStreamElsewhereInItsOwnColour)
{
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CTestStream> stream = MakeStream();
    node->AddRenderable(stream.get());
    const CRefPtr<CVisualNode> elsewhere = new CVisualNode;
    const CRefPtr<CRefStreamRenderable> reference = new CRefStreamRenderable(stream.get());
    reference->SetNewColor(CColor(255, 255, 0, 255));
    elsewhere->AddRenderable(reference.get());
    // 32 pixels to the right.
    elsewhere->SetTransform(CMatrix4f::MakeTranslation({1.0f, 0, 0}));

    stream->Render(&Device(), nullptr);
    reference->Render(&Device(), nullptr);
    const CFrame& frame = Present();
    EXPECT_EQ(frame.Pixel(12, 50), CColor::Blue) << "the stream itself";
    EXPECT_EQ(frame.Pixel(44, 50), CColor(255, 255, 0, 255)) << "the reference's triangle";
    EXPECT_EQ(frame.Pixel(40, 8), CColor(255, 255, 0, 255)) << "the reference's lines, over the stream's";
    EXPECT_EQ(frame.Pixel(20, 8), CColor::Red) << "left of where the reference's lines begin";
    EXPECT_EQ(frame.Pixel(60, 50), CColor::Black);
}

} // namespace
} // namespace kbe::test
