#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPrimitiveRenderable.h>

#include <Quillon/CVec3.h>

#include <cstdint>
#include <vector>

namespace kbe {

class CComputerPass;
class CRenderPassChain;
class CRenderQuadPass;
class CTexture;

/// What a host fills to make the rain: every field is its to set (they start at zero).
struct BRANNICK_API RainProperty
{
    /// The pool: width × height drops, one texel each of the drop textures; each side from 1
    /// to the largest texture size the device takes.
    std::int32_t width = 0;
    std::int32_t height = 0;
    /// The box, centred on the node's origin, in which the drops start.
    CVec3<float> range;
    /// The range of the drops' speeds: how far a drop falls each frame.
    CVec3<float> speedMin;
    CVec3<float> speedMax;
    /// The height under which a drop is gone and starts again where it first started.
    float disappearValue = 0.0f;
    /// The size of a drop's streak, across and along its fall.
    float rainSpriteWidth = 0.0f;
    float rainSpriteHeight = 0.0f;
    /// The light the streaks take their colour from, red, green and blue from 0 to 1.
    CVec3<float> ambientLightColor;
    /// What the streaks' alpha is divided by: above 1 the rain is fainter.
    float alphaDivide = 0.0f;
};

/// Falling rain: a pool of drops whose positions live on the GPU. A compute pass in pass group
/// 0 moves every drop once a new frame, the scene passes between draw one streak quad per drop
/// from the five sets of pre-rendered streak pictures in the resource folder (chosen by how
/// steeply the camera looks at the drop), and a copy pass in RPG_THIRD keeps the positions
/// for the next frame. The CPU does nothing per frame.
///
/// Its passes, targets, programs and textures have fixed names: one rain lives at a time in
/// the process. The chain holds its passes and must outlive it; the host adds it to a visual
/// node, which holds it. Frame thread only.
class BRANNICK_API CRainRenderable : public CPrimitiveRenderable
{
public:
    /// Throws CErrorException, having made nothing, while another rain lives (logged), for a
    /// pool size outside 1 to the largest texture size, a null chain, or when the chain holds
    /// a name the rain needs.
    CRainRenderable(CRenderPassChain* chain, RainProperty& property);

    CComputerPass* GetComputePass() const { return m_computePass; }
    CRenderQuadPass* GetCopyPass() const { return m_copyPass; }

protected:
    /// Destroys its passes and removes its programs; the next rain may be made.
    ~CRainRenderable() override;

private:
    void CreatePasses(const RainProperty& property, const std::vector<float>& positions,
                      const std::vector<float>& speeds);
    void CreateDrawingState(const RainProperty& property, const std::vector<float>& speeds);
    /// The texture the compute pass draws the new positions into.
    CTexture* Output() const;
    void DestroyGpuObjects();

    CRenderPassChain* m_chain;
    CComputerPass* m_computePass = nullptr;
    CRenderQuadPass* m_copyPass = nullptr;
};

} // namespace kbe
