// What the OpenGL device keeps from one draw to the next (where the vertex arrays and the
// index buffer point, the current colour, the context current on the thread) must never show
// in the picture: a draw after a buffer was made anew, after its declaration changed, after
// a state set of another colour, after a draw from a colour stream, after another kind of
// draw, in another context or on another thread shows what it draws itself.
//
// The window is split into four bands of 16 pixel columns; each draw fills rows 16 to 47 of
// one band (a quad of GPU buffers at the left band, moved right by its node), and the frame
// is checked band by band.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <thread>
#include <vector>

namespace kbe::test {
namespace {

/// What each band shows; nothing is the background.
using CBands = std::array<std::optional<CColor>, 4>;

CColor Expected(const CBands& bands, unsigned int x, unsigned int y)
{
    if (y < 16 || y >= 48)
        return CColor::Black;
    return bands[x / 16].value_or(CColor::Black);
}

/// Quads of GPU buffers over rows 16 to 47 of the bands (the left one unless moved), of which
/// the indices draw the one of `drawn`; without or with a colour stream.
CRefPtr<CPrimitiveRenderable> Quads(const std::vector<int>& bands, std::size_t drawn,
                                    const std::optional<CColor>& vertexColour = std::nullopt)
{
    std::vector<CVec3f> positions;
    for (const int band : bands) {
        const float x0 = -1 + 0.5f * float(band), x1 = x0 + 0.5f;
        positions.insert(positions.end(), {{x0, -0.5f, 0}, {x1, -0.5f, 0}, {x1, 0.5f, 0}, {x0, 0.5f, 0}});
    }
    std::vector<unsigned> indices;
    for (const unsigned corner : {0u, 1u, 2u, 0u, 2u, 3u})
        indices.push_back(unsigned(4 * drawn) + corner);
    CHardwareBufferManager::GetInstance().SetIsVBOEnabled(true);
    const int attributes = CPrimitiveRenderable::PRA_POSITION | (vertexColour ? CPrimitiveRenderable::PRA_COLOR : 0);
    CRefPtr<CPrimitiveRenderable> quads = new CPrimitiveRenderable(attributes, 0, true);
    const std::vector<CColor> colours(vertexColour ? positions.size() : 0, vertexColour.value_or(CColor::Black));
    quads->SetData(indices, positions, {}, colours, {}, {});
    quads->SetPrimitiveType(OT_TRIANGLE_LIST);
    CHardwareBufferManager::GetInstance().SetIsVBOEnabled(false);
    EXPECT_EQ(quads->GetIndexBuffer()->GetType(), BT_GPU_MEMORY);
    return quads;
}

/// One quad of the left band.
CRefPtr<CPrimitiveRenderable> Quad(const std::optional<CColor>& vertexColour = std::nullopt)
{
    return Quads({0}, 0, vertexColour);
}

/// Draws the renderable in the band with the state set; the renderable takes a node for it.
void DrawInBand(CGraphicsDevice& device, CPrimitiveRenderable& quad, int band, CStateSet& states)
{
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(&quad);
    node->SetTransform(CMatrix4f::MakeTranslation({0.5f * float(band), 0, 0}));
    device.ApplyStateSet(&states, nullptr);
    quad.Render(&device, nullptr);
    device.ApplyStateSet(nullptr, nullptr);
    node->RemoveAll();
}

class GLDrawPath : public GLDrawingTest
{
protected:
    ::testing::AssertionResult Shows(const CFrame& frame, const CBands& bands, const std::string& label)
    {
        return MatchesPicture(
            frame, [&](unsigned x, unsigned y) { return Expected(bands, x, y); }, 1, label);
    }

