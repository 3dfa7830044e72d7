#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <string>

namespace kbe {

class CAnimationManager;

/// The settings and state of a video recording the host performs (it encodes nothing): file
/// name, resolution, frame rate, lossless flag, and idle, recording and paused states with
/// flags that tell the host a recording began or ended. Its video time is the frames its
/// manager counted since the start at the frame rate, plus an offset; pausing and ending move
/// the manager's time offset back, so that the manager's time continues from the video time.
/// Times are double seconds.
///
/// Made and owned by CAnimationManager::GetOrCreateVideoRecorder, which it must not outlive.
/// Frame thread only. An event that does not fit the state changes nothing.
class BRANNICK_API CVideoRecorder
{
public:
    enum EnRecorderState : std::uint32_t
    {
        RS_IDLE = 0,
        RS_RECORDING = 1,
        RS_PAUSED = 2
    };

    explicit CVideoRecorder(CAnimationManager* manager);
    CVideoRecorder(const CVideoRecorder&) = delete;
    CVideoRecorder& operator=(const CVideoRecorder&) = delete;

    /// The frames since the start frame at the frame rate, plus the offset; just the offset
    /// while the manager's frame count is below the start frame.
    double GetTime() const;
    /// Counts from the manager's current time and frame count.
    void Restart();
    /// True also restarts.
    void SetIsRelatedByAnimation(bool related);
    bool GetIsRelatedByAnimation() const { return m_relatedByAnimation; }

    /// Idle: recording begins (related by animation, it restarts); paused: resumes.
    void SetRecordBegin(bool relatedByAnimation);
    /// Recording: paused, the manager's offset moved back to the video time.
    void SetRecordPause();
    /// Paused: recording again, the pause left out of the video time.
    void SetRecordResume();
    /// Recording or paused: idle, the manager's offset moved back to the video time.
    void SetRecordEnd();
    bool GetIsRecording() const { return m_state == RS_RECORDING; }
    EnRecorderState GetRecorderState() const { return m_state; }

    void SetIsBeginRecord(bool begin) { m_beginRecord = begin; }
    bool GetIsBeginRecord() const { return m_beginRecord; }
    void SetIsEndRecord(bool end) { m_endRecord = end; }
    bool GetIsEndRecord() const { return m_endRecord; }

    void SetFileName(const std::wstring& name) { m_fileName = name; }
    const std::wstring& GetFileName() const { return m_fileName; }
    void SetIsLossless(bool lossless) { m_lossless = lossless; }
    bool GetIsLossless() const { return m_lossless; }
    /// Clears the resolution-by-viewer flag.
    void SetVideoResolution(int width, int height);
    /// The host takes the resolution from the viewer; the stored one stays.
    void SetVideoResolutionByViewer() { m_resolutionByViewer = true; }
    bool GetIsSetVideoResolutionByViewer() const { return m_resolutionByViewer; }
    std::uint32_t GetVideoWidth() const { return m_width; }
    std::uint32_t GetVideoHeight() const { return m_height; }
    /// A rate of 0 is refused with a log line (LL_INVALID_ARGUMENT), keeping the previous rate.
    void SetVideoFrameRate(unsigned int rate);
    unsigned int GetVideoFrameRate() const { return m_frameRate; }

private:
    CAnimationManager* m_manager;
    std::wstring m_fileName;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_frameRate = 25;
    double m_timeOffset = 0.0;
    double m_pauseTime = 0.0;
    std::uint32_t m_startFrame = 0;
    std::uint32_t m_pauseFrame = 0;
    bool m_resolutionByViewer = false;
    bool m_relatedByAnimation = false;
    EnRecorderState m_state = RS_IDLE;
    bool m_beginRecord = false;
    bool m_endRecord = false;
    bool m_lossless = false;
};

} // namespace kbe
