/*
 * Plays an animation by turning a time into one shared CTimeIndex and handing it to the node and
 * numeric tracks, then to the vertex tracks paired with a visual node's renderables. All key frame
 * times are merged into one sorted list, rebuilt when dirty, so one binary search serves the whole
 * animation. Maps keyed by handle own the tracks, which point back to the animation until they are
 * removed. Node and numeric tracks are walked through a separate counted list that changes made
 * during the walk leave intact.
 */
#include <Brannick/GAnimation.h>

#include <Brannick/GCamera.h>
#include <Brannick/GCameraAnimable.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kbe {

CAnimation::EnInterpolationMode CAnimation::ms_enDefaultInterpolationMode = CAnimation::IM_LINEAR;
CAnimation::EnRotationInterpolationMode CAnimation::ms_enDefaultRotationInterpolationMode = CAnimation::RIM_LINEAR;

CAnimation::CAnimation(std::wstring name, float length)
    : m_name(std::move(name)), m_length(length), m_interpolationMode(ms_enDefaultInterpolationMode),
      m_rotationInterpolationMode(ms_enDefaultRotationInterpolationMode)
{ }

CAnimation::~CAnimation()
{
    // Detaches the tracks first, so one the host still holds does not call back into a destroyed
    // animation from its own destructor.
    DestroyAllTracks();
    m_appliedTracks.clear();
    m_frameCallback.reset();
}

void CAnimation::SetUseBaseKeyFrame(bool use, float time, std::wstring baseAnimationName)
{
    m_useBaseKeyFrame = use;
    m_baseKeyFrameTime = time;
    m_baseKeyFrameAnimationName = std::move(baseAnimationName);
}

template <class Track>
Track* CAnimation::CreateTrack(CAnimation* animation, std::map<unsigned short, CRefPtr<Track>>& tracks,
                               unsigned short handle)
{
    // A handle in use is refused with null rather than replaced. The map holds the counted
    // reference; callers get a bare pointer.
    if (tracks.count(handle) != 0)
        return nullptr;
    Track* track = new Track(animation, handle);
    tracks.emplace(handle, track);
    animation->TracksChanged();
    return track;
}

template <class Tracks>
void CAnimation::ReleaseTracks(Tracks& tracks)
{
    // Tracks the host still holds keep living: they must not reach back into this animation.
    Tracks released;
    // The map is empty before the back pointers are cleared; its references go only when this
    // function returns.
    released.swap(tracks);
    for (auto& [handle, track] : released)
        track->m_animation = nullptr;
    m_keyFrameTimesDirty = true;
    TracksChanged();
}

template <class Tracks>
void CAnimation::ReleaseTrack(Tracks& tracks, unsigned short handle)
{
    const auto found = tracks.find(handle);
    if (found == tracks.end())
        return;
    // Holds the track past the erase: dropping the last reference there would run its destructor
    // with the back pointer still set.
    const auto track = found->second;
    tracks.erase(found);
    track->m_animation = nullptr;
    m_keyFrameTimesDirty = true;
    TracksChanged();
}

CNodeAnimationTrack* CAnimation::CreateNodeTrack(unsigned short handle)
{
    return CreateTrack(this, m_nodeTracks, handle);
}

CNodeAnimationTrack* CAnimation::CreateNodeTrack(unsigned short handle, CSceneNode* node)
{
    if (!node) {
        CSingleton<CLogManager>::GetInstance().Log(L"A node track needs a scene node.", LL_INVALID_ARGUMENT);
        return nullptr;
    }
    // For a handle already in use this is null, and the existing track keeps the animable it had.
    CNodeAnimationTrack* track = CreateNodeTrack(handle);
    if (track)
        track->SetAssociatedAnimable(node->GetAnimable());
    return track;
}

CNodeAnimationTrack* CAnimation::CreateCameraTrack(unsigned short handle, CCamera* camera)
{
    if (!camera) {
        CSingleton<CLogManager>::GetInstance().Log(L"A camera track needs a camera.", LL_INVALID_ARGUMENT);
        return nullptr;
    }
    CNodeAnimationTrack* track = CreateNodeTrack(handle);
    if (track)
        track->SetAssociatedAnimable(camera->GetAnimable());
    return track;
}

