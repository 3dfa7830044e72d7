/*
 * Finds a track's place among its key frames for a given time and, for node tracks, turns the
 * interpolated pose into one matrix. Key frames are inserted in time order, on which searches and
 * index maps rely. FindKeyFramesAtTime picks the two neighbours and the fraction between them,
 * through the map when the time carries an index into the animation's merged time list, otherwise
 * by searching. Node tracks interpolate linearly or along curves cached until key frames change or
 * looping is switched. Animate applies weight, scale and base points, then sets the matrix on the
 * animable.
 */
#include <Brannick/GAnimationTrack.h>

#include <Brannick/GAnimation.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <Quillon/CMatrix4.h>

#include <Talvane/CNurbsCurve3d.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kbe {

namespace {

bool Earlier(const CRefPtr<CKeyFrame>& keyFrame, float time)
{
    return keyFrame->GetTime() < time;
}

CQuaternion<float> InterpolateRotation(std::uint32_t mode, float fraction, const CQuaternion<float>& from,
                                       const CQuaternion<float>& to, bool shortestPath)
{
    return mode == CAnimation::RIM_LINEAR ? CQuaternion<float>::nlerp(fraction, from, to, shortestPath)
                                          : CQuaternion<float>::Slerp(fraction, from, to, shortestPath);
}

CVec3<float> Narrow(const CVec3<double>& v)
{
    return CVec3<float>(float(v.x), float(v.y), float(v.z));
}

CVec3<double> Widen(const CVec3<float>& v)
{
    return CVec3<double>(v.x, v.y, v.z);
}

/// The path's parameter for the fraction between the key frame at the position and the next
/// one: key frame i lies at knot degree + i.
double PathParameter(const CNurbsCurve3d& path, std::uint32_t position, float fraction)
{
    const std::vector<double>& knots = path.GetKnots();
    // With knots 0, 0, 0, 0, 1, 2, 2, 2, 2 and degree 3, position 1 at fraction 0.25 reads knots 4
    // and 5 and gives 1.25. The clamp keeps the following knot inside the vector.
    const std::size_t at = std::min(std::size_t(path.GetDegree()) + position, knots.size() - 2);
    return knots[at] + (knots[at + 1] - knots[at]) * double(fraction);
}

} // namespace

// ---- Track base ------------------------------------------------------------------------------

CAnimationTrack::CAnimationTrack(CAnimation* animation, unsigned short handle)
    : m_handle(handle), m_animation(animation)
{ }

CAnimationTrack::~CAnimationTrack()
{
    if (m_animation)
        m_animation->KeyFrameListChanged();
}

unsigned CAnimationTrack::GetNumKeyFrames() const
{
    return unsigned(m_keyFrames.size());
}

// Returns the earliest match, not the nearest: with key frames at 1.0 and 1.2, time 1.15 and
// tolerance 0.2 find the one at 1.0. The comparison is strict, so a tolerance of zero finds
// nothing.
CKeyFrame* CAnimationTrack::GetKeyFrame(float time, float tolerance) const
{
    for (const CRefPtr<CKeyFrame>& keyFrame : m_keyFrames)
        if (std::fabs(keyFrame->GetTime() - time) < tolerance)
            return keyFrame.get();
    return nullptr;
}

// The index is not checked; it must be below GetNumKeyFrames().
CKeyFrame* CAnimationTrack::GetKeyFrame(unsigned index) const
{
    return m_keyFrames[index].get();
}

CKeyFrame* CAnimationTrack::CreateKeyFrame(float time)
{
    CKeyFrame* keyFrame = CreateKeyFrameImpl(time);
    // Keeps the list sorted; a key frame at a time already present goes after the existing ones.
    const auto later = std::upper_bound(m_keyFrames.begin(), m_keyFrames.end(), time,
                                        [](float t, const CRefPtr<CKeyFrame>& k) { return t < k->GetTime(); });
    m_keyFrames.insert(later, keyFrame);
    KeyFramesChanged();
    return keyFrame;
}

