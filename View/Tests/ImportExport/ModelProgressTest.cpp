/*
 * Checks the progress percentages that CModelProgress sends to a subject's observers, and the
 * reset of the import and export state that the process shares. A recorder attached to the subject
 * collects each event code and percentage in order.
 */
#include "Support/ProgressRecorder.h"

#include <Brannick/GImportExportState.h>
#include <Brannick/GModelProgress.h>

#include <Orvell/GSubject.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

using test::CProgressRecorder;

TEST(ModelProgress, CarriesTruncatedPercentagesAndEndsAtOneHundred)
{
    // One of 3 items is 33.3 and is cut to 33. Finish adds the 100 only if no step has sent it, a
    // step past the total repeats 100, and a total of 0 gives a single 100.
    const struct
    {
        std::uint64_t total;
        int steps;
        std::vector<int> percents;
    } cases[] = {
        {3, 3, {33, 66, 100}}, {3, 2, {33, 66, 100}}, {4, 0, {100}},
        {0, 0, {100}},         {0, 1, {100}},         {2, 3, {50, 100, 100}},
    };
    for (const auto& c : cases) {
        GSubject subject;
        CProgressRecorder recorder;
        subject.Attach(&recorder);
        CModelProgress progress(subject, 1, c.total);
        for (int i = 0; i < c.steps; ++i)
            progress.Step();
        progress.Finish();
        EXPECT_EQ(recorder.percents, c.percents) << c.total << " items, " << c.steps << " steps";
        EXPECT_EQ(recorder.events, std::vector<unsigned int>(c.percents.size(), 1u));
    }
    // A negative value must survive the trip through the observer's data pointer.
    EXPECT_EQ(CModelProgress::FromData(CModelProgress::ToData(-1)), -1);
}

TEST(ImportExportState, ResetsToTheStateOfAFreshLibrary)
{
    CImportExportState& state = CImportExportState::GetInstance();
    state.modelFormats[L"obj"] = 1;
    state.load3dsProgressEvent = 1;
    state.plyFileCounter = 4;
    state.textureNames.insert(L"wood");
    state.nodeTrackHandle = 65535;
    CImportExportState::Reset();
    // Resets the values in place: the reference taken above must stay valid, as the next check
    // shows.
    EXPECT_EQ(&CImportExportState::GetInstance(), &state);
    EXPECT_TRUE(state.modelFormats.empty());
    EXPECT_EQ(state.load3dsProgressEvent, -1);
    EXPECT_EQ(state.importLibraryProgressEvent, -1);
    EXPECT_EQ(state.export3dsProgressEvent, -1);
    EXPECT_EQ(state.plyFileCounter, 0u);
    EXPECT_TRUE(state.textureNames.empty());
    EXPECT_EQ(state.nodeTrackHandle, 0);
}

} // namespace
} // namespace kbe