CNumericAnimationTrack* CAnimation::CreateNumericTrack(unsigned short handle)
{
    return CreateTrack(this, m_numericTracks, handle);
}

CNumericAnimationTrack* CAnimation::CreateNumericTrack(unsigned short handle, CAnimableValue* value)
{
    CNumericAnimationTrack* track = CreateNumericTrack(handle);
    if (track)
        track->SetAssociatedValue(value);
    return track;
}

CVertexAnimationTrack* CAnimation::CreateVertexTrack(unsigned short handle)
{
    return CreateTrack(this, m_vertexTracks, handle);
}

CVertexAnimationTrack* CAnimation::CreateVertexTrack(unsigned short handle, CPrimitiveRenderable* renderable)
{
    CVertexAnimationTrack* track = CreateVertexTrack(handle);
    if (track)
        track->SetAssociatedRenderable(renderable);
    return track;
}

namespace {

template <class Tracks>
auto* FindTrack(const Tracks& tracks, unsigned short handle)
{
    const auto found = tracks.find(handle);
    return found == tracks.end() ? nullptr : found->second.get();
}

} // namespace

CNodeAnimationTrack* CAnimation::GetNodeTrack(unsigned short handle) const
{
    return FindTrack(m_nodeTracks, handle);
}

CNumericAnimationTrack* CAnimation::GetNumericTrack(unsigned short handle) const
{
    return FindTrack(m_numericTracks, handle);
}

CVertexAnimationTrack* CAnimation::GetVertexTrack(unsigned short handle) const
{
    return FindTrack(m_vertexTracks, handle);
}

void CAnimation::DestroyNodeTrack(unsigned short handle)
{
    ReleaseTrack(m_nodeTracks, handle);
}

void CAnimation::DestroyNumericTrack(unsigned short handle)
{
    ReleaseTrack(m_numericTracks, handle);
}

void CAnimation::DestroyVertexTrack(unsigned short handle)
{
    ReleaseTrack(m_vertexTracks, handle);
}

void CAnimation::DestroyAllNodeTracks()
{
    ReleaseTracks(m_nodeTracks);
}

void CAnimation::DestroyAllNumericTracks()
{
    ReleaseTracks(m_numericTracks);
}

void CAnimation::DestroyAllVertexTracks()
{
    ReleaseTracks(m_vertexTracks);
}

void CAnimation::DestroyAllTracks()
{
    DestroyAllNodeTracks();
    DestroyAllNumericTracks();
    DestroyAllVertexTracks();
}

void CAnimation::BuildKeyFrameTimeList()
{
    m_keyFrameTimes.clear();
    const auto each = [this](auto&& apply) {
        for (const auto& [handle, track] : m_nodeTracks)
            apply(*track);
        for (const auto& [handle, track] : m_numericTracks)
            apply(*track);
        for (const auto& [handle, track] : m_vertexTracks)
            apply(*track);
    };
    // Every track must add its times before any index map is built: a later insertion would shift
    // the merged positions the maps refer to.
    each([this](CAnimationTrack& track) { track.CollectKeyFrameTimes(m_keyFrameTimes); });
    each([this](CAnimationTrack& track) { track.BuildKeyFrameIndexMap(m_keyFrameTimes); });
    m_keyFrameTimesDirty = false;
}

CTimeIndex CAnimation::GetTimeIndex(double time)
{
    if (m_keyFrameTimesDirty)
        BuildKeyFrameTimeList();
    // Wraps only past the end: with length 2, time 5 becomes 1 while time 2 stays 2, so the end
    // itself can be shown. A length of zero leaves the time alone.
    if (time > m_length && m_length > 0.0f)
        time = std::fmod(time, double(m_length));
    // The index is found for the position as the tracks will read it.
    const float position = float(time);
    // Finds the first merged time not before the position: for times 0, 1, 2, position 1.5 gives 2
    // and position 1 gives 1. Past the last time the result is the list size, 3, for which each
    // track's map has an extra entry.
    const auto first = std::lower_bound(m_keyFrameTimes.begin(), m_keyFrameTimes.end(), position);
    return CTimeIndex(position, unsigned(first - m_keyFrameTimes.begin()));
}

