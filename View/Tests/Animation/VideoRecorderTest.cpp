// The video recorder's states and the time it keeps with its manager.

#include "Support/LogCapture.h"

#include <Brannick/GAnimationManager.h>
#include <Brannick/GVideoRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

// A manager with its recorder, for driving time and frames by hand. The recorder is reached
// through a reference the manager hands out, so manager must stay declared before recorder:
// members are initialised in declaration order.
struct Recording
{
    Recording() : recorder(*manager.GetOrCreateVideoRecorder()) { }
    /// The manager's frame count and current time (host time plus offset) as the host sets them.
    void At(std::uint32_t frames, double time)
    {
        // The count can only be raised. Asking for fewer frames than were already counted leaves
        // it as it is.
        while (manager.GetCurrFrameCount() < frames)
            manager.IncreaseFrameCount();
        // The manager adds its offset to the host time, so the offset is taken off first. With an
        // offset of -3, asking for time 9 passes 12.
        manager.SetTimePositionToAllAnimator(time - manager.GetTimeOffset());
    }
    CAnimationManager manager;
    CVideoRecorder& recorder;
};

// The full table of three states and four events. Begin and end flags rise just on the real start
// and the real end of a recording; beginning while paused acts as a resume and raises no flag.
TEST(VideoRecorder, EveryEventInEveryState)
{
    using R = CVideoRecorder;
    enum EnEvent
    {
        BEGIN,
        PAUSE,
        RESUME,
        END
    };
    const auto fire = [](CVideoRecorder& recorder, EnEvent event) {
        switch (event) {
        case BEGIN:
            recorder.SetRecordBegin(true);
            break;
        case PAUSE:
            recorder.SetRecordPause();
            break;
        case RESUME:
            recorder.SetRecordResume();
            break;
        case END:
            recorder.SetRecordEnd();
            break;
        }
    };
    const struct
    {
        R::EnRecorderState from;
        EnEvent event;
        R::EnRecorderState to;
        bool begin, end;
    } cases[] = {
        {R::RS_IDLE, BEGIN, R::RS_RECORDING, true, false},        {R::RS_IDLE, PAUSE, R::RS_IDLE, false, false},
        {R::RS_IDLE, RESUME, R::RS_IDLE, false, false},           {R::RS_IDLE, END, R::RS_IDLE, false, false},
        {R::RS_RECORDING, BEGIN, R::RS_RECORDING, false, false},  {R::RS_RECORDING, PAUSE, R::RS_PAUSED, false, false},
        {R::RS_RECORDING, RESUME, R::RS_RECORDING, false, false}, {R::RS_RECORDING, END, R::RS_IDLE, false, true},
        {R::RS_PAUSED, BEGIN, R::RS_RECORDING, false, false},     {R::RS_PAUSED, PAUSE, R::RS_PAUSED, false, false},
        {R::RS_PAUSED, RESUME, R::RS_RECORDING, false, false},    {R::RS_PAUSED, END, R::RS_IDLE, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.from << ", event " << c.event);
        Recording r;
        r.At(10, 2.0);
        // The starting state is reached through the public calls, paused by way of recording, so
        // the recorder's inner times are those of a real recording.
        if (c.from != R::RS_IDLE)
            r.recorder.SetRecordBegin(true);
        if (c.from == R::RS_PAUSED)
            r.recorder.SetRecordPause();
        // Clears the flag left by the set-up's begin. Otherwise the rows that start from recording
        // or paused could not show that their own event leaves it down.
        r.recorder.SetIsBeginRecord(false);
        // Moves ten frames and one second on before the event. An ignored event that wrongly took
        // new start values would then show in the time or the offset.
        r.At(20, 3.0);
        const double offset = r.manager.GetTimeOffset(), time = r.recorder.GetTime();
        fire(r.recorder, c.event);
        EXPECT_EQ(r.recorder.GetRecorderState(), c.to);
        EXPECT_EQ(r.recorder.GetIsRecording(), c.to == R::RS_RECORDING);
        EXPECT_EQ(r.recorder.GetIsBeginRecord(), c.begin);
        EXPECT_EQ(r.recorder.GetIsEndRecord(), c.end);
        if (c.from == c.to && !(c.from == R::RS_IDLE && c.event == BEGIN)) {
            EXPECT_EQ(r.manager.GetTimeOffset(), offset) << "an event that does not fit changes nothing";
            EXPECT_EQ(r.recorder.GetTime(), time);
        }
    }
}

