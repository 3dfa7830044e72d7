#pragma once

#include <Orvell/CRefPtr.h>

namespace kbe {
class CCircleOverlay;
class CGraphicsDevice;
class COverlayElement;
class CRectangleBelowlay;
class CRectangleOverlay;
class CRenderPassChain;
class CRenderScenePass;
class CTextureTarget;
} // namespace kbe

namespace kbe::view {

/// The layer elements of "--layers", around whatever scene the pass draws: a translucent
/// bordered HUD panel at the top left and a disc at the top right over the scene, an inset
/// view with a lit scene of its own at the bottom right, and a gradient beneath the scene,
/// drawn into the chain's "kbe_belowlay_target" and shown through the viewport's below-lay
/// imposter.
class CLayerDemo
{
public:
    /// Adds the elements to the pass's viewport and makes the below-lay target, of the
    /// window's size.
    CLayerDemo(CRenderPassChain& chain, CRenderScenePass& pass, unsigned int width, unsigned int height);
    ~CLayerDemo();
    CLayerDemo(const CLayerDemo&) = delete;
    CLayerDemo& operator=(const CLayerDemo&) = delete;

    /// Before the passes draw: the below-lays into their target.
    void DrawBelowlays(CGraphicsDevice& device);
    /// After the passes: the overlays into the window.
    void DrawOverlays(CGraphicsDevice& device);

private:
    CRenderPassChain& m_chain;
    CRenderScenePass& m_pass;
    CTextureTarget* m_belowlayTarget;
    CRefPtr<CRectangleOverlay> m_panel;
    CRefPtr<CCircleOverlay> m_disc;
    CRefPtr<COverlayElement> m_inset;
    CRefPtr<CRectangleBelowlay> m_gradient;
};

} // namespace kbe::view