void CAnimationTrack::RemoveKeyFrame(unsigned index)
{
    if (index >= m_keyFrames.size())
        return;
    m_keyFrames.erase(m_keyFrames.begin() + std::ptrdiff_t(index));
    KeyFramesChanged();
}

void CAnimationTrack::RemoveAllKeyFrames()
{
    m_keyFrames.clear();
    KeyFramesChanged();
}

void CAnimationTrack::KeyFramesChanged()
{
    KeyFrameDataChanged();
    if (m_animation)
        m_animation->KeyFrameListChanged();
}

void CAnimationTrack::KeyFrameDataChanged() const
{ }

void CAnimationTrack::ApplyBaseKeyFrame(const CKeyFrame*)
{ }

float CAnimationTrack::AnimationLength() const
{
    return m_animation ? m_animation->GetLength() : 0.0f;
}

float CAnimationTrack::GetKeyFramesAtTime(const CTimeIndex& time, CKeyFrame*& first, CKeyFrame*& second,
                                          unsigned short* firstIndex, bool loop) const
{
    std::uint32_t index = 0;
    const float fraction = FindKeyFramesAtTime(time, first, second, index, loop);
    if (firstIndex)
        *firstIndex = static_cast<unsigned short>(index);
    return fraction;
}

// Returns how far the time lies from first towards second; firstIndex is the position of first.
// Without key frames both pointers stay null, and callers must test for that.
float CAnimationTrack::FindKeyFramesAtTime(const CTimeIndex& time, CKeyFrame*& first, CKeyFrame*& second,
                                           std::uint32_t& firstIndex, bool loop) const
{
    first = second = nullptr;
    firstIndex = 0;
    if (m_keyFrames.empty())
        return 0.0f;

    float t = time.GetTimePos();
    const float length = AnimationLength();
    std::size_t index = 0;
    // The map turns a merged position into the index of this track's first key frame not before
    // the time. An index beyond the map, as on a track not yet mapped, takes the search instead.
    if (time.HasKeyIndex() && time.GetKeyIndex() < m_keyFrameIndexMap.size()) {
        index = m_keyFrameIndexMap[time.GetKeyIndex()];
    } else {
        if (length <= FLT_EPSILON) {
            std::wostringstream message;
            message.imbue(std::locale::classic());
            message << L"animation length less than 0: " << std::fixed << std::setprecision(6) << length;
            CSingleton<CLogManager>::GetInstance().Log(message.str(), LL_FAILED_OPERATION);
        } else if (t > length) {
            t = loop ? std::fmod(t, length) : length;
        }
        index = std::size_t(std::lower_bound(m_keyFrames.begin(), m_keyFrames.end(), t, Earlier) - m_keyFrames.begin());
    }

    float secondTime;
    // The time lies after the last key frame. When looping, the next one is the first, counted one
    // length later: with key frames at 0 and 3, length 4 and time 3.5, the fraction is 0.5.
    // Without looping both are the last one and the pose holds.
    if (index >= m_keyFrames.size()) {
        if (loop) {
            second = m_keyFrames.front().get();
            secondTime = length + second->GetTime();
        } else {
            second = m_keyFrames.back().get();
            secondTime = second->GetTime();
        }
        index = m_keyFrames.size() - 1;
    } else {
        second = m_keyFrames[index].get();
        secondTime = second->GetTime();
        // Here second lies after the time, so first is the one before it. On an exact hit, or
        // before the first key frame, both stay the same and the fraction is 0.
        if (index != 0 && secondTime > t)
            --index;
    }
    first = m_keyFrames[index].get();
    firstIndex = std::uint32_t(index);

    const float firstTime = first->GetTime();
    // Key frames no more than 0.001 apart count as one moment, which also avoids dividing by zero.
    if (std::fabs(secondTime - firstTime) <= 0.001f)
        return 0.0f;
    return (t - firstTime) / (secondTime - firstTime);
}

