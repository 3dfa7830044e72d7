// Vertex tracks: morphed positions, normals and colours in place in the renderable's buffers,
// whatever their layout and render system, and key frames whose lists fall short.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVertexAnimationTrack.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// All three attributes in one interleaved stream. Layout 0 also carries the three, but in separate
// streams, so the two are different cases for Square.
constexpr int c_all =
    CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL | CPrimitiveRenderable::PRA_COLOR;

// The corners of the unit square in the XY plane. Expected positions are worked out from this
// list, so a change here also changes the literal maximum of 3 in the box test.
const std::vector<CVec3<float>> c_start = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Copies the first count start vertices and shifts them. count must not exceed the four start
// vertices, because the end iterator is computed without a check.
std::vector<CVec3<float>> Moved(const CVec3<float>& by, std::size_t count = c_start.size())
{
    std::vector<CVec3<float>> moved(c_start.begin(), c_start.begin() + std::ptrdiff_t(count));
    for (CVec3<float>& v : moved)
        v += by;
    return moved;
}

/// Four vertices in the layout: single-stream of the attribute bits, or multi-stream (0) with
/// all three; positions at the unit square, normals +Z, colours grey.
CRefPtr<CPrimitiveRenderable> Square(int layout)
{
    const CRefPtr<CPrimitiveRenderable> renderable =
        layout ? new CPrimitiveRenderable(layout, 0, false) : new CPrimitiveRenderable(false);
    renderable->SetVertexArray(c_start, false);
    // An array is set just where the layout has an element for it; layout 0 has no bits to test
    // but holds all three.
    if (!layout || (layout & CPrimitiveRenderable::PRA_NORMAL))
        renderable->SetNormalArray(std::vector<CVec3<float>>(4, {0, 0, 1}));
    if (!layout || (layout & CPrimitiveRenderable::PRA_COLOR))
        renderable->SetColorArray(std::vector<CColor>(4, CColor::Gray));
    return renderable;
}

/// Key frames at 0 and 1: the square, then moved by (2, 0, 0) with normals +X; black to white.
CVertexAnimationTrack* Morph(CAnimation& animation, CPrimitiveRenderable* renderable)
{
    // The track gets handle 0, by which TheWeightIsNotUsed fetches it again from the animation.
    // The renderable may be null if the target is handed to AnimateVertices instead.
    CVertexAnimationTrack* track = animation.CreateVertexTrack(0, renderable);
    track->CreateVertexMorphKeyFrame(0)
        ->SetVertexList(c_start)
        ->SetNormalList(std::vector<CVec3<float>>(4, {0, 0, 1}))
        ->SetColorList(std::vector<CColor>(4, CColor(0, 0, 0, 255)));
    track->CreateVertexMorphKeyFrame(1)
        ->SetVertexList(Moved({2, 0, 0}))
        ->SetNormalList(std::vector<CVec3<float>>(4, {1, 0, 0}))
        ->SetColorList(std::vector<CColor>(4, CColor(255, 255, 255, 255)));
    return track;
}

// A copy of what the renderable's buffers hold at the moment of construction. Tests build it after
// animating, so they compare the stored data and not the key frames. For attributes the layout
// lacks, the test cases carry flags that skip the comparison.
struct Arrays
{
    explicit Arrays(const CPrimitiveRenderable& renderable)
    {
        renderable.GetVertexArray(positions);
        renderable.GetNormalArray(normals);
        renderable.GetColorArray(colours);
    }
    std::vector<CVec3<float>> positions, normals;
    std::vector<CColor> colours;
};

