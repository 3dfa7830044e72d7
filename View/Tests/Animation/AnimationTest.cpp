// An animation's frame: the base key-frame step, the frame callback that replaces the
// tracks, the order of the tracks, and which renderables the vertex tracks morph.

#include "Support/TestBackend.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

// Animable and Value both append here, so one list shows the order across node and numeric tracks.
// It outlives a single test: Fixture clears it, and a test that does without Fixture has to clear
// it itself before it animates.
std::vector<std::string> g_calls;

// Records the order in which tracks reach it, and what it received.
class Animable : public CAnimable
{
public:
    explicit Animable(std::string name) : m_name(std::move(name)) { }
    void SetTransform(const CMatrix4<float>& m) override
    {
        g_calls.push_back(m_name);
        transform = m;
    }
    void NotifyChanged() override { }
    CMatrix4<float> transform;

private:
    std::string m_name;
};

// Logs the fixed word "value" where Animable logs its own name, which tells the numeric track's
// call apart from the node tracks' calls.
class Value : public CAnimableValue
{
public:
    Value() : CAnimableValue(VT_FLOAT) { }
    // Overriding this one overload hides the base's other SetValue overloads; the using
    // declaration below makes them visible again.
    void SetValue(const float&) override { g_calls.push_back("value"); }
    void NotifyValueChanged() override { }
    using CAnimableValue::SetValue;
};

class FrameCallback : public CFrameCallback
{
public:
    void operator()(CAnimation* animation, const CAnimTime& time) override
    {
        seen = animation;
        position = time.timePosition;
        ++calls;
    }
    CAnimation* seen = nullptr;
    double position = 0;
    int calls = 0;
};

struct Fixture
{
    // Handle 5 is created before handle 2, so animables[0] belongs to track 5 and animables[1] to
    // track 2. The creation order is thereby the reverse of the handle order that the tests
    // expect.
    Fixture()
    {
        g_calls.clear();
        animation = new CAnimation(L"a", 2);
        for (const unsigned short handle : {5, 2}) {
            const CRefPtr<Animable> animable = new Animable("node " + std::to_string(handle));
            CNodeAnimationTrack* track = animation->CreateNodeTrack(handle);
            track->SetAssociatedAnimable(animable.get());
            track->CreateNodeKeyFrame(0);
            // The key frame at 0 keeps its default translation, so over the length of 2 a node's x
            // runs from 0 to its handle: x = handle * t / 2.
            track->CreateNodeKeyFrame(2)->SetTranslate({float(handle), 0, 0});
            animables.push_back(animable);
        }
        // Handle 2 is also in use by a node track, so the two kinds number their tracks
        // separately. The temporary reference ends with this statement; after it the track has to
        // keep the Value alive.
        CNumericAnimationTrack* numeric = animation->CreateNumericTrack(2, CRefPtr<Value>(new Value).get());
        numeric->CreateNumericKeyFrame(0)->SetValue(CNumericValue(1.0f));
    }
    CRefPtr<CAnimation> animation;
    std::vector<CRefPtr<Animable>> animables;
};

// The frame number is the same for every call. Tests that animate twice still expect the second
// frame to take effect, so a repeated number must not make Animate skip the work.
CAnimTime At(double position)
{
    CAnimTime time;
    time.timePosition = position;
    time.frameNumber = 7;
    return time;
}

TEST(Animation, AppliesNodeTracksThenNumericTracksByHandle)
{
    Fixture f;
    // The handle is taken by the numeric track, not by node track 2. The counts below show that
    // the refused call added nothing.
    EXPECT_EQ(f.animation->CreateNumericTrack(2), nullptr) << "a taken handle";
    EXPECT_EQ(f.animation->GetNumNodeTracks(), 2u);
    EXPECT_EQ(f.animation->GetNumNumericTracks(), 1u);
    // The wrapped position 1.5 is 0.75 of the way from key frame 0 to key frame 2, which gives
    // track 5 an x of 3.75. The numeric track comes last although its handle is smaller than 5.
    f.animation->Animate(At(5.5), 1, 1, false, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"node 2", "node 5", "value"}));
    // 5.5 wraps to 1.5 in a length of 2 even without loop.
    EXPECT_FLOAT_EQ(f.animables[0]->transform.GetTranslation().x, 5 * 0.75f);
}