void CAnimation::Animate(const CAnimTime& time, float weight, float scale, bool loop, CSceneNode* node)
{
    ApplyBaseKeyFrame(loop);
    if (m_frameCallback) {
        // Held for the call: the callback may let itself go.
        const CRefPtr<CFrameCallback> callback = m_frameCallback;
        (*callback)(this, time);
        return;
    }
    const CTimeIndex index = GetTimeIndex(time.timePosition);
    {
        // Host callbacks may change the tracks meanwhile: the list being read stays whole.
        const std::vector<CRefPtr<CAnimationTrack>>& tracks = AppliedTracks();
        // Counts the walk for as long as it lasts, also when a callback throws. While the count is
        // above zero the list is neither cleared nor rebuilt, and nested calls read the same list.
        struct CWalk
        {
            int& walks;
            explicit CWalk(int& w) : walks(++w) { }
            ~CWalk() { --walks; }
        } walk(m_walks);
        for (const CRefPtr<CAnimationTrack>& track : tracks)
            track->Animate(index, weight, scale, loop);
    }
    // Drops the references to tracks removed during the walk as soon as the outermost walk ends;
    // the next call rebuilds the list.
    if (m_appliedTracksDirty && m_walks == 0)
        m_appliedTracks.clear();
    auto* visual = dynamic_cast<CVisualNode*>(node);
    // Vertex tracks apply only when there is exactly one per renderable. The pairing goes by
    // order, not by handle value: tracks 3 and 7 drive renderables 0 and 1.
    if (m_vertexTracks.empty() || !visual || visual->GetRenderableCount() != m_vertexTracks.size())
        return;
    unsigned renderable = 0;
    for (const auto& [handle, track] : m_vertexTracks)
        track->AnimateVertices(dynamic_cast<CPrimitiveRenderable*>(visual->GetRenderable(renderable++)), index, weight,
                               loop);
}

void CAnimation::TracksChanged()
{
    // During a walk the list is only marked: clearing it would pull the tracks out from under the
    // loop in Animate.
    m_appliedTracksDirty = true;
    if (m_walks == 0)
        m_appliedTracks.clear();
}

const std::vector<CRefPtr<CAnimationTrack>>& CAnimation::AppliedTracks()
{
    if (m_appliedTracksDirty && m_walks == 0) {
        m_appliedTracks.clear();
        m_appliedTracks.reserve(m_nodeTracks.size() + m_numericTracks.size());
        for (const auto& [handle, track] : m_nodeTracks)
            m_appliedTracks.emplace_back(track.get());
        for (const auto& [handle, track] : m_numericTracks)
            m_appliedTracks.emplace_back(track.get());
        m_appliedTracksDirty = false;
    }
    return m_appliedTracks;
}

// Interpolates each node track at the base time and hands it the result as its base; numeric and
// vertex tracks take no part.
void CAnimation::ApplyBaseKeyFrame(bool loop)
{
    if (!m_useBaseKeyFrame)
        return;
    const CTimeIndex index = GetTimeIndex(m_baseKeyFrameTime);
    for (const auto& [handle, track] : m_nodeTracks) {
        if (track->GetNumKeyFrames() == 0)
            continue;
        const CRefPtr<CTransformKeyFrame> base = new CTransformKeyFrame(m_baseKeyFrameTime);
        track->GetInterpolatedKeyFrame(index, base.get(), loop);
        track->ApplyBaseKeyFrame(base.get());
    }
    // Once only: the flag is cleared so that later calls do not apply the base to the same key
    // frames again.
    m_useBaseKeyFrame = false;
}

} // namespace kbe