void CAnimationTrack::CollectKeyFrameTimes(std::vector<float>& times) const
{
    for (const CRefPtr<CKeyFrame>& keyFrame : m_keyFrames) {
        const float t = keyFrame->GetTime();
        // Equal times from several tracks are entered once; the comparison is exact, as the index
        // map later compares the same floats.
        const auto at = std::lower_bound(times.begin(), times.end(), t);
        if (at == times.end() || *at != t)
            times.insert(at, t);
    }
}

void CAnimationTrack::BuildKeyFrameIndexMap(const std::vector<float>& times)
{
    // Entry i counts this track's key frames before merged time i, which is the index of the first
    // one not before it. Merged times 0, 1, 2 and key frames at 0 and 2 give 0, 1, 1, 2; the extra
    // last entry serves times after the end. Both lists are sorted, so one pass is enough.
    m_keyFrameIndexMap.assign(times.size() + 1, 0);
    std::uint32_t counted = 0;
    for (std::size_t i = 1; i <= times.size(); ++i) {
        while (counted < m_keyFrames.size() && m_keyFrames[counted]->GetTime() <= times[i - 1])
            ++counted;
        m_keyFrameIndexMap[i] = counted;
    }
}

// ---- Node tracks -----------------------------------------------------------------------------

CNodeAnimationTrack::CNodeAnimationTrack(CAnimation* animation, unsigned short handle)
    : CAnimationTrack(animation, handle)
{ }

CNodeAnimationTrack::CNodeAnimationTrack(CAnimation* animation, unsigned short handle, CAnimable* animable)
    : CAnimationTrack(animation, handle), m_animable(animable)
{ }

CNodeAnimationTrack::~CNodeAnimationTrack() = default;

CKeyFrame* CNodeAnimationTrack::CreateKeyFrameImpl(float time)
{
    return new CTransformKeyFrame(time);
}

CTransformKeyFrame* CNodeAnimationTrack::CreateNodeKeyFrame(float time)
{
    return static_cast<CTransformKeyFrame*>(CreateKeyFrame(time));
}

CTransformKeyFrame* CNodeAnimationTrack::GetNodeKeyFrame(unsigned index) const
{
    return static_cast<CTransformKeyFrame*>(GetKeyFrame(index));
}

void CNodeAnimationTrack::SetBasePt(const CVec3<float>& point, EnNodeAnimBasePtType type)
{
    // Bit i selects base point i, so type value 3 (0b011) sets points 0 and 1; a value past the
    // table is ignored.
    static constexpr unsigned c_points[] = {0b001, 0b010, 0b100, 0b011, 0b101, 0b110, 0b111};
    if (unsigned(type) >= std::size(c_points))
        return;
    for (int i = 0; i < 3; ++i)
        if (c_points[type] & (1u << i))
            m_basePoints[std::size_t(i)] = point;
}

void CNodeAnimationTrack::SetDirections(const CVec3<float>& start, const CVec3<float>& end)
{
    m_startDirection = start;
    m_endDirection = end;
}

void CNodeAnimationTrack::GetDirections(CVec3<float>& start, CVec3<float>& end) const
{
    start = m_startDirection;
    end = m_endDirection;
}

void CNodeAnimationTrack::KeyFrameDataChanged() const
{
    // The varies flags are reset because building only ever raises them; a channel that became
    // constant would otherwise stay marked as varying.
    m_pathsDirty = true;
    m_positionVaries = false;
    m_scaleVaries = false;
}

