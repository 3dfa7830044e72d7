#include <Brannick/GAnimationTrack.h>

#include <Brannick/GAnimation.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <Quillon/CMatrix4.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kbe {

CAnimationTrack::CAnimationTrack(CAnimation* animation, unsigned short handle)
    : m_handle(handle), m_animation(animation)
{ }

CAnimationTrack::~CAnimationTrack() = default;

unsigned CAnimationTrack::GetNumKeyFrames() const
{
    return unsigned(m_keyFrames.size());
}

CKeyFrame* CAnimationTrack::GetKeyFrame(unsigned index) const
{
    return m_keyFrames[index].get();
}

CKeyFrame* CAnimationTrack::CreateKeyFrame(float time)
{
    CKeyFrame* keyFrame = CreateKeyFrameImpl(time);
    const auto later = std::upper_bound(m_keyFrames.begin(), m_keyFrames.end(), time,
                                        [](float t, const CRefPtr<CKeyFrame>& k) { return t < k->GetTime(); });
    m_keyFrames.insert(later, keyFrame);
    return keyFrame;
}

float CAnimationTrack::GetKeyFramesAtTime(const CTimeIndex& time, CKeyFrame*& first, CKeyFrame*& second,
                                          unsigned short* firstIndex, bool loop) const
{
    float t = time.GetTimePos();
    const float length = m_animation->GetLength();
    if (length <= FLT_EPSILON) {
        std::wostringstream message;
        message.imbue(std::locale::classic());
        message << L"animation length less than 0: " << std::fixed << std::setprecision(6) << length;
        CSingleton<CLogManager>::GetInstance().Log(message.str(), 0);
    } else if (t > length) {
        t = loop ? std::fmod(t, length) : length;
    }

    std::size_t index =
        std::size_t(std::lower_bound(m_keyFrames.begin(), m_keyFrames.end(), t,
                                     [](const CRefPtr<CKeyFrame>& k, float v) { return k->GetTime() < v; }) -
                    m_keyFrames.begin());
    float secondTime;
    if (index == m_keyFrames.size()) {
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
        if (index != 0 && m_keyFrames[index]->GetTime() > t)
            --index;
    }
    first = m_keyFrames[index].get();
    if (firstIndex)
        *firstIndex = static_cast<unsigned short>(index);

    const float firstTime = first->GetTime();
    if (std::fabs(secondTime - firstTime) <= 0.001f)
        return 0.0f;
    return (t - firstTime) / (secondTime - firstTime);
}

CNodeAnimationTrack::CNodeAnimationTrack(CAnimation* animation, unsigned short handle)
    : CAnimationTrack(animation, handle)
{ }

CNodeAnimationTrack::CNodeAnimationTrack(CAnimation* animation, unsigned short handle, CAnimable* animable)
    : CAnimationTrack(animation, handle), m_animable(animable)
{ }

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
    static constexpr unsigned c_points[] = {0b001, 0b010, 0b100, 0b011, 0b101, 0b110, 0b111};
    if (unsigned(type) >= std::size(c_points))
        return;
    for (int i = 0; i < 3; ++i)
        if (c_points[type] & (1u << i))
            m_basePoints[std::size_t(i)] = point;
}

void CNodeAnimationTrack::GetInterpolatedKeyFrame(const CTimeIndex& time, CKeyFrame* result, bool loop) const
{
    CKeyFrame* firstFrame = nullptr;
    CKeyFrame* secondFrame = nullptr;
    const float f = GetKeyFramesAtTime(time, firstFrame, secondFrame, nullptr, loop);
    const auto* a = static_cast<const CTransformKeyFrame*>(firstFrame);
    const auto* b = static_cast<const CTransformKeyFrame*>(secondFrame);
    auto* r = static_cast<CTransformKeyFrame*>(result);
    r->SetTangent(b->GetTranslate() - a->GetTranslate());
    if (std::fabs(f) <= FLT_EPSILON) {
        r->SetRotation(a->GetRotation())->SetTranslate(a->GetTranslate())->SetScale(a->GetScale());
        return;
    }
    r->SetRotation(CQuaternion<float>::nlerp(f, a->GetRotation(), b->GetRotation(), m_useShortestRotationPath));
    r->SetTranslate(a->GetTranslate() + (b->GetTranslate() - a->GetTranslate()) * f);
    r->SetScale(a->GetScale() + (b->GetScale() - a->GetScale()) * f);
}

void CNodeAnimationTrack::Animate(CAnimable* animable, const CTimeIndex& time, float weight, float scale, bool loop)
{
    if (m_keyFrames.empty() || weight == 0.0f || !animable)
        return;
    const CRefPtr<CTransformKeyFrame> frame = new CTransformKeyFrame(time.GetTimePos());
    GetInterpolatedKeyFrame(time, frame.get(), loop);

    const CMatrix4<float> translation =
        CMatrix4<float>::MakeTranslation(frame->GetTranslate() * weight * scale - m_basePoints[0]);

    const CQuaternion<float> rotation =
        CQuaternion<float>::nlerp(weight, CQuaternion<float>(), frame->GetRotation(), m_useShortestRotationPath);
    float angle = 0.0f;
    CVec3<float> axis;
    rotation.ToAngleAxis(angle, axis);
    const CMatrix4<float> turn = CMatrix4<float>::MakeRotationAboutAxis(angle, m_basePoints[1], axis);

    CVec3<float> s = frame->GetScale();
    if (s != CVec3<float>(1.0f, 1.0f, 1.0f)) {
        if (std::fabs(scale - 1.0f) > FLT_EPSILON)
            s = CVec3<float>(1.0f, 1.0f, 1.0f) + (s - CVec3<float>(1.0f, 1.0f, 1.0f)) * scale;
        else if (std::fabs(weight - 1.0f) > FLT_EPSILON)
            s = CVec3<float>(1.0f, 1.0f, 1.0f) + (s - CVec3<float>(1.0f, 1.0f, 1.0f)) * weight;
    }
    CMatrix4<float> scaling = CMatrix4<float>::MakeScale(s);
    scaling.SetTranslation((CVec3<float>(1.0f, 1.0f, 1.0f) - s) * m_basePoints[2]);

    // Points are row vectors: scale first, then turn, then translate.
    const CMatrix4<float> transform = scaling * turn * translation;
    // The animable is held for the step: a callback may let the track drop it.
    const CRefPtr<CAnimable> target(animable);
    target->SetTransform(transform);
    if (CAnimableCallback* callback = target->GetCallback())
        (*callback)(target.get(), frame.get());
    target->NotifyChanged();
}

void CNodeAnimationTrack::Animate(const CTimeIndex& time, float weight, float scale, bool loop)
{
    Animate(m_animable.get(), time, weight, scale, loop);
}

} // namespace kbe
