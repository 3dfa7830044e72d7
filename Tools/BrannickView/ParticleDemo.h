#pragma once

#include <Quillon/CBox3.h>

namespace kbe {
class CRenderPassChain;
class CScene;
} // namespace kbe

namespace kbe::view {

/// The particles "--particles" asks for: one GPU emitter of 4096 soft sprites from the
/// resource folder's sample sprite, born over the middle of the scene, rising and drifting,
/// fading from yellow to transparent red. Its simulation is moved to the front of the first
/// pass group, so that the main scene pass there draws each frame's state.
class CParticleDemo
{
public:
    CParticleDemo(CRenderPassChain& chain, CScene& scene, const CBox3<float>& bounds);
    /// The particle registry forgets the emitter; the scene's node lets it go with the scene.
    ~CParticleDemo();
    CParticleDemo(const CParticleDemo&) = delete;
    CParticleDemo& operator=(const CParticleDemo&) = delete;

    /// Before each frame: the particles step by 1/30 s.
    void Step();
};

} // namespace kbe::view
