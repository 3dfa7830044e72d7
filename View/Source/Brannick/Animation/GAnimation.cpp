#include <Brannick/GAnimation.h>

#include <Brannick/GCamera.h>
#include <Brannick/GCameraAnimable.h>

#include <utility>

namespace kbe {

CAnimation::CAnimation(std::wstring name, float length) : m_name(std::move(name)), m_length(length)
{ }

CAnimation::~CAnimation()
{
    // Tracks keep a plain pointer back to the animation: they go while it is whole.
    DestroyAllTracks();
}

CNodeAnimationTrack* CAnimation::CreateNodeTrack(unsigned short handle)
{
    if (HasNodeTrack(handle))
        return nullptr;
    CNodeAnimationTrack* track = new CNodeAnimationTrack(this, handle);
    m_nodeTracks.emplace(handle, track);
    return track;
}

CNodeAnimationTrack* CAnimation::CreateCameraTrack(unsigned short handle, CCamera* camera)
{
    CNodeAnimationTrack* track = CreateNodeTrack(handle);
    if (track)
        track->SetAssociatedAnimable(camera->GetAnimable());
    return track;
}

CNodeAnimationTrack* CAnimation::GetNodeTrack(unsigned short handle) const
{
    const auto found = m_nodeTracks.find(handle);
    return found == m_nodeTracks.end() ? nullptr : found->second.get();
}

} // namespace kbe
