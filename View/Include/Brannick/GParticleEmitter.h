#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CImage;
class CRenderPassChain;
class CTexture;
class CTextureTarget;

/// What a host fills to make a particle emitter (CParticleManager::CreateParticleEmitter).
/// The emitter keeps its own copy, so later changes of the host's record do nothing. Times are
/// milliseconds, except the step of the simulation's uniforms. The fields without a default in
/// the emitter's contract start at zero (false).
struct BRANNICK_API ParticleEmitterProperty
{
    /// The sprite's image file; empty gives a sprite texture without an image.
    std::wstring texturePath;
    /// The range of particle lives.
    std::int32_t lifeMin = 1000;
    std::int32_t lifeMax = 2000;
    /// The pool: width × height particles, one texel each of every particle texture; each from
    /// 1 to the largest texture size the device takes.
    std::int32_t width = 0;
    std::int32_t height = 0;
    /// Births in the box pos ± posRange, with the speed speed ± speedRange and the acceleration
    /// accelerate ± accelerateRange, in the space of the node that draws the emitter (per
    /// second and per second squared).
    CVec3<float> pos;
    CVec3<float> posRange;
    CVec3<float> speed;
    CVec3<float> speedRange;
    CVec3<float> accelerate;
    CVec3<float> accelerateRange;
    /// Sprites turn towards the camera's position; otherwise they lie parallel to the view.
    bool atCameraPos = false;
    /// 1: the sprite faces the camera; 2: it stands upright (its height along the node's z)
    /// and turns about z only; another value counts as 1.
    std::int32_t billboardType = 1;
    /// Births per second; 0 stops emission.
    std::uint32_t emitRate = 10;
    /// Width and height of a sprite at birth and at death, each drawn between its minimum and
    /// maximum.
    CVec2<float> sizeStartMin;
    CVec2<float> sizeStartMax;
    CVec2<float> sizeEndMin;
    CVec2<float> sizeEndMax;
    /// The range of the sprites' turning speed, radians per second.
    float spinAngleMin = 0.0f;
    float spinAngleMax = 0.0f;
    /// The sprite image as a sheet of spriteRows × spriteColumes frames (row 0 at the top),
    /// frameCount of them (all of the sheet when 0), each shown frameDuration milliseconds
    /// from a random first frame below frameRandomOffset; spriteAnimate off shows that first
    /// frame only, spriteAnimateLoop off holds the last frame.
    bool spriteAnimate = false;
    bool spriteAnimateLoop = false;
    std::int32_t frameCount = 0;
    std::int32_t frameRandomOffset = 0;
    std::int32_t frameDuration = 0;
    std::int32_t spriteRows = 0;
    std::int32_t spriteColumes = 0;
    /// Colours (red, green, blue, alpha from 0 to 1) at birth and at death.
    CVec4<float> colorStartMin;
    CVec4<float> colorStartMax;
    CVec4<float> colorEndMin;
    CVec4<float> colorEndMax;
    EnSceneBlendType blendType = SBT_TRANSPARENT_COLOUR;
    /// Which parts of the simulation and drawing programs are built (their defines).
    bool useAcceleration = true;
    bool useSpriteAnimation = true;
    bool useSizeAnim = true;
    /// Also the sixth simulation output: the colour at death is drawn.
    bool useColorAnim = true;
    bool useSelfRotate = true;
    /// The steps write their length into the state texture, which the simulation moves by.
    bool useTime = true;
};

/// A renderable that draws a fixed pool of particles whose state lives in floating-point GPU
/// textures. The CPU side decides births and deaths; the kinds advance and draw the particles.
/// Reference counted: the visual node that draws it holds it, and it leaves the particle
/// manager when it goes. Frame thread only.
class BRANNICK_API CParticleEmitter : public CPrimitiveRenderable
{
public:
    /// What a particle is doing, as the state texture's red channel tells the GPU.
    enum EnParticlePhase : std::uint32_t
    {
        PP_FREE = 0,
        PP_ALIVE = 1,
        /// Born, and held for two steps before it counts as alive.
        PP_NEWBORN = 2
    };

    /// The CPU record of one particle.
    struct ParticleRecord
    {
        float remainingLife = 0.0f;
        float totalLife = 0.0f;
        EnParticlePhase phase = PP_FREE;
        /// The steps a newborn particle still waits.
        std::uint32_t countdown = 0;
    };

    /// The emitter's id names every object it makes on the chain and in the resource
    /// managers; the chain holds them and must outlive the emitter.
    CParticleEmitter(const std::wstring& id, CRenderPassChain* chain);

