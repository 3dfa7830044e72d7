// The track base as every kind of track shares it: key frames by time, the animation's list of
// key-frame times with each track's index map into it, and tracks that outlive their
// animation.

#include "Support/LogCapture.h"
#include "Support/RandomGeometry.h"

#include <Brannick/GAnimation.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kbe {
namespace {

TEST(AnimationTrack, FindsKeyFramesStrictlyWithinTheTolerance)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 4);
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
    EXPECT_EQ(track->GetKeyFrame(1.0f, 1.0f), nullptr) << "no key frames";
    CKeyFrame* one = track->CreateKeyFrame(1.0f);
    CKeyFrame* oneAndAHalf = track->CreateKeyFrame(1.5f);
    // The distance has to be less than the tolerance, and even an exact hit has distance 0, which
    // is not less than 0.
    EXPECT_EQ(track->GetKeyFrame(1.0f, 0.0f), nullptr) << "a tolerance of 0 never finds";
    // 1.0 and 1.5 are both 0.25 away from 1.25, so the nearer one cannot decide and the earlier
    // one is returned.
    EXPECT_EQ(track->GetKeyFrame(1.25f, 0.5f), one) << "the first in time order";
    EXPECT_EQ(track->GetKeyFrame(2.0f, 0.5f), nullptr) << "0.5 away is not within 0.5";
    // 1.5 is 0.4 away and qualifies; 1.0 is 0.9 away and is passed over.
    EXPECT_EQ(track->GetKeyFrame(1.9f, 0.5f), oneAndAHalf);
}

TEST(AnimationTrack, RemovesKeyFramesByPosition)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 4);
    CNumericAnimationTrack* track = animation->CreateNumericTrack(0);
    for (const float t : {0.0f, 1.0f, 2.0f})
        track->CreateKeyFrame(t);
    // The key index is the position of the first key-frame time that is not below the asked time.
    // In the list 0, 1, 2 that is 2 for a time of 2.0.
    EXPECT_EQ(animation->GetTimeIndex(2.0).GetKeyIndex(), 2u);
    track->RemoveKeyFrame(1);
    // A position past the end is ignored, so the two calls together remove just the key frame at
    // 1.0.
    track->RemoveKeyFrame(7);
    ASSERT_EQ(track->GetNumKeyFrames(), 2u);
    // The unsigned argument selects the lookup by position; a float with a tolerance selects the
    // lookup by time.
    EXPECT_EQ(track->GetKeyFrame(1u)->GetTime(), 2.0f);
    EXPECT_EQ(animation->GetTimeIndex(2.0).GetKeyIndex(), 1u) << "the times were rebuilt";
    track->RemoveAllKeyFrames();
    EXPECT_EQ(track->GetNumKeyFrames(), 0u);
    EXPECT_EQ(animation->GetTimeIndex(2.0).GetKeyIndex(), 0u);
    CKeyFrame *first = nullptr, *second = nullptr;
    // A track without key frames answers with two null key frames and a factor of 0, and it
    // accepts a null pointer for the index output.
    EXPECT_EQ(track->GetKeyFramesAtTime(CTimeIndex(1.0f), first, second, nullptr, true), 0.0f);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
}

TEST(Animation, TimeIndexWrapsIntoTheLength)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 2);
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
    for (const float t : {0.0f, 1.0f, 2.0f})
        track->CreateKeyFrame(t);
    // 5.5 less two full lengths is 1.5. That lies between the times 1 and 2, so the key index is
    // 2.
    const CTimeIndex wrapped = animation->GetTimeIndex(5.5);
    EXPECT_EQ(wrapped.GetTimePos(), 1.5f);
    EXPECT_EQ(wrapped.GetKeyIndex(), 2u);
    animation->SetLength(0);
    EXPECT_EQ(animation->GetTimeIndex(5.5).GetTimePos(), 5.5f) << "no length: no wrap";
    // Unwrapped, 5.5 exceeds all three times, so the index equals the size of the list. Code that
    // uses it as a subscript has to allow for that.
    EXPECT_EQ(animation->GetTimeIndex(5.5).GetKeyIndex(), 3u) << "past every key-frame time";

    // Hours of looping wrap in double: the position keeps its fraction.
    animation->SetLength(2);
    // 36000 is a whole multiple of the length 2, so just the fraction 0.25 remains.
    EXPECT_EQ(animation->GetTimeIndex(36000.25).GetTimePos(), 0.25f);
}

