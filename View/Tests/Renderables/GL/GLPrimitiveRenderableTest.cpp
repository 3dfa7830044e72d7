// Primitive renderables on the OpenGL backend: vertex-coloured triangles drawn through a
// visual node show their own colours where the node's transform puts them, whichever layout
// holds them (one interleaved GPU buffer, one main-memory buffer per attribute, or the
// caller's arrays).

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// Two squares side by side in the renderable's space, x from -0.5 to 0 in red and from 0 to
// 0.5 in blue, y from -0.5 to 0.5, each two indexed triangles. The node moves them right by
// 0.25, so with identity view and projection the red square covers pixel columns 24 to 39
// and the blue one 40 to 55, rows 16 to 47 of the 64 × 64 window.
const std::vector<CVec3f> c_positions = {{-0.5f, -0.5f, 0}, {0, -0.5f, 0},    {0, 0.5f, 0},    {-0.5f, 0.5f, 0},
                                         {0, -0.5f, 0},     {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {0, 0.5f, 0}};
const std::vector<CColor> c_colours = {CColor::Red,  CColor::Red,  CColor::Red,  CColor::Red,
                                       CColor::Blue, CColor::Blue, CColor::Blue, CColor::Blue};
const std::vector<unsigned> c_indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};

CColor Expected(unsigned int x, unsigned int y)
{
    if (y < 16 || y >= 48 || x < 24 || x >= 56)
        return CColor::Black;
    return x < 40 ? CColor::Red : CColor::Blue;
}

/// The squares' arrays as the caller-array renderable takes them, kept alive by the test.
struct CCallerArrays
{
    CCallerArrays()
    {
        for (const CVec3f& p : c_positions)
            positions.insert(positions.end(), {p.x, p.y, p.z});
        colours.resize(c_colours.size());
        std::memcpy(colours.data(), c_colours.data(), colours.size() * sizeof(int));
    }
    std::vector<float> positions;
    std::vector<int> colours;
    std::vector<unsigned> indices = c_indices;
};

using GLPrimitiveRenderable = GLDrawingTest;

TEST_F(GLPrimitiveRenderable, VertexColouredTrianglesShowTheirColoursUnderTheNodesTransform)
{
    static_assert(sizeof(CColor) == sizeof(int));
    CCallerArrays caller;
    struct Case
    {
        const char* name;
        std::function<CRefPtr<CPrimitiveRenderable>()> make;
    };
    const Case cases[] = {
        {"single stream in a GPU buffer",
         [] {
             CHardwareBufferManager::GetInstance().SetIsVBOEnabled(true);
             CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(
                 CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
             r->SetData(c_indices, c_positions, {}, c_colours, {}, {});
             EXPECT_EQ(r->GetIndexBuffer()->GetType(), BT_GPU_MEMORY);
             CHardwareBufferManager::GetInstance().SetIsVBOEnabled(false);
             return r;
         }},
        {"multi stream in main memory",
         [] {
             CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(false);
             r->SetData(c_indices, c_positions, {}, c_colours, {}, {});
             return r;
         }},
        {"caller arrays",
         [&caller] {
             CRefPtr<CPrimitiveRefRenderable> r = new CPrimitiveRefRenderable;
             r->SetPositions(caller.positions.data(), int(c_positions.size()));
             r->SetColors(caller.colours.data());
             r->SetIndexes(caller.indices.data(), int(caller.indices.size()));
             return CRefPtr<CPrimitiveRenderable>(r.get());
         }},
    };
    // White material: what shows must be the vertex colours.
    const CRefPtr<CStateSet> states = PlainStateSet(CColor::White);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const CRefPtr<CVisualNode> node = new CVisualNode;
        const CRefPtr<CPrimitiveRenderable> renderable = c.make();
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetStateSet(states.get());
        node->AddRenderable(renderable.get());
        node->SetTransform(CMatrix4f::MakeTranslation({0.25f, 0, 0}));

        Device().ApplyStateSet(renderable->GetRenderingStateSet(0), nullptr);
        renderable->Render(&Device(), nullptr);
        Device().ApplyStateSet(nullptr, nullptr);
        EXPECT_TRUE(MatchesPicture(Present(), Expected, 1, c.name));
        node->RemoveAll();
    }
}

} // namespace
} // namespace kbe::test
