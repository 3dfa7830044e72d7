/*
 * Tracks the recording state and a video time that is counted in frames. Begin, pause, resume and
 * end move between idle, recording and paused, and a call that does not fit the present state
 * changes nothing. GetTime rests on a start frame and a time offset, which have to be shifted
 * together when a pause ends.
 */
#include <Brannick/GVideoRecorder.h>

#include <Brannick/GAnimationManager.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

namespace kbe {

CVideoRecorder::CVideoRecorder(CAnimationManager* manager) : m_manager(manager)
{ }

double CVideoRecorder::GetTime() const
{
    const std::uint32_t frames = m_manager->GetCurrFrameCount();
    // The counts are unsigned, so subtracting a later start frame would wrap to a huge number.
    if (frames < m_startFrame)
        return m_timeOffset;
    // Start frame 100, rate 25 and offset 2 give 50 / 25 + 2 = 4 at frame 150.
    return double(frames - m_startFrame) / double(m_frameRate) + m_timeOffset;
}

void CVideoRecorder::Restart()
{
    m_timeOffset = m_manager->GetCurrentTime();
    m_startFrame = m_manager->GetCurrFrameCount();
}

void CVideoRecorder::SetIsRelatedByAnimation(bool related)
{
    m_relatedByAnimation = related;
    if (related)
        Restart();
}

void CVideoRecorder::SetRecordBegin(bool relatedByAnimation)
{
    // Beginning while paused resumes the recording and ignores the argument.
    if (m_state == RS_PAUSED) {
        SetRecordResume();
        return;
    }
    if (m_state != RS_IDLE)
        return;
    m_relatedByAnimation = relatedByAnimation;
    if (relatedByAnimation)
        Restart();
    m_state = RS_RECORDING;
    m_beginRecord = true;
}

void CVideoRecorder::SetRecordPause()
{
    if (m_state != RS_RECORDING)
        return;
    m_state = RS_PAUSED;
    const double now = m_manager->GetCurrentTime();
    m_pauseTime = now;
    // Taken before the offset changes: at manager time 10 and video time 8 it is 2, and adding it
    // brings GetTime to 10.
    const double ahead = now - GetTime();
    m_manager->NofityRecordStop(ahead);
    m_timeOffset += ahead;
    m_pauseFrame = m_manager->GetCurrFrameCount();
}

void CVideoRecorder::SetRecordResume()
{
    if (m_state != RS_PAUSED)
        return;
    m_state = RS_RECORDING;
    // Skips the pause: paused at 10 and resumed at 15, the offset grows by 5 while the start frame
    // absorbs the frames in between, so GetTime continues at 15.
    m_timeOffset += m_manager->GetCurrentTime() - m_pauseTime;
    m_startFrame += m_manager->GetCurrFrameCount() - m_pauseFrame;
}

void CVideoRecorder::SetRecordEnd()
{
    if (m_state == RS_IDLE)
        return;
    m_state = RS_IDLE;
    m_manager->NofityRecordStop(m_manager->GetCurrentTime() - GetTime());
    m_endRecord = true;
}

void CVideoRecorder::SetVideoResolution(int width, int height)
{
    m_width = std::uint32_t(width);
    m_height = std::uint32_t(height);
    m_resolutionByViewer = false;
}

void CVideoRecorder::SetVideoFrameRate(unsigned int rate)
{
    // GetTime divides by the rate, so zero is refused.
    if (rate == 0) {
        CSingleton<CLogManager>::GetInstance().Log(L"Video frame rate 0 refused: the rate stays as it was.",
                                                   LL_INVALID_ARGUMENT);
        return;
    }
    m_frameRate = rate;
}

} // namespace kbe
