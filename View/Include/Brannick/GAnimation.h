#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAnimationTrack.h>
#include <Brannick/GNumericAnimationTrack.h>
#include <Brannick/GVertexAnimationTrack.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kbe {

class CAnimableValue;
class CAnimation;
class CCamera;
class CPrimitiveRenderable;
class CSceneNode;

/// Takes over the frames of an animation from its tracks: an animation with a frame callback
/// hands it each frame's time record instead of applying any track. Implemented by the host;
/// reference counted (the animation holds it).
class BRANNICK_API CFrameCallback : public CReferenced
{
public:
    virtual void operator()(CAnimation* animation, const CAnimTime& time) = 0;
};

/// A named animation of fixed length: node, numeric and vertex tracks, each kind under its
/// own 16-bit handles, the modes its tracks interpolate by, and the list of every track's
/// key-frame times through which lookups find their key frames without a binary search. Once
/// per frame the animation manager asks it to animate at an animator's time, which applies
/// every track or hands the frame to a frame callback.
/// Reference counted; frame thread only. Its tracks go with it: when it lets a track go, or
/// dies, it clears the track's link back to it.
class BRANNICK_API CAnimation : public CReferenced
{
public:
    /// How node tracks move between key frames.
    enum EnInterpolationMode : std::uint32_t
    {
        IM_LINEAR = 0,
        IM_SPLINE = 1
    };
    /// How node tracks turn between key frames: normalised-linearly, or (any other value)
    /// spherically.
    enum EnRotationInterpolationMode : std::uint32_t
    {
        RIM_LINEAR = 0,
        RIM_SPHERICAL = 1
    };

    using NodeTrackList = std::map<unsigned short, CRefPtr<CNodeAnimationTrack>>;
    using NumericTrackList = std::map<unsigned short, CRefPtr<CNumericAnimationTrack>>;
    using VertexTrackList = std::map<unsigned short, CRefPtr<CVertexAnimationTrack>>;

    /// The modes are the defaults of this moment.
    CAnimation(std::wstring name, float length);

    const std::wstring& GetName() const { return m_name; }
    float GetLength() const { return m_length; }
    /// Takes effect at the next time lookup.
    void SetLength(float length) { m_length = length; }

    void SetInterpolationMode(EnInterpolationMode mode) { m_interpolationMode = mode; }
    EnInterpolationMode GetInterpolationMode() const { return m_interpolationMode; }
    void SetRotationInterpolationMode(EnRotationInterpolationMode mode) { m_rotationInterpolationMode = mode; }
    EnRotationInterpolationMode GetRotationInterpolationMode() const { return m_rotationInterpolationMode; }
    /// The modes animations made afterwards start with.
    static void SetDefaultInterpolationMode(EnInterpolationMode mode) { ms_enDefaultInterpolationMode = mode; }
    static EnInterpolationMode GetDefaultInterpolationMode() { return ms_enDefaultInterpolationMode; }
    static void SetDefaultRotationInterpolationMode(EnRotationInterpolationMode mode)
    {
        ms_enDefaultRotationInterpolationMode = mode;
    }
    static EnRotationInterpolationMode GetDefaultRotationInterpolationMode()
    {
        return ms_enDefaultRotationInterpolationMode;
    }

    /// Null removes it.
    void SetFrameCallback(CFrameCallback* callback) { m_frameCallback = callback; }
    CFrameCallback* GetFrameCallback() const { return m_frameCallback.get(); }
    /// Asks for one base key-frame step at the next Animate, at the time; the name is kept
    /// for the host only.
    void SetUseBaseKeyFrame(bool use, float time, std::wstring baseAnimationName);
    bool GetUseBaseKeyFrame() const { return m_useBaseKeyFrame; }
    float GetBaseKeyFrameTime() const { return m_baseKeyFrameTime; }
    const std::wstring& GetBaseKeyFrameAnimationName() const { return m_baseKeyFrameAnimationName; }

    // ---- Tracks: each create answers null, changing nothing, when the handle is taken --------
    CNodeAnimationTrack* CreateNodeTrack(unsigned short handle);
    /// A node track driving the node's animable; null, with a log line, for a null node.
    CNodeAnimationTrack* CreateNodeTrack(unsigned short handle, CSceneNode* node);
    /// A node track driving the camera's animable; null, with a log line, for a null camera.
    CNodeAnimationTrack* CreateCameraTrack(unsigned short handle, CCamera* camera);
    CNumericAnimationTrack* CreateNumericTrack(unsigned short handle);
    CNumericAnimationTrack* CreateNumericTrack(unsigned short handle, CAnimableValue* value);
    CVertexAnimationTrack* CreateVertexTrack(unsigned short handle);
    CVertexAnimationTrack* CreateVertexTrack(unsigned short handle, CPrimitiveRenderable* renderable);

