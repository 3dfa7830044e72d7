#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAnimableValue.h>

#include <Orvell/CColor.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CQuaternion.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <vector>

namespace kbe {

/// A time on an animation's own axis (float seconds) and the state a track interpolates
/// there. Reference counted; owned by its track. Changing the time of a key frame already in
/// a track does not re-sort the track.
class BRANNICK_API CKeyFrame : public CReferenced
{
public:
    explicit CKeyFrame(float time) : m_time(time) { }
    CKeyFrame(const CKeyFrame& other) : CReferenced(), m_time(other.m_time) { }
    CKeyFrame& operator=(const CKeyFrame& other)
    {
        m_time = other.m_time;
        return *this;
    }

    float GetTime() const { return m_time; }
    void SetTime(float time) { m_time = time; }

private:
    float m_time;
};

/// The key frame of node tracks: translation, scale, path tangent and rotation.
class BRANNICK_API CTransformKeyFrame : public CKeyFrame
{
public:
    explicit CTransformKeyFrame(float time) : CKeyFrame(time) { }
    CTransformKeyFrame(const CTransformKeyFrame&) = default;
    CTransformKeyFrame& operator=(const CTransformKeyFrame&) = default;

    const CVec3<float>& GetTranslate() const { return m_translate; }
    CTransformKeyFrame* SetTranslate(const CVec3<float>& translate)
    {
        m_translate = translate;
        return this;
    }
    const CVec3<float>& GetScale() const { return m_scale; }
    CTransformKeyFrame* SetScale(const CVec3<float>& scale)
    {
        m_scale = scale;
        return this;
    }
    /// The direction of motion along the path at this key frame.
    const CVec3<float>& GetTangent() const { return m_tangent; }
    void SetTangent(const CVec3<float>& tangent) { m_tangent = tangent; }
    CQuaternion<float> GetRotation() const { return m_rotation; }
    CTransformKeyFrame* SetRotation(const CQuaternion<float>& rotation)
    {
        m_rotation = rotation;
        return this;
    }
    /// Radians about the axis.
    CTransformKeyFrame* SetRotation(const CVec3<float>& axis, const float& angle)
    {
        m_rotation = CQuaternion<float>(angle, axis);
        return this;
    }
    void GetRotation(CVec3<float>& axis, float& angle) const { m_rotation.ToAngleAxis(angle, axis); }

private:
    CVec3<float> m_translate;
    CVec3<float> m_scale{1.0f, 1.0f, 1.0f};
    CVec3<float> m_tangent{0.0f, 0.0f, -1.0f};
    CQuaternion<float> m_rotation;
};

/// The key frame of numeric tracks: one numeric value, empty in a new key frame. A copy
/// holds a clone of the value.
class BRANNICK_API CNumericKeyFrame : public CKeyFrame
{
public:
    explicit CNumericKeyFrame(float time) : CKeyFrame(time) { }
    CNumericKeyFrame(const CNumericKeyFrame&) = default;
    CNumericKeyFrame& operator=(const CNumericKeyFrame&) = default;

    const CNumericValue& GetValue() const { return m_value; }
    CNumericKeyFrame* SetValue(const CNumericValue& value)
    {
        m_value = value;
        return this;
    }

private:
    CNumericValue m_value;
};

/// The key frame of vertex tracks: one position, normal and colour per vertex of the morphed
/// renderable (the normal and colour lists may be empty).
class BRANNICK_API CVertexMorphKeyFrame : public CKeyFrame
{
public:
    explicit CVertexMorphKeyFrame(float time) : CKeyFrame(time) { }
    CVertexMorphKeyFrame(const CVertexMorphKeyFrame&) = default;
    CVertexMorphKeyFrame& operator=(const CVertexMorphKeyFrame&) = default;

    CVertexMorphKeyFrame* SetVertexList(const std::vector<CVec3<float>>& vertices)
    {
        m_vertices = vertices;
        return this;
    }
    CVertexMorphKeyFrame* SetNormalList(const std::vector<CVec3<float>>& normals)
    {
        m_normals = normals;
        return this;
    }
    CVertexMorphKeyFrame* SetColorList(const std::vector<CColor>& colours)
    {
        m_colours = colours;
        return this;
    }
    const std::vector<CVec3<float>>& GetVertexList() const { return m_vertices; }
    const std::vector<CVec3<float>>& GetNormalList() const { return m_normals; }
    const std::vector<CColor>& GetColorList() const { return m_colours; }

private:
    std::vector<CVec3<float>> m_vertices;
    std::vector<CVec3<float>> m_normals;
    std::vector<CColor> m_colours;
};

/// What an animator hands its animation each frame: the time since the previous frame and
/// the position to animate at, in double seconds so that positions do not jitter after hours,
/// and the number of records produced. An animation reads only the position.
struct BRANNICK_API CAnimTime
{
    double frameDuration = 0.0;
    double timePosition = 0.0;
    std::uint32_t frameNumber = 0;
};

/// A time position on an animation's axis, with the position of the first entry not less
/// than it in the animation's list of key-frame times when one is known.
class BRANNICK_API CTimeIndex
{
public:
    static constexpr unsigned INVALID_KEY_INDEX = 0xFFFFFFFFu;

    explicit CTimeIndex(float time) : m_time(time) { }
    CTimeIndex(float time, unsigned keyIndex) : m_time(time), m_keyIndex(keyIndex) { }

    float GetTimePos() const { return m_time; }
    unsigned GetKeyIndex() const { return m_keyIndex; }
    bool HasKeyIndex() const { return m_keyIndex != INVALID_KEY_INDEX; }

private:
    float m_time;
    unsigned m_keyIndex = INVALID_KEY_INDEX;
};

} // namespace kbe