TEST(Animation, AFrameCallbackReplacesTheTracks)
{
    Fixture f;
    const CRefPtr<FrameCallback> callback = new FrameCallback;
    f.animation->SetFrameCallback(callback.get());
    // 1.25 lies inside the length of 2, so wrapping would not alter the position that the callback
    // receives.
    f.animation->Animate(At(1.25), 1, 1, true, nullptr);
    EXPECT_EQ(callback->calls, 1);
    EXPECT_EQ(callback->seen, f.animation.get());
    EXPECT_EQ(callback->position, 1.25);
    EXPECT_TRUE(g_calls.empty());
    f.animation->SetFrameCallback(nullptr);
    f.animation->Animate(At(1.25), 1, 1, true, nullptr);
    // Two node tracks and one numeric track: with the callback gone, the same frame reaches all
    // three again.
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST(Animation, TheBaseKeyFrameStepsOnceAndChangesNoTransform)
{
    Fixture f;
    f.animation->Animate(At(1), 1, 1, false, nullptr);
    const CMatrix4<float> plain = f.animables[0]->transform;
    // The request holds for one frame: the next Animate drops the flag, while the base time of 1.0
    // can still be read afterwards.
    f.animation->SetUseBaseKeyFrame(true, 1.0f, L"base");
    EXPECT_TRUE(f.animation->GetUseBaseKeyFrame());
    EXPECT_EQ(f.animation->GetBaseKeyFrameAnimationName(), L"base");
    f.animation->Animate(At(1), 1, 1, false, nullptr);
    EXPECT_FALSE(f.animation->GetUseBaseKeyFrame());
    EXPECT_EQ(f.animables[0]->transform, plain);
    EXPECT_EQ(f.animation->GetBaseKeyFrameTime(), 1.0f);
}

TEST(Animation, ANewKeyFrameIsFoundAtTheNextFrame)
{
    Fixture f;
    // This frame comes before the edit on purpose, so that the animation has already worked with
    // its old key-frame times. At 1, track 2 is halfway from 0 to 2, hence x = 1.
    f.animation->Animate(At(1), 1, 1, false, nullptr);
    EXPECT_FLOAT_EQ(f.animables[1]->transform.GetTranslation().x, 1.0f);
    // Track 2 gets a key frame at 1: the next frame's key index must know it.
    f.animation->GetNodeTrack(2)->CreateNodeKeyFrame(1)->SetTranslate({9, 0, 0});
    // 1.5 is halfway between the new key frame (x = 9) and the one at 2 (x = 2), which gives 5.5.
    // Interpolating from 0 to 2 as before would give 1.5 instead.
    f.animation->Animate(At(1.5), 1, 1, false, nullptr);
    EXPECT_FLOAT_EQ(f.animables[1]->transform.GetTranslation().x, 9 + (2 - 9) * 0.5f);
}

TEST(Animation, VertexTracksMorphTheNodesRenderablesWhenTheCountsAgree)
{
    test::CTestBackend backend;
    const auto quad = [] {
        const CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, false);
        // One vertex is enough, and it matches the single position in each track's morph key
        // frame.
        r->SetVertexArray(std::vector<CVec3<float>>(1), false);
        return r;
    };
    // The cast is valid only because each renderable in this test comes from quad.
    const auto x = [](CRenderable* renderable) {
        std::vector<CVec3<float>> positions;
        static_cast<CPrimitiveRenderable*>(renderable)->GetVertexArray(positions);
        return positions.at(0).x;
    };
    const CRefPtr<CAnimation> animation = new CAnimation(L"morph", 1);
    // Created in descending order, so that matching tracks to renderables by creation order would
    // give a different result from matching by handle.
    for (const unsigned short handle : {9, 4}) {
        CVertexAnimationTrack* track = animation->CreateVertexTrack(handle);
        track->CreateVertexMorphKeyFrame(0)->SetVertexList({{float(handle), 0, 0}});
    }
    const CRefPtr<CVisualNode> node = new CVisualNode;
    for (int i = 0; i < 3; ++i)
        node->AddRenderable(quad().get());
    animation->Animate(At(0), 1, 1, false, node.get());
    EXPECT_EQ(x(node->GetRenderable(0)), 0.0f) << "three renderables for two tracks";

    node->RemoveRenderable(node->GetRenderable(2));
    animation->Animate(At(0), 1, 1, false, node.get());
    EXPECT_EQ(x(node->GetRenderable(0)), 4.0f) << "the smaller handle morphs renderable 0";
    EXPECT_EQ(x(node->GetRenderable(1)), 9.0f);

    // No expectation follows: it is enough that Animate returns for a group node and for no node
    // at all.
    const CRefPtr<CGroupNode> group = new CGroupNode;
    animation->Animate(At(0), 1, 1, false, group.get());
    animation->Animate(At(0), 1, 1, false, nullptr);
}

// Destroys the animation's tracks when its track reaches it.
class Destroying : public CAnimable
{
public:
    // Holds a plain reference, so the animation must outlive this object. The test declares the
    // animation first, which makes it the last to be released.
    explicit Destroying(CAnimation& animation) : m_animation(animation) { }
    void SetTransform(const CMatrix4<float>&) override { ++steps; }
    // Runs from inside Animate, so the tracks are destroyed while the frame is still going through
    // them.
    void NotifyChanged() override { m_animation.DestroyAllTracks(); }
    int steps = 0;

private:
    CAnimation& m_animation;
};

TEST(Animation, TracksDestroyedDuringAFrameStayWholeForIt)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 1);
    const CRefPtr<Destroying> first = new Destroying(*animation);
    const CRefPtr<Animable> second = new Animable("second");
    animation->CreateNodeTrack(1)->SetAssociatedAnimable(first.get());
    animation->CreateNodeTrack(2)->SetAssociatedAnimable(second.get());
    for (const unsigned short handle : {1, 2})
        animation->GetNodeTrack(handle)->CreateNodeKeyFrame(0);
    g_calls.clear();
    // Track 1 has the smaller handle and goes first, so the tracks are already destroyed when the
    // frame comes to track 2. Its animable must be reached all the same.
    animation->Animate(At(0.5), 1, 1, false, nullptr);
    EXPECT_EQ(first->steps, 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"second"}) << "the frame's list stays whole";
    EXPECT_EQ(animation->GetNumNodeTracks(), 0u);
    EXPECT_EQ(second->GetRefCount(), 1) << "the destroyed tracks went after the frame";
    // No tracks are left now, so this frame reaches nobody and the step count stays at 1.
    animation->Animate(At(0.5), 1, 1, false, nullptr);
    EXPECT_EQ(first->steps, 1);

    const CRefPtr<Animable> third = new Animable("third");
    animation->CreateNodeTrack(3)->SetAssociatedAnimable(third.get());
    // No frame is running here, so nothing has to hold the track back, and only the local
    // reference to its animable remains.
    animation->DestroyNodeTrack(3);
    EXPECT_EQ(third->GetRefCount(), 1) << "a track let go outside a frame goes at once";
}

} // namespace
} // namespace kbe