    CNodeAnimationTrack* GetNodeTrack(unsigned short handle) const;
    CNumericAnimationTrack* GetNumericTrack(unsigned short handle) const;
    CVertexAnimationTrack* GetVertexTrack(unsigned short handle) const;
    bool HasNodeTrack(unsigned short handle) const { return m_nodeTracks.count(handle) != 0; }
    bool HasNumericTrack(unsigned short handle) const { return m_numericTracks.count(handle) != 0; }
    bool HasVertexTrack(unsigned short handle) const { return m_vertexTracks.count(handle) != 0; }

    /// Each lets the track go (an absent handle changes nothing) and marks the key-frame
    /// times for rebuilding.
    void DestroyNodeTrack(unsigned short handle);
    void DestroyNumericTrack(unsigned short handle);
    void DestroyVertexTrack(unsigned short handle);
    void DestroyAllNodeTracks();
    void DestroyAllNumericTracks();
    void DestroyAllVertexTracks();
    /// Node, then numeric, then vertex tracks.
    void DestroyAllTracks();

    std::uint16_t GetNumNodeTracks() const { return std::uint16_t(m_nodeTracks.size()); }
    std::uint16_t GetNumNumericTracks() const { return std::uint16_t(m_numericTracks.size()); }
    std::uint16_t GetNumVertexTracks() const { return std::uint16_t(m_vertexTracks.size()); }
    const NodeTrackList& GetNodeTrackMap() const { return m_nodeTracks; }
    const NumericTrackList& GetNumericTrackList() const { return m_numericTracks; }
    const VertexTrackList& GetVertexTrackMap() const { return m_vertexTracks; }

    // ---- Time ------------------------------------------------------------------------------
    /// Marks the key-frame times for rebuilding; tracks call it when their key frames change.
    void KeyFrameListChanged() { m_keyFrameTimesDirty = true; }
    /// The position, wrapped into the length (when both exceed 0, whatever the loop flag),
    /// with the index of the first key-frame time not before it; the times and the tracks'
    /// index maps are rebuilt first when they are out of date.
    CTimeIndex GetTimeIndex(double time);
    /// One frame at the record's time position: the base key-frame step, then the frame
    /// callback when there is one and nothing else; otherwise the node tracks, then the
    /// numeric tracks, each in ascending handle order with the weight, scale and loop flag,
    /// and the vertex tracks when the node is a visual node with as many renderables: the
    /// i-th track morphs renderable i.
    void Animate(const CAnimTime& time, float weight, float scale, bool loop, CSceneNode* node);
    /// When asked for, interpolates every node track that has key frames at the base time and
    /// hands the result to the track's base key-frame hook, which does nothing: what remains
    /// is that the key-frame times and spline paths are built. Asks only once.
    void ApplyBaseKeyFrame(bool loop);

protected:
    ~CAnimation() override;

    /// Every track's key-frame times merged, then every track's index map over them.
    void BuildKeyFrameTimeList();

private:
    template <class Track>
    static Track* CreateTrack(CAnimation* animation, std::map<unsigned short, CRefPtr<Track>>& tracks,
                              unsigned short handle);
    template <class Tracks>
    void ReleaseTracks(Tracks& tracks);
    template <class Tracks>
    void ReleaseTrack(Tracks& tracks, unsigned short handle);
    /// The tracks as Animate applies them, built again after the maps changed unless a walk
    /// is reading them.
    const std::vector<CRefPtr<CAnimationTrack>>& AppliedTracks();
    /// The maps changed: the applied tracks are built again, and the old list lets its tracks
    /// go at once unless a walk is reading it.
    void TracksChanged();

    NodeTrackList m_nodeTracks;
    NumericTrackList m_numericTracks;
    VertexTrackList m_vertexTracks;
    std::wstring m_name;
    float m_length;
    EnInterpolationMode m_interpolationMode;
    EnRotationInterpolationMode m_rotationInterpolationMode;
    std::vector<float> m_keyFrameTimes;
    bool m_keyFrameTimesDirty = false;
    /// Node, then numeric tracks, by handle: a frame walks them in memory order. Held, so
    /// that a track a host's callback destroys meanwhile is still whole for its turn.
    std::vector<CRefPtr<CAnimationTrack>> m_appliedTracks;
    bool m_appliedTracksDirty = false;
    /// How many Animate calls walk m_appliedTracks now.
    int m_walks = 0;
    bool m_useBaseKeyFrame = false;
    float m_baseKeyFrameTime = 0.0f;
    std::wstring m_baseKeyFrameAnimationName;
    CRefPtr<CFrameCallback> m_frameCallback;

    static EnInterpolationMode ms_enDefaultInterpolationMode;
    static EnRotationInterpolationMode ms_enDefaultRotationInterpolationMode;
};

} // namespace kbe