void CNodeAnimationTrack::BuildInterpolationSplines(bool loop) const
{
    const std::size_t n = m_keyFrames.size();
    std::vector<CVec3<double>> positions, scales;
    positions.reserve(n + 1);
    scales.reserve(n + 1);
    for (const CRefPtr<CKeyFrame>& keyFrame : m_keyFrames) {
        const auto& frame = static_cast<const CTransformKeyFrame&>(*keyFrame);
        const auto& firstFrame = static_cast<const CTransformKeyFrame&>(*m_keyFrames.front());
        // A channel that stays constant gets no curve; GetInterpolatedKeyFrame then takes the
        // value straight from the key frame.
        m_positionVaries = m_positionVaries || frame.GetTranslate() != firstFrame.GetTranslate();
        m_scaleVaries = m_scaleVaries || frame.GetScale() != firstFrame.GetScale();
        positions.push_back(Widen(frame.GetTranslate()));
        scales.push_back(Widen(frame.GetScale()));
    }
    // A looping playback runs on from the last key frame to the first one, counted one length
    // later: that segment is part of the path, which then closes with one tangent at both
    // ends (the chord around the first point, unless a direction is given).
    const auto closing = [loop](std::vector<CVec3<double>>& points, CVec3<double>& start, CVec3<double>& end) {
        if (!loop || points.size() < 2 || points.back() == points.front())
            return;
        points.push_back(points.front());
        // After the append, size - 2 is the former last point: for 0, 2, 3 the closed list is 0,
        // 2, 3, 0 and the tangent 2 - 3 = -1.
        const CVec3<double> tangent = points[1] - points[points.size() - 2];
        if (start == CVec3<double>())
            start = tangent;
        if (end == CVec3<double>())
            end = tangent;
    };
    if (n != 0 && m_positionVaries) {
        CVec3<double> start = Widen(m_startDirection), end = Widen(m_endDirection);
        closing(positions, start, end);
        m_positionPath = new CNurbsCurve3d(positions.data(), positions.size(), start, end);
    }
    if (n != 0 && m_scaleVaries) {
        CVec3<double> start, end;
        closing(scales, start, end);
        // The start tangent stays zero when nothing was closed, and also for two looping scales,
        // where the chord runs from a point to itself.
        m_scalePath = start == CVec3<double>() ? new CNurbsCurve3d(scales.data(), scales.size())
                                               : new CNurbsCurve3d(scales.data(), scales.size(), start, end);
    }
    m_pathsDirty = false;
    m_pathsLoop = loop;
}

void CNodeAnimationTrack::GetInterpolatedKeyFrame(const CTimeIndex& time, CKeyFrame* result, bool loop) const
{
    CKeyFrame* firstFrame = nullptr;
    CKeyFrame* secondFrame = nullptr;
    std::uint32_t position = 0;
    const float f = FindKeyFramesAtTime(time, firstFrame, secondFrame, position, loop);
    // Without key frames the result is left untouched.
    if (!firstFrame)
        return;
    const auto* a = static_cast<const CTransformKeyFrame*>(firstFrame);
    const auto* b = static_cast<const CTransformKeyFrame*>(secondFrame);
    auto* r = static_cast<CTransformKeyFrame*>(result);
    // The straight chord is the default tangent; a position curve replaces it with its derivative.
    r->SetTangent(b->GetTranslate() - a->GetTranslate());
    // At a key frame its values are copied exactly, with no interpolation and no need of curves.
    if (std::fabs(f) <= FLT_EPSILON) {
        r->SetRotation(a->GetRotation())->SetTranslate(a->GetTranslate())->SetScale(a->GetScale());
        return;
    }
    const CAnimation* animation = GetAnimation();
    const std::uint32_t mode = animation ? animation->GetInterpolationMode() : CAnimation::IM_LINEAR;
    if (mode != CAnimation::IM_LINEAR && mode != CAnimation::IM_SPLINE)
        return;
    const std::uint32_t rotationMode = animation ? animation->GetRotationInterpolationMode() : CAnimation::RIM_LINEAR;
    r->SetRotation(InterpolateRotation(rotationMode, f, a->GetRotation(), b->GetRotation(), m_useShortestRotationPath));
    if (mode == CAnimation::IM_LINEAR) {
        r->SetTranslate(a->GetTranslate() + (b->GetTranslate() - a->GetTranslate()) * f);
        r->SetScale(a->GetScale() + (b->GetScale() - a->GetScale()) * f);
        return;
    }
    // The looping curve has an extra segment back to the first key frame, so each switch of loop
    // needs a rebuild.
    if (m_pathsDirty || m_pathsLoop != loop)
        BuildInterpolationSplines(loop);
    if (m_positionVaries) {
        const double u = PathParameter(*m_positionPath, position, f);
        r->SetTranslate(Narrow(m_positionPath->GetPoint(u)));
        r->SetTangent(Narrow(m_positionPath->GetFirstDer(u)));
    } else {
        r->SetTranslate(a->GetTranslate());
    }
    r->SetScale(m_scaleVaries ? Narrow(m_scalePath->GetPoint(PathParameter(*m_scalePath, position, f)))
                              : a->GetScale());
}