    /// Nothing: the kinds count their bytes.
    std::uint64_t GetManageredMemBytes() const override;
    /// One frame of the elapsed milliseconds; the base does nothing.
    virtual void Update(float elapsedMs);

    const std::wstring& GetID() const { return m_id; }
    CRenderPassChain* GetChain() const { return m_chain; }
    const ParticleEmitterProperty& GetProperty() const { return m_property; }
    std::int32_t GetParticleCount() const { return m_particleCount; }
    /// Particles newborn or alive.
    std::uint32_t GetLiveCount() const { return m_liveCount; }
    /// Milliseconds between two births, and those gathered towards the next one.
    float GetEmissionInterval() const { return m_emissionInterval; }
    float GetEmissionRemainder() const { return m_emissionRemainder; }
    const std::vector<ParticleRecord>& GetParticles() const { return m_particles; }

protected:
    /// Leaves the particle manager when it holds this emitter.
    ~CParticleEmitter() override;

    /// Copies the property and sizes the pool, all particles free.
    void SetUpParticles(const ParticleEmitterProperty& property);

    bool m_useTime = true;
    std::int32_t m_lifeMin = 0;
    std::int32_t m_lifeMax = 0;
    std::uint32_t m_emitRate = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_particleCount = 0;
    float m_emissionInterval = 0.0f;
    float m_emissionRemainder = 0.0f;
    std::wstring m_id;
    CRenderPassChain* m_chain;
    std::vector<ParticleRecord> m_particles;
    std::uint32_t m_liveCount = 0;
    ParticleEmitterProperty m_property;
};

/// The particle emitter the engine makes: the particles' speed, position, acceleration, size
/// and colours at birth and death live in six float texture targets of the chain, which a
/// compute pass in RPG_FIRST advances every new frame from them and from the CPU's state
/// texture, and copy passes in RPG_THIRD write back after the scene passes between have
/// drawn the sprites. Every object it makes is named by its id followed by a fixed suffix, so
/// that emitters share one chain; it destroys them when it goes.
class BRANNICK_API CGpuParticleEmitter : public CParticleEmitter
{
public:
    /// The six simulation targets in the order kept.
    enum EnTarget : std::uint32_t
    {
        T_SPEED = 0,
        T_POSITION = 1,
        T_ACCELERATION = 2,
        T_SIZE = 3,
        T_COLOR_START = 4,
        T_COLOR_END = 5,
        T_COUNT = 6
    };

    /// Throws CErrorException, having made nothing, for a width or height outside 1 to the
    /// largest texture size, or when the chain holds a name the emitter needs (another emitter
    /// of the id). Missing shader files leave the programs incomplete.
    CGpuParticleEmitter(const ParticleEmitterProperty& property, const std::wstring& id, CRenderPassChain* chain);

    /// The primitive renderable's bytes and the emitter's own fields.
    std::uint64_t GetManageredMemBytes() const override;
    /// From the tenth call on, steps the particles whenever 8 milliseconds have gathered:
    /// births and deaths, then the state texture uploaded again.
    void Update(float elapsedMs) override;
    /// The box where particles can be drawn, in the node's space: births, the farthest their
    /// speeds and accelerations carry them within the longest life, and the largest sprite.
    CBox3<float> ComputeBoundingBoxImpl() override;

    CTextureTarget* GetTarget(EnTarget target) const { return m_targets[target]; }
    CTexture* GetStateTexture() const { return m_stateTexture.get(); }
    const std::vector<float>& GetStateBuffer() const { return m_stateBuffer; }

protected:
    /// Destroys its passes, then its targets, unloads and removes its programs and lets the
    /// resource managers drop what nothing uses any more.
    ~CGpuParticleEmitter() override;

private:
    /// The vertices of the pool's quads: texel lookup coordinates and corner number.
    void BuildGeometry();
    /// The CPU's state of the particles for the GPU, all zero at first.
    void CreateStateTexture();
    void createDefaultRenderTarget();
    /// The compute pass, the drawing state and the copy passes, in that order.
    void createPasses();
    void CreateComputePass();
    void CreateDrawingState();
    void CreateCopyPasses();
    /// Births and deaths of one step of that many milliseconds.
    void Step(float stepMs);
    /// The state buffer into the state texture.
    void UploadState();
    /// Everything the emitter made on the chain and in the managers.
    void DestroyGpuObjects();

    std::array<CTextureTarget*, T_COUNT> m_targets{};
    CRefPtr<CTexture> m_stateTexture;
    CRefPtr<CImage> m_stateImage;
    std::vector<float> m_stateBuffer;
    std::int32_t m_callCount = 0;
    float m_stepAccumulator = 0.0f;
    CBox3<float> m_bounds;
};

} // namespace kbe
