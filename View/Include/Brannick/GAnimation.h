#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAnimationTrack.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <map>
#include <string>

namespace kbe {

class CCamera;

/// A named animation of fixed length: node tracks under 16-bit handles, each driving its
/// animable. Reference counted; frame thread only. Destroying it destroys its tracks first.
class BRANNICK_API CAnimation : public CReferenced
{
public:
    CAnimation(std::wstring name, float length);

    const std::wstring& GetName() const { return m_name; }
    float GetLength() const { return m_length; }
    void SetLength(float length) { m_length = length; }

    /// A new empty node track, or null when the handle is taken.
    CNodeAnimationTrack* CreateNodeTrack(unsigned short handle);
    /// A new node track driving the camera's animable, or null when the handle is taken; the
    /// camera must not be null.
    CNodeAnimationTrack* CreateCameraTrack(unsigned short handle, CCamera* camera);
    CNodeAnimationTrack* GetNodeTrack(unsigned short handle) const;
    bool HasNodeTrack(unsigned short handle) const { return m_nodeTracks.count(handle) != 0; }
    void DestroyNodeTrack(unsigned short handle) { m_nodeTracks.erase(handle); }
    void DestroyAllTracks() { m_nodeTracks.clear(); }

protected:
    ~CAnimation() override;

private:
    std::map<unsigned short, CRefPtr<CNodeAnimationTrack>> m_nodeTracks;
    std::wstring m_name;
    float m_length;
};

} // namespace kbe
