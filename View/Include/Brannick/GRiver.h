#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

namespace kbe {

class CStateSet;
class CTexture;

/// Flowing water for the host's surfaces: a few textures and wave settings turned into a
/// shared state set that draws with the program "TiledRiver" (its stages ship under the
/// resource folder as Shaders/TiledRiver_vs.glsl and Shaders/TiledRiver_fs.glsl). The host puts
/// the set BuildEffect answers on the renderables of its water; the river draws nothing
/// itself. It holds its textures. Copies build equal effects. Frame thread only.
class BRANNICK_API CRiver : public CReferenced
{
public:
    CRiver() = default;
    CRiver(const CRiver&) = default;
    CRiver& operator=(const CRiver&) = default;

    /// Kept, but not drawn by the effect.
    void SetBaseTexture(CTexture* texture) { m_baseTexture = texture; }
    /// The waves: repeated in both directions and filtered anisotropically.
    void SetWaveTexture(CTexture* texture) { m_waveTexture = texture; }
    /// Kept, but not drawn by the effect.
    void SetFlowMapTexture(CTexture* texture) { m_flowMapTexture = texture; }
    /// What the water mirrors.
    void SetEnvironmentTexture(CTexture* texture) { m_environmentTexture = texture; }
    void SetWaveLength(float length) { m_waveLength = length; }
    void SetAmplitude(float amplitude) { m_amplitude = amplitude; }
    void SetFlowSpeed(float speed) { m_flowSpeed = speed; }

    CTexture* GetBaseTexture() const { return m_baseTexture.get(); }
    CTexture* GetWaveTexture() const { return m_waveTexture.get(); }
    CTexture* GetFlowMapTexture() const { return m_flowMapTexture.get(); }
    CTexture* GetEnvironmentTexture() const { return m_environmentTexture.get(); }
    float GetWaveLength() const { return m_waveLength; }
    float GetAmplitude() const { return m_amplitude; }
    float GetFlowSpeed() const { return m_flowSpeed; }

    /// The shared state set of the water as the river stands now: the environment texture on
    /// the first unit and the wave texture on the next (a missing texture takes no unit), and,
    /// when "TiledRiver" is complete, that program with the fragment uniforms "waveLength",
    /// "waveHeight" and "speed". The state-set pool holds the answer; the caller takes its
    /// reference before it asks the pool again.
    CStateSet* BuildEffect() const;

protected:
    ~CRiver() override = default;

private:
    CRefPtr<CTexture> m_baseTexture;
    CRefPtr<CTexture> m_waveTexture;
    CRefPtr<CTexture> m_flowMapTexture;
    CRefPtr<CTexture> m_environmentTexture;
    float m_waveLength = 1.0f;
    float m_amplitude = 1.0f;
    float m_flowSpeed = 1.0f;
};

} // namespace kbe
