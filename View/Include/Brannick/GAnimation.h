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
class CCamera;
class CPrimitiveRenderable;
class CSceneNode;

/// A named animation of fixed length: node, numeric and vertex tracks, each kind under its
/// own 16-bit handles, the modes its tracks interpolate by, and the list of every track's
/// key-frame times through which lookups find their key frames without a binary search.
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

    NodeTrackList m_nodeTracks;
    NumericTrackList m_numericTracks;
    VertexTrackList m_vertexTracks;
    std::wstring m_name;
    float m_length;
    EnInterpolationMode m_interpolationMode;
    EnRotationInterpolationMode m_rotationInterpolationMode;
    std::vector<float> m_keyFrameTimes;
    bool m_keyFrameTimesDirty = false;

    static EnInterpolationMode ms_enDefaultInterpolationMode;
    static EnRotationInterpolationMode ms_enDefaultRotationInterpolationMode;
};

} // namespace kbe