void CNodeAnimationTrack::Animate(CAnimable* animable, const CTimeIndex& time, float weight, float scale, bool loop)
{
    if (m_keyFrames.empty() || weight == 0.0f || !animable)
        return;
    // The animable is held for the step: a callback may let the track drop it.
    const CRefPtr<CAnimable> target(animable);
    const CRefPtr<CAnimableCallback> callback = target->GetCallback();
    // Only a callback is handed the interpolated key frame and may keep it: without one the
    // track's own scratch key frame serves, which spares every frame an allocation per track.
    const CRefPtr<CTransformKeyFrame> handed = callback ? new CTransformKeyFrame(time.GetTimePos()) : nullptr;
    CTransformKeyFrame& frame = handed ? *handed : m_scratchKeyFrame;
    frame.SetTime(time.GetTimePos());
    GetInterpolatedKeyFrame(time, &frame, loop);

    // At full weight the interpolation from the identity ends at the key frame's rotation
    // (or its negation, the same turn).
    const CAnimation* animation = GetAnimation();
    // A weight of 0.5 turns a 90 degree rotation into 45 degrees.
    const CQuaternion<float> rotation = weight == 1.0f
        ? frame.GetRotation()
        : InterpolateRotation(animation ? animation->GetRotationInterpolationMode() : CAnimation::RIM_LINEAR, weight,
                              CQuaternion<float>(), frame.GetRotation(), m_useShortestRotationPath);
    CMatrix3<float> turn;
    rotation.ToRotationMatrix(turn);

    const CVec3<float> one(1.0f, 1.0f, 1.0f);
    CVec3<float> s = frame.GetScale();
    // Weights the distance from 1, not the scale itself: a frame scale of 3 at weight 0.5 gives 1
    // + 2 * 0.5 = 2. The weight counts here only while the scale factor is 1.
    if (s != one) {
        if (std::fabs(scale - 1.0f) > FLT_EPSILON)
            s = one + (s - one) * scale;
        else if (std::fabs(weight - 1.0f) > FLT_EPSILON)
            s = one + (s - one) * weight;
    }

    // Points are row vectors: scaled about base point 2, turned about the line through base
    // point 1, then moved by the weighted translation less base point 0, in one matrix whose
    // rows are the turn's rows scaled.
    const CVec3<float>& pivot = m_basePoints[1];
    // The first term keeps base point 2 fixed under scaling: with no turn, scale 2 and that point
    // at x = 1, it gives -1, and 2 * 1 - 1 = 1 again. The two pivot terms cancel when there is no
    // turn.
    const CVec3<float> moved = turn.Transform((one - s) * m_basePoints[2]) + pivot - turn.Transform(pivot) +
        frame.GetTranslate() * weight * scale - m_basePoints[0];
    const CMatrix4<float> transform(s.x * turn[0], s.x * turn[1], s.x * turn[2], 0.0f, s.y * turn[3], s.y * turn[4],
                                    s.y * turn[5], 0.0f, s.z * turn[6], s.z * turn[7], s.z * turn[8], 0.0f, moved.x,
                                    moved.y, moved.z, 1.0f);
    // Set before the callback, which thus runs with the new transform in place and can still
    // replace it; NotifyChanged comes after both.
    target->SetTransform(transform);
    if (callback)
        (*callback)(target.get(), &frame);
    target->NotifyChanged();
}

void CNodeAnimationTrack::Animate(const CTimeIndex& time, float weight, float scale, bool loop)
{
    Animate(m_animable.get(), time, weight, scale, loop);
}

} // namespace kbe
