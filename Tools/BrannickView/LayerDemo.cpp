/*
 * Puts flat elements in front of and behind a scene pass's picture. The constructor registers them
 * with the pass's viewport and makes an offscreen target in the chain. Each frame then needs
 * DrawBelowlays before the passes, to fill that target, and DrawOverlays after them, to draw over
 * the finished picture. The destructor takes the elements out again and destroys the target by its
 * name, so the chain and the pass must outlive the object.
 */
#include "LayerDemo.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GSimpleShapeElements.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <vector>

namespace kbe::view {

namespace {

/// A lit square facing -y with the colour, from (x0, z0) to (x1, z1) at depth y. Not depth
/// tested: an element draws over the depth the scene left.
CRefPtr<CVisualNode> LitSquare(float x0, float z0, float x1, float z1, float y, const CColor& colour)
{
    auto* renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
    // Both triangles wind so that their face normal is -y, like the normals given, as long as x0 <
    // x1 and z0 < z1; swapping one pair would turn the faces away.
    renderable->SetData({0, 1, 2, 0, 2, 3}, {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}},
                        std::vector<CVec3<float>>(4, CVec3<float>(0, -1, 0)), {}, {}, {});
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    CRefPtr<CStateSet> states = new CStateSet();
    states->SetDepthTestEnabled(false);
    states->SetDiffuse(colour);
    renderable->SetStateSet(states.get());
    CRefPtr<CVisualNode> node = new CVisualNode();
    node->AddRenderable(renderable);
    return node;
}

} // namespace

CLayerDemo::CLayerDemo(CRenderPassChain& chain, CRenderScenePass& pass, unsigned int width, unsigned int height)
    : m_chain(chain), m_pass(pass),
      m_belowlayTarget(chain.CreateRenderTexture(
          L"kbe_belowlay_target", CRenderTargetDesc(width, height, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT),
          TEX_TYPE_2D, FrameBufferType(FBT_COLOUR | FBT_DEPTH), false))
{
    // The target keeps the size it was made with instead of following the window.
    if (m_belowlayTarget)
        m_belowlayTarget->SetAutoResize(false, 1.0f, 1.0f);
    CViewport& viewport = *pass.GetViewport();

    // Measured in pixels, the panel stays 90 by 40 whatever the window's size; the other elements
    // use relative measures.
    m_panel = new CRectangleOverlay(CLayerElement::MM_PIXELS, true);
    m_panel->SetRectangle(90, 40);
    m_panel->SetAlignment(CLayerElement::HA_LEFT, CLayerElement::VA_TOP, CVec2<float>(8, 8));
    m_panel->SetSingleColor(CColor(240, 200, 60, 160));
    m_panel->SetBorder(CLayerElement::BP_SOLID, CColor::White, 2.0f);
    viewport.AddOverlayElement(m_panel.get());

    m_disc = new CCircleOverlay(CLayerElement::MM_RELATIVE, true);
    m_disc->SetCircle(0.06f);
    m_disc->SetAlignment(CLayerElement::HA_RIGHT, CLayerElement::VA_TOP, CVec2<float>(0.03f, 0.03f));
    m_disc->SetSingleColor(CColor(220, 60, 60));
    viewport.AddOverlayElement(m_disc.get());

    m_inset = new COverlayElement(CLayerElement::MM_RELATIVE);
    m_inset->SetExtent(CBox2<float>(CVec2<float>(0, 0), CVec2<float>(0.3f, 0.3f)));
    m_inset->SetAlignment(CLayerElement::HA_RIGHT, CLayerElement::VA_BOTTOM, CVec2<float>(0.03f, 0.03f));
    m_inset->SetBackgroundColor(CColor(16, 18, 24));
    m_inset->SetBorder(CLayerElement::BP_DASHED, CColor(200, 200, 200), 1.0f);
    // The squares span x from -1 to -0.1 and from 0.1 to 1, so they do not overlap. Without a
    // depth test, the drawing order would decide which one shows in an overlap.
    m_inset->AddSceneNode(LitSquare(-1, -1, -0.1f, 1, 0, CColor(60, 200, 120)).get());
    m_inset->AddSceneNode(LitSquare(0.1f, -0.6f, 1, 0.6f, 0, CColor(70, 120, 230)).get());
    CLight* light = m_inset->CreateLight(L"inset");
    light->SetType(CLight::LT_DIRECTIONAL);
    // Mostly along +y, against the squares' normals of -y.
    light->SetDirection(CVec3<float>(0.3f, 1, -0.4f));
    viewport.AddOverlayElement(m_inset.get());

    m_gradient = new CRectangleBelowlay(CLayerElement::MM_RELATIVE, true);
    m_gradient->SetRectangle(1, 1);
    const CColor bottom(70, 60, 80), top(20, 40, 90);
    // Two corners share each colour, so the blend runs from bottom to top and not sideways.
    m_gradient->SetMutilColors(bottom, bottom, top, top);
    viewport.AddBelowlayElement(m_gradient.get());
}

CLayerDemo::~CLayerDemo()
{
    // The elements leave the viewport before the target they are drawn into is destroyed; the
    // members' own references go after this body.
    CViewport& viewport = *m_pass.GetViewport();
    viewport.RemoveAllOverlayElements(true);
    viewport.RemoveAllBelowlayElements();
    m_chain.DestroyRenderTarget(L"kbe_belowlay_target");
}

void CLayerDemo::DrawBelowlays(CGraphicsDevice& device)
{
    // Without a target the below-lays are skipped, while the overlays still draw.
    if (!m_belowlayTarget)
        return;
    m_belowlayTarget->BeginDrawToTarget(&device, -1);
    // Colour goes to zero and depth to the far end, so nothing of the last frame remains where no
    // below-lay draws.
    const CColor nothing = CColor::Zero;
    device.ClearFrameBuffer(FBT_COLOUR | FBT_DEPTH, &nothing, 1.0f, 0);
    m_pass.GetViewport()->DrawBelowlay(&device);
    m_belowlayTarget->EndDrawToTarget(&device);
}

void CLayerDemo::DrawOverlays(CGraphicsDevice& device)
{
    // No clear here: the overlays go on top of what the passes left in the window.
    CRenderTarget* window = m_chain.GetOutputTarget();
    window->BeginDrawToTarget(&device, -1);
    m_pass.GetViewport()->DrawOverlay(&device);
    window->EndDrawToTarget(&device);
}

} // namespace kbe::view
