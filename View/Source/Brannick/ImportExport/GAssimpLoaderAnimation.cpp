/*
 * Turns those channels of a scene's animations that carry one given node's name into keyed tracks
 * on the engine node handed in with it. A matching channel finds or makes an engine animation and
 * its looping animator, then opens a node track under a fresh number. Position, rotation and scale
 * keys are poured into that track one kind after the other and meet in shared key frames. The
 * track numbers come from a counter in CImportExportState that outlives the call, so later nodes
 * go on counting where earlier ones stopped.
 */
#include <Brannick/GAssimpLoader.h>

#include "ImportExport/GAssimpTypes.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GAnimationManager.h>
#include <Brannick/GAnimationTrack.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GKeyFrame.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <assimp/anim.h>
#include <assimp/scene.h>

#include <cmath>

namespace kbe {

namespace {

/// Keys of the three kinds this close in time share one key frame.
constexpr float c_keyTolerance = 0.001f;

void Log(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_REPORT);
}

/// Puts each key's value into the track's key frame at the key's time (made when there is
/// none), the time in seconds; answers how many keys had a time that is no number.
template <class TKey, class TApply>
unsigned int AddKeys(CNodeAnimationTrack& track, const TKey* keys, unsigned int count, double ticksPerSecond,
                     const TApply& apply)
{
    unsigned int skipped = 0;
    for (unsigned int i = 0; i < count; ++i) {
        // Divided in double and narrowed afterwards: tick 36 at 24 ticks per second gives 1.5
        // seconds.
        const float time = float(keys[i].mTime / ticksPerSecond);
        // An infinite or NaN time has no place in the order of key frames, so its key is counted
        // and left out.
        if (!std::isfinite(time)) {
            ++skipped;
            continue;
        }
        // Every key frame of a node track is a transform key frame.
        auto* keyFrame = static_cast<CTransformKeyFrame*>(track.GetKeyFrame(time, c_keyTolerance));
        // A frame that is found keeps its other parts: a rotation key at 1.0004 joins the position
        // key at 1.0. A second key of the same kind that lands in the frame replaces the first
        // one's value.
        apply(keyFrame ? *keyFrame : *track.CreateNodeKeyFrame(time), keys[i].mValue);
    }
    return skipped;
}

} // namespace

void CAssimpLoader::ImportAnimations(const aiScene& scene, const aiNode& node, CSceneNode& sceneNode) const
{
    // Dereferenced without a test, so the loader needs its animation manager before this is
    // called.
    CAnimationManager& manager = *m_animationManager;
    for (unsigned int a = 0; a < scene.mNumAnimations; ++a) {
        const aiAnimation& animation = *scene.mAnimations[a];
        // Also false for a duration that is no number.
        if (!(animation.mDuration >= 0) || animation.mNumChannels == 0)
            continue;
        // Times count ticks; files that give no rate count seconds.
        const double ticksPerSecond = animation.mTicksPerSecond > 0 ? animation.mTicksPerSecond : 1;
        for (unsigned int c = 0; c < animation.mNumChannels; ++c) {
            const aiNodeAnim& channel = *animation.mChannels[c];
            // The search goes on after a match: a second channel for the same node gets a track of
            // its own in the same animation.
            if (!(channel.mNodeName == node.mName))
                continue;
            // The two names are joined without a separator, "Walk" and "Arm" giving "WalkArm", so
            // each node gets its own engine animation within a clip. An animation that already has
            // this name takes the new track and keeps its duration.
            const std::wstring name = GStdStringTrans::StringToWString(std::string(assimp::View(animation.mName)) +
                                                                       std::string(assimp::View(node.mName)));
            CAnimation* target = manager.GetAnimation(name);
            if (!target)
                target = manager.CreateAnimation(name, float(animation.mDuration / ticksPerSecond));
            if (!target)
                continue;
            // An animator already registered under the name is left as it is, its scene node and
            // loop setting included.
            if (!manager.HasAnimator(name)) {
                if (CAnimator* animator = manager.CreateAnimator(name, nullptr)) {
                    animator->SetSceneNode(&sceneNode);
                    animator->SetLoop(true);
                    animator->SetEnabled(true);
                } else {
                    Log(L"Animation #" + name + L"# is kept without an animator");
                }
            }
            // The number is used up even when no track comes of it. It has 16 bits, so numbers
            // repeat after 65536 tracks and may then meet one that is taken.
            const std::uint16_t handle = CImportExportState::GetInstance().nodeTrackHandle++;
            CNodeAnimationTrack* track = target->CreateNodeTrack(handle, &sceneNode);
            if (!track) {
                Log(L"Animation #" + name + L"# has a node track " + std::to_wstring(handle) +
                    L" already: the keys of its node are not read");
                continue;
            }
            unsigned int skipped = AddKeys(*track, channel.mPositionKeys, channel.mNumPositionKeys, ticksPerSecond,
                                           [](CTransformKeyFrame& keyFrame, const aiVector3D& value) {
                                               keyFrame.SetTranslate(assimp::ToEngineVector(value));
                                           });
            skipped += AddKeys(*track, channel.mRotationKeys, channel.mNumRotationKeys, ticksPerSecond,
                               [](CTransformKeyFrame& keyFrame, const aiQuaternion& value) {
                                   // The engine's quaternion is given its real part w first, then
                                   // x, y and z.
                                   keyFrame.SetRotation(CQuaternion<float>(value.w, value.x, value.y, value.z));
                               });
            skipped += AddKeys(*track, channel.mScalingKeys, channel.mNumScalingKeys, ticksPerSecond,
                               [](CTransformKeyFrame& keyFrame, const aiVector3D& value) {
                                   keyFrame.SetScale(assimp::ToEngineVector(value));
                               });
            // One message per channel, with the three kinds added up: two bad position keys and
            // one bad scale key are reported as 3.
            if (skipped > 0)
                Log(L"Animation #" + name + L"# drops " + std::to_wstring(skipped) +
                    L" keys whose times are no numbers");
        }
    }
}

} // namespace kbe