    const CRefPtr<CStateSet> m_red = PlainStateSet(CColor::Red);
    const CRefPtr<CStateSet> m_green = PlainStateSet(CColor::Green);
};

// A deleted buffer gives up its name, which OpenGL may give the next buffer made: a draw from
// the new buffer must not find the arrays still pointing at the old one, whether it was
// deleted between frames (in the resource context) or during the frame (in the device's).
TEST_F(GLDrawPath, ADrawAfterItsBufferWasMadeAnewShowsTheNewBuffer)
{
    for (const bool sameFrame : {false, true}) {
        SCOPED_TRACE(sameFrame ? "within a frame" : "between frames");
        Clear();
        CRefPtr<CPrimitiveRenderable> first = Quad();
        DrawInBand(Device(), *first, 0, *m_red);
        if (!sameFrame) {
            ASSERT_TRUE(Shows(Present(), {CColor::Red}, "first buffer"));
            Clear();
        }
        first.reset();
        // Its indices would draw the quad of band 3 if the first quad's were still bound.
        const CRefPtr<CPrimitiveRenderable> second = Quads({3, 1}, 1);
        DrawInBand(Device(), *second, 0, *m_green);
        const CBands expected = sameFrame ? CBands{CColor::Red, CColor::Green} : CBands{std::nullopt, CColor::Green};
        EXPECT_TRUE(Shows(Present(), expected, "second buffer"));
    }
}

// The same vertex data and buffer with the colour element taken out of the declaration draw
// in the material's colour: the colour array of the draw before is off.
TEST_F(GLDrawPath, ADrawAfterItsDeclarationChangedReadsTheNewDeclaration)
{
    const CRefPtr<CPrimitiveRenderable> quad = Quad(CColor::Blue);
    DrawInBand(Device(), *quad, 0, *m_red);
    quad->GetVertexBufferData()->GetVertexDeclaration()->RemoveElement(VES_DIFFUSE, 0);
    DrawInBand(Device(), *quad, 1, *m_red);
    EXPECT_TRUE(Shows(Present(), {CColor::Blue, CColor::Red}, "colour element removed"));
}

// Geometry without a colour stream takes its state set's colour, draw after draw, also when
// a draw from a colour stream came between two draws of one colour.
TEST_F(GLDrawPath, EachDrawShowsItsStateSetsColour)
{
    const CRefPtr<CPrimitiveRenderable> plain = Quad();
    // Other buffers and other indices: the quad it draws comes after a decoy.
    const CRefPtr<CPrimitiveRenderable> coloured = Quads({3, 0}, 1, CColor::Blue);
    DrawInBand(Device(), *plain, 0, *m_red);
    DrawInBand(Device(), *plain, 1, *m_green);
    DrawInBand(Device(), *coloured, 2, *m_green);
    DrawInBand(Device(), *plain, 3, *m_green);
    EXPECT_TRUE(Shows(Present(), {CColor::Red, CColor::Green, CColor::Blue, CColor::Green}, "colours"));
}

// Draws of other kinds between two draws of one quad: an occlusion query's boxes (arrays read
// from memory) and a quad of main-memory buffers; and the same quad drawn by a second device,
// whose context has arrays of its own.
TEST_F(GLDrawPath, ADrawAfterAnotherKindOfDrawOrAnotherContextShowsItsOwnGeometry)
{
    const CRefPtr<CPrimitiveRenderable> quad = Quad();
    DrawInBand(Device(), *quad, 0, *m_red);
    // A query item of two triangles over band 3, drawn in the state set's colour.
    std::vector<float> item = {0.5f, -0.5f, 0, 1, -0.5f, 0, 1, 0.5f, 0, 0.5f, -0.5f, 0, 1, 0.5f, 0, 0.5f, 0.5f, 0};
    unsigned int query = Device().GenQueryID();
    Device().ApplyStateSet(PlainStateSet(CColor::Blue).get(), nullptr);
    Device().DrawOccluedItem(item.data(), &query, 6, 1);
    Device().ApplyStateSet(nullptr, nullptr);
    Device().DeleteQueryID(query);
    CShapeArrays memory = RectangleArrays(-0.5f, -0.5f, 0, 0.5f);
    CTestShape memoryQuad(memory, OT_TRIANGLE_STRIP);
    Draw(*m_green, memoryQuad);

    CGLTestDevice other;
    other.Device().ClearFrameBuffer(c_colourBit | c_depthBit | c_stencilBit, &CColor::Black, 1.0f, 0);
    other.Device().SetViewport(0, 0, 64, 64);
    DrawInBand(other.Device(), *quad, 2, *m_green);
    DrawInBand(Device(), *quad, 2, *m_red);
    EXPECT_TRUE(Shows(other.Present(), {std::nullopt, std::nullopt, CColor::Green}, "second device"));
    EXPECT_TRUE(Shows(Present(), {CColor::Red, CColor::Green, CColor::Red, CColor::Blue}, "first device"));
}

// Successive frames of one device may come from different threads; each binds the device's
// context to itself.
TEST_F(GLDrawPath, FramesFromAnotherThreadDrawInTheDevicesContext)
{
    const CRefPtr<CPrimitiveRenderable> quad = Quad();
    DrawInBand(Device(), *quad, 0, *m_red);
    ASSERT_TRUE(Shows(Present(), {CColor::Red}, "first thread"));
    std::thread([&] {
        Clear();
        DrawInBand(Device(), *quad, 1, *m_green);
        Present();
    }).join();
    EXPECT_TRUE(Shows(m_window.Window().LastFrame(), {std::nullopt, CColor::Green}, "second thread"));
    Clear();
    DrawInBand(Device(), *quad, 2, *m_red);
    EXPECT_TRUE(Shows(Present(), {std::nullopt, std::nullopt, CColor::Red}, "first thread again"));
}

} // namespace
} // namespace kbe::test