// Runs the same morph over four layouts. The times 0.5 and 0.25 are exact in binary, so positions
// can be compared without a tolerance: at 0.25 the shift of 2 becomes 0.5.
TEST(VertexAnimationTrack, MorphsEveryAttributeOfEveryLayout)
{
    const struct
    {
        const char* name;
        int layout;
        float time;
        bool normals, colours;
    } cases[] = {
        {"separate streams", 0, 0.5f, true, true},
        {"one interleaved stream", c_all, 0.5f, true, true},
        {"no normal element", CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0.5f, false, true},
        {"positions only", CPrimitiveRenderable::PRA_POSITION, 0.25f, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the renderable, so it is destroyed after it at the end of each pass.
        CTestBackend backend;
        const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
        const CRefPtr<CPrimitiveRenderable> renderable = Square(c.layout);
        CVertexAnimationTrack* track = Morph(*animation, renderable.get());
        EXPECT_EQ(track->GetAssociatedRenderable(), renderable.get());
        track->Animate(CTimeIndex(c.time), 1, 1, false);
        const Arrays after(*renderable);
        EXPECT_EQ(after.positions, Moved({2 * c.time, 0, 0}));
        // Normals are mixed component by component: halfway between (0, 0, 1) and (1, 0, 0) lies
        // (0.5, 0, 0.5), whose length is about 0.71. Normalising in the track would fail here.
        if (c.normals) {
            EXPECT_EQ(after.normals, std::vector<CVec3<float>>(4, {0.5f, 0, 0.5f})) << "not renormalised";
        }
        // Halfway from 0 to 255 is 127.5, and the fraction is dropped, giving 127. Alpha is 255 in
        // both key frames and stays.
        if (c.colours) {
            EXPECT_EQ(after.colours, std::vector<CColor>(4, CColor(127, 127, 127, 255)));
        }
    }
}

// Two equal squares are morphed to the same time with weights 0.1 and 1.0 and must end up
// identical. A track that blended by weight would leave the first one closer to its start.
TEST(VertexAnimationTrack, TheWeightIsNotUsed)
{
    CTestBackend backend;
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
    const CRefPtr<CPrimitiveRenderable> light = Square(c_all), full = Square(c_all);
    // The track is created without a renderable of its own, so the result depends on the target
    // passed in. The next call reuses this same track through its handle.
    Morph(*animation, nullptr)->AnimateVertices(light.get(), CTimeIndex(0.3f), 0.1f, false);
    animation->GetVertexTrack(0)->AnimateVertices(full.get(), CTimeIndex(0.3f), 1.0f, false);
    const Arrays a(*light), b(*full);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.colours, b.colours);
    // A null target must be accepted without a crash; there is nothing to compare afterwards.
    animation->GetVertexTrack(0)->AnimateVertices(nullptr, CTimeIndex(0.3f), 1.0f, false);
}

// Colours are written packed as each render system keeps them: bytes in red, green, blue,
// alpha order on 1 and 4, the ARGB integer on 2 and 3.
TEST(VertexAnimationTrack, ColoursArePackedForTheRenderSystem)
{
    for (const auto rs : {CRenderConfigManager::RS_OPENGL, CRenderConfigManager::RS_DIRECTX9,
                          CRenderConfigManager::RS_DIRECTX11, CRenderConfigManager::RS_ANGLE}) {
        SCOPED_TRACE("render system " + std::to_string(rs));
        CTestBackend backend(rs);
        const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
        const CRefPtr<CPrimitiveRenderable> renderable = Square(0);
        // One key frame at time 0 is enough: nothing is interpolated, so the stored value shows
        // the packing alone.
        CVertexAnimationTrack* track = animation->CreateVertexTrack(0, renderable.get());
        track->CreateVertexMorphKeyFrame(0)->SetVertexList(c_start)->SetColorList(
            std::vector<CColor>(4, CColor(10, 20, 30, 40)));
        track->Animate(CTimeIndex(0), 1, 1, false);
        // Layout 0 keeps colours in a stream of their own, so the first vertex's colour is read at
        // offset 0 of the diffuse buffer.
        const CRefPtr<CVertexBuffer> buffer =
            CPrimitiveRenderable::GetVertexBufferImpl(renderable->GetVertexBufferData(), VES_DIFFUSE, 0);
        ASSERT_TRUE(buffer);
        std::uint32_t stored = 0;
        buffer->ReadData(0, sizeof stored, &stored);
        const bool bytes = rs == CRenderConfigManager::RS_OPENGL || rs == CRenderConfigManager::RS_ANGLE;
        // Red 10, green 20, blue 30 and alpha 40 are 0A, 14, 1E and 28 in hex. Stored as bytes in
        // that order and read back as a little-endian integer they give 0x281E140A; the ARGB
        // integer has alpha on top, then red, green and blue, 0x280A141E.
        EXPECT_EQ(stored, bytes ? 0x281E140Au : 0x280A141Eu);
    }
}