// The union of the tracks' times, and what a lookup with a key index answers against the
// binary search, over random tracks that share some times and repeat others.
TEST(Animation, KeyIndexLookupsMatchTheSearch)
{
    // The fixed seed makes a failing round come up again on the next run.
    test::CRandomGeometry random(2024);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The length is at least 1, which keeps these lookups clear of the zero-length case.
        const float length = random.Uniform(1.0f, 10.0f);
        const CRefPtr<CAnimation> animation = new CAnimation(L"a", length);
        std::vector<CAnimationTrack*> tracks;
        tracks.push_back(animation->CreateNodeTrack(3));
        tracks.push_back(animation->CreateNumericTrack(3));
        tracks.push_back(animation->CreateVertexTrack(1));
        std::vector<float> shared;
        // Rounding to quarters makes equal times likely. It can also push a time just past the
        // end: with a length of 3.9, 3.88 becomes 4.0.
        for (int i = 0; i < 4; ++i)
            shared.push_back(std::round(random.Uniform(0.0f, length) * 4.0f) / 4.0f);
        for (CAnimationTrack* track : tracks) {
            // The count can be 0, so empty tracks take part in the comparison too.
            const int count = int(random.Uniform(0.0f, 8.0f));
            // About half the key frames use a shared time. The modulo makes i = 0 and i = 4 pick
            // the same one, which puts repeated times into a single track.
            for (int i = 0; i < count; ++i)
                track->CreateKeyFrame(random.Uniform(0.0f, 1.0f) < 0.5f ? shared[std::size_t(i) % shared.size()]
                                                                        : random.Uniform(0.0f, length));
        }
        // The first ten queries fall exactly on shared times, where an off-by-one would show. The
        // rest run from -0.5 to 2.5 lengths and so cover negative times and several wraps.
        for (int query = 0; query < 50; ++query) {
            const double t = query < 10 ? double(shared[std::size_t(query) % shared.size()])
                                        : double(random.Uniform(-0.5f, 2.5f * length));
            const CTimeIndex indexed = animation->GetTimeIndex(t);
            ASSERT_TRUE(indexed.HasKeyIndex());
            for (const bool loop : {false, true}) {
                for (CAnimationTrack* track : tracks) {
                    CKeyFrame *a1 = nullptr, *b1 = nullptr, *a2 = nullptr, *b2 = nullptr;
                    unsigned short i1 = 0, i2 = 0;
                    const float f1 = track->GetKeyFramesAtTime(indexed, a1, b1, &i1, loop);
                    // Uses the wrapped position from the indexed lookup, not t, so both calls ask
                    // for the same time. Built from a time alone, this index has no key index and
                    // makes the track search.
                    const float f2 = track->GetKeyFramesAtTime(CTimeIndex(indexed.GetTimePos()), a2, b2, &i2, loop);
                    ASSERT_EQ(a1, a2) << "time " << t << ", track " << track->GetHandle();
                    ASSERT_EQ(b1, b2);
                    ASSERT_EQ(i1, i2);
                    // Exact equality is intended: both ways must reach the same factor from the
                    // same pair of key frames.
                    ASSERT_EQ(f1, f2);
                }
            }
        }
    }
}

TEST(AnimationTrack, KeyFramesOfEqualTimeKeepTheirOrder)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 2);
    CVertexAnimationTrack* track = animation->CreateVertexTrack(0);
    CKeyFrame* firstAtOne = track->CreateKeyFrame(1);
    track->CreateKeyFrame(0);
    // Inserted after the existing key frame at 1, not before it, although the key frame at 0 was
    // created in between.
    CKeyFrame* secondAtOne = track->CreateKeyFrame(1);
    ASSERT_EQ(track->GetNumKeyFrames(), 3u);
    EXPECT_EQ(track->GetKeyFrame(0u)->GetTime(), 0.0f);
    EXPECT_EQ(track->GetKeyFrame(1u), firstAtOne);
    EXPECT_EQ(track->GetKeyFrame(2u), secondAtOne);
    // The list passed in is already sorted and holds 1.0. The track's times 0, 1, 1 are merged
    // into it, and only 0.0 is new.
    std::vector<float> times = {0.5f, 1.0f};
    track->CollectKeyFrameTimes(times);
    EXPECT_EQ(times, (std::vector<float>{0.0f, 0.5f, 1.0f})) << "no exact repeats";
}

TEST(AnimationTrack, ZeroLengthLookupsAreReported)
{
    const CRefPtr<CAnimation> animation = new CAnimation(L"a", 0);
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0);
    track->CreateKeyFrame(0);
    test::CLogCapture log;
    CKeyFrame *first = nullptr, *second = nullptr;
    // Without a key index the track needs the animation's length, and a length of exactly 0 is
    // reported.
    track->GetKeyFramesAtTime(CTimeIndex(1.0f), first, second, nullptr, false);
    EXPECT_TRUE(log.Contains(L"animation length less than 0: 0.000000", LL_FAILED_OPERATION));
    // Cleared so that the next lookup is judged by its own entries alone.
    log.Clear();
    track->GetKeyFramesAtTime(animation->GetTimeIndex(1.0), first, second, nullptr, false);
    EXPECT_TRUE(log.Entries().empty()) << "a lookup with a key index does not ask for the length";
}

// A track the host holds may outlive its animation, or leave it: it no longer reaches back.
TEST(AnimationTrack, OutlivesItsAnimation)
{
    CRefPtr<CAnimation> animation = new CAnimation(L"a", 2);
    const CRefPtr<CNodeAnimationTrack> kept = animation->CreateNodeTrack(0);
    const CRefPtr<CNumericAnimationTrack> left = animation->CreateNumericTrack(0);
    kept->CreateKeyFrame(0);
    left->CreateKeyFrame(1);
    // The animation gives up its track, but the reference in left keeps the object alive with its
    // link to the animation cut.
    animation->DestroyNumericTrack(0);
    EXPECT_EQ(left->GetAnimation(), nullptr);
    EXPECT_FALSE(animation->HasNumericTrack(0));
    EXPECT_EQ(animation->GetTimeIndex(1.0).GetKeyIndex(), 1u) << "only the node track's time is left";

    // Drops the last reference to the animation. Its destruction has to clear the link in kept,
    // since the calls below would otherwise reach a deleted object.
    animation.reset();
    EXPECT_EQ(kept->GetAnimation(), nullptr);
    test::CLogCapture log;
    // Adding and removing key frames normally makes the animation rebuild its times; with no
    // animation these edits change just the track itself.
    kept->CreateKeyFrame(2);
    left->RemoveAllKeyFrames();
    CKeyFrame *first = nullptr, *second = nullptr;
    kept->GetKeyFramesAtTime(CTimeIndex(1.0f), first, second, nullptr, false);
    EXPECT_EQ(first->GetTime(), 0.0f) << "an animation of length 0 now";
    // Exactly one report, from the lookup above; the two edits before it do not ask for the
    // length.
    EXPECT_EQ(log.Count(L"animation length less than 0: 0.000000"), 1);
}

} // namespace
} // namespace kbe