// Follows one recording through begin, pause, resume and end. The video time is the time at the
// start plus the frames since then divided by the frame rate, independent of how fast the
// manager's time runs.
TEST(VideoRecorder, VideoTimeCountsFramesFromTheStart)
{
    Recording r;
    EXPECT_EQ(r.recorder.GetVideoFrameRate(), 25u);
    r.At(100, 4.0);
    r.recorder.SetRecordBegin(true);
    EXPECT_TRUE(r.recorder.GetIsRelatedByAnimation());
    r.At(150, 9.0);
    // Begun at frame 100 and time 4; 50 frames at 25 per second are 2 seconds, so the video stands
    // at 6 though the manager is at 9.
    EXPECT_DOUBLE_EQ(r.recorder.GetTime(), 6.0);

    // Paused: the video time stands at the manager's time of the pause, and the manager's
    // offset moves back to the video time.
    r.recorder.SetRecordPause();
    // The manager was at 9 and the video at 6, so the offset drops by 3 from 0.
    EXPECT_DOUBLE_EQ(r.manager.GetTimeOffset(), -3.0);
    EXPECT_DOUBLE_EQ(r.recorder.GetTime(), 9.0);
    // Resumed 25 frames later, where the manager's time stood: the pause's frames are left
    // out and the video time goes on with the manager's.
    r.At(175, 9.0);
    r.recorder.SetRecordResume();
    EXPECT_DOUBLE_EQ(r.recorder.GetTime(), 9.0);
    r.At(200, 10.0);
    // 25 frames after the resume add one second to 9. Counting from the original start frame would
    // have added the paused frames as well.
    EXPECT_DOUBLE_EQ(r.recorder.GetTime(), 10.0);

    // Ended at manager time 14 with video time 10: the offset goes back by 4.
    r.At(200, 14.0);
    const double offset = r.manager.GetTimeOffset();
    // The frame count has not moved since the last check, so the video time is still 10 while the
    // manager's has run on to 14.
    r.recorder.SetRecordEnd();
    EXPECT_DOUBLE_EQ(r.manager.GetTimeOffset(), offset - 4.0);
    EXPECT_TRUE(r.recorder.GetIsEndRecord());
}

TEST(VideoRecorder, UnrelatedBeginsKeepTheOffsetAndBadRatesAreRefused)
{
    Recording r;
    r.At(10, 4.0);
    r.recorder.SetRecordBegin(false);
    EXPECT_FALSE(r.recorder.GetIsRelatedByAnimation());
    // An unrelated begin does not take the manager's time 4 or frame 10 as its start, so the time
    // is 10 / 25 = 0.4.
    EXPECT_DOUBLE_EQ(r.recorder.GetTime(), 10.0 / 25) << "offset 0 and start frame 0 as they were";

    test::CLogCapture log;
    // The rate is a divisor in GetTime, so zero is refused with one log entry and the old rate of
    // 25 stays.
    r.recorder.SetVideoFrameRate(0);
    EXPECT_EQ(r.recorder.GetVideoFrameRate(), 25u);
    EXPECT_EQ(log.Entries().size(), 1u);
    r.recorder.SetVideoFrameRate(50);
    // A new rate applies to all frames since the start, not just to later ones: the same ten
    // frames now make 0.2 seconds.
    EXPECT_DOUBLE_EQ(r.recorder.GetTime(), 10.0 / 50);

    // A frame count below the start frame answers the offset.
    r.recorder.SetIsRelatedByAnimation(true);
    CAnimationManager other;
    CVideoRecorder& fresh = *other.GetOrCreateVideoRecorder();
    EXPECT_EQ(fresh.GetTime(), 0.0);
    Recording late;
    late.At(30, 5.0);
    // Restart takes the current frame 30 and time 5 as the new start, so no frames have passed and
    // the time is 5.
    late.recorder.Restart();
    CVideoRecorder& restarted = *late.manager.GetOrCreateVideoRecorder();
    // Asking again must return the existing recorder; a second one would lose the start just set.
    EXPECT_EQ(&restarted, &late.recorder);
    EXPECT_DOUBLE_EQ(restarted.GetTime(), 5.0);
}

// Following the viewer and having a fixed size exclude each other: setting a size clears the
// viewer flag. Setting the flag again keeps the stored 1280 by 720, which can still be read.
TEST(VideoRecorder, Settings)
{
    Recording r;
    r.recorder.SetVideoResolutionByViewer();
    r.recorder.SetVideoResolution(1280, 720);
    EXPECT_FALSE(r.recorder.GetIsSetVideoResolutionByViewer());
    r.recorder.SetVideoResolutionByViewer();
    EXPECT_TRUE(r.recorder.GetIsSetVideoResolutionByViewer());
    EXPECT_EQ(r.recorder.GetVideoWidth(), 1280u);
    EXPECT_EQ(r.recorder.GetVideoHeight(), 720u);
    r.recorder.SetFileName(L"out.avi");
    r.recorder.SetIsLossless(true);
    EXPECT_EQ(r.recorder.GetFileName(), L"out.avi");
    EXPECT_TRUE(r.recorder.GetIsLossless());
    EXPECT_FALSE(r.recorder.GetIsBeginRecord());
    EXPECT_FALSE(r.recorder.GetIsEndRecord());
}

} // namespace
} // namespace kbe