// Lists from a model file may not fit the renderable: only what both key frames and the
// buffer hold is morphed, and the track says so once.
TEST(VertexAnimationTrack, ShortListsMorphOnlyTheirEntries)
{
    CTestBackend backend;
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
    const CRefPtr<CPrimitiveRenderable> renderable = Square(c_all);
    CVertexAnimationTrack* track = animation->CreateVertexTrack(0, renderable.get());
    // The first key frame has three positions, one normal and two colours; the second has two
    // positions, no normals and four colours. Together they share two positions, no normals and
    // two colours, fewer than the four vertices in the buffer.
    track->CreateVertexMorphKeyFrame(0)
        ->SetVertexList(Moved({0, 0, 0}, 3))
        ->SetNormalList({{1, 0, 0}})
        ->SetColorList(std::vector<CColor>(2, CColor::Red));
    track->CreateVertexMorphKeyFrame(1)
        ->SetVertexList(Moved({4, 0, 0}, 2))
        ->SetColorList(std::vector<CColor>(4, CColor::Red));
    test::CLogCapture log;
    track->Animate(CTimeIndex(0.5f), 1, 1, false);
    const Arrays after(*renderable);
    // Halfway to a shift of 4 is 2, applied to the first two vertices. The third is listed in the
    // first key frame but not in the second, so it keeps its start position like the fourth.
    std::vector<CVec3<float>> expected = c_start;
    expected[0].x += 2;
    expected[1].x += 2;
    EXPECT_EQ(after.positions, expected) << "two vertices in both lists";
    EXPECT_EQ(after.normals, std::vector<CVec3<float>>(4, {0, 0, 1})) << "the second key frame has no normals";
    // Both key frames are red, so the mix is red at any time and the test shows just how far the
    // writing goes; the last two vertices keep the grey from Square.
    EXPECT_EQ(after.colours, (std::vector<CColor>{CColor::Red, CColor::Red, CColor::Gray, CColor::Gray}));
    // Three attributes fall short in this one call, yet a single entry is logged.
    EXPECT_EQ(log.Entries().size(), 1u);
    track->Animate(CTimeIndex(0.25f), 1, 1, false);
    EXPECT_EQ(log.Entries().size(), 1u) << "once per track";
}

// Counts a node's box notifications.
class BoxListener : public IObserver
{
public:
    // Event 3 is the one counted; other events from the node pass without effect.
    void Update(unsigned int event, void*) override { boxChanges += event == 3 ? 1 : 0; }
    int boxChanges = 0;
};

// Morphing changes vertex data behind the node's back, so the track has to have the box recomputed
// and the node's observers told. One Animate call must give one notification, not one per
// attribute.
TEST(VertexAnimationTrack, TheNodesBoxFollowsTheMorph)
{
    CTestBackend backend;
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CPrimitiveRenderable> renderable = Square(c_all);
    node->AddRenderable(renderable.get());
    BoxListener listener;
    // Attached after the renderable was added, so a notification from the adding itself is not
    // counted.
    node->Attach(&listener);
    Morph(*animation, renderable.get())->Animate(CTimeIndex(1), 1, 1, false);
    // The listener lives on the stack and is destroyed before the node, so it must be detached
    // first.
    node->Detach(&listener);
    EXPECT_EQ(listener.boxChanges, 1);
    // At time 1 the square has moved by the full 2, taking its right edge from x = 1 to x = 3. A
    // box kept from before the morph would still answer 1.
    EXPECT_EQ(renderable->ComputeBoundingBoxImpl().Max.x, 3.0f) << "read again after the morph";
}

} // namespace
} // namespace kbe
