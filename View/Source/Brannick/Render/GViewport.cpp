/*
 * Describes a rectangle on a render target together with what is shown in it: a background sky,
 * belowlay and overlay elements, and named display layers. The extent is stored as given, in
 * pixels or as fractions, and is turned into pixels on each query, so the hit test and the
 * coordinate conversions follow the size of the target. Changing the background type replaces the
 * sky object, and the old one is detached first. The element and layer lists share one set of
 * helper functions, with the belowlay list also governing an imposter.
 */
#include <Brannick/GViewport.h>

#include <Brannick/GBelowlayImposter.h>
#include <Brannick/GDisplayLayer.h>
#include <Brannick/GOverlayElement.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GSkyAtmosphere.h>
#include <Brannick/GSkyDome.h>
#include <Brannick/GSkyImposter.h>
#include <Brannick/GSkySphere.h>
#include <Brannick/GSkybox.h>

#include "Layers/GLayerElementList.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>

namespace kbe {

namespace {

// The sky object of a background type from 1 to 5; null for 0.
CSky* MakeSky(CViewport::EnBackgroundType type, CViewport* viewport)
{
    switch (type) {
    case CViewport::BT_COLOR:
        return nullptr;
    case CViewport::BT_IMPOSTER:
        return new CSkyImposter();
    case CViewport::BT_SKYBOX:
        return new CSkybox();
    case CViewport::BT_DOME:
        return new CSkyDome();
    case CViewport::BT_ATMOSPHERE:
        return new CSkyAtmosphere(viewport, true, nullptr);
    case CViewport::BT_SKY_SPHERE:
        return new CSkySphere(viewport, false, nullptr);
    }
    return nullptr;
}

bool IsKnownBackgroundType(CViewport::EnBackgroundType type)
{
    // Relies on the enumerators being contiguous. A new type must lie inside this range and also
    // get a case in MakeSky, or it ends up without a sky.
    return type >= CViewport::BT_COLOR && type <= CViewport::BT_SKY_SPHERE;
}

// A coordinate of the extent against a target side: pixels from the threshold on, a fraction
// of the side (scaled) below it.
int ExtentPixels(float value, bool isPixels, int side, float scale)
{
    // Both forms cut off the decimals: 0.333 of a side of 1080 is 359.64 and gives 359. The scale
    // touches fractions only, so 0.5 of 800 at scale 0.5 gives 200, while a value in pixels stays
    // as it is.
    return isPixels ? int(value) : int(float(side) * value * scale);
}

} // namespace

CViewport::CViewport(CRenderScenePass* owner, float x, float y, float width, float height)
    : m_owner(owner), m_x(x), m_y(y), m_width(width), m_height(height)
{ }

CCamera* CViewport::GetCamera() const
{
    // A viewport without an owning scene pass has no camera, so callers must be ready for null.
    return m_owner ? m_owner->GetCamera() : nullptr;
}

CViewport::~CViewport()
{
    // Goes through ReleaseSky so that the sky is detached while this viewport still exists.
    ReleaseSky();
    m_belowlayImposter.reset();
}

// Values are taken without a range check; X, Y, Width and Height decide later whether each one
// means pixels or a fraction.
void CViewport::SetExtent(float x, float y, float width, float height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

void CViewport::GetExtent(float& x, float& y, float& width, float& height) const
{
    x = m_x;
    y = m_y;
    width = m_width;
    height = m_height;
}

void CViewport::SetScale(float scaleX, float scaleY)
{
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_dirty = true;
}

int CViewport::TargetWidth(const CRenderTarget* target)
{
    // No target counts as a side of 0, so positions given as fractions come out as 0.
    return target ? int(target->GetWidth()) : 0;
}

int CViewport::TargetHeight(const CRenderTarget* target)
{
    return target ? int(target->GetHeight()) : 0;
}

int CViewport::X(const CRenderTarget* target) const
{
    // For a position, 1.0 already means pixel 1, whereas Width and Height read 1.0 as the full
    // side. A fraction can thus never place the viewport wholly past the far edge.
    return ExtentPixels(m_x, m_x >= 1.0f, TargetWidth(Measured(target)), m_scaleX);
}

int CViewport::Y(const CRenderTarget* target) const
{
    return ExtentPixels(m_y, m_y >= 1.0f, TargetHeight(Measured(target)), m_scaleY);
}

int CViewport::Width(const CRenderTarget* target) const
{
    // Exactly 1.0 is the full side: at scale 1 on a target 800 wide it gives 800, while 2.0 gives
    // 2 pixels.
    const bool isPixels = m_width > 1.0f;
    const int width = ExtentPixels(m_width, isPixels, TargetWidth(Measured(target)), m_scaleX);
    // A tiny fraction, or a side of 0, would round down to nothing, so the result is raised to one
    // pixel. A width in pixels is above 1.0 and cannot fall below 1 when cut off.
    return isPixels ? width : std::max(1, width);
}

int CViewport::Height(const CRenderTarget* target) const
{
    // Follows the same rule as Width, with 1.0 as the whole height and one pixel as the least a
    // fraction can give.
    const bool isPixels = m_height > 1.0f;
    const int height = ExtentPixels(m_height, isPixels, TargetHeight(Measured(target)), m_scaleY);
    return isPixels ? height : std::max(1, height);
}

bool CViewport::ContainsPt(int x, int y) const
{
    // The point counts rows from the top and the rectangle from the bottom. On a target 600 high,
    // row 599 is the lowest and becomes 0.
    const int fromBottom = TargetHeight(m_renderTarget) - y - 1;
    const int left = X(), bottom = Y();
    // The left and bottom edges belong to the rectangle, the right and top ends do not, so
    // viewports that share an edge never both claim a point.
    return left <= x && x < left + Width() && bottom <= fromBottom && fromBottom < bottom + Height();
}

// Screen rows count down from the target's top edge and local rows up from the rectangle's
// bottom edge, so both conversions go through the target's height: the rectangle's own
// height would misplace every viewport shorter than its target.
void CViewport::LocalToScreen(int localX, int localY, int& screenX, int& screenY) const
{
    screenX = X() + localX;
    // On a target 600 high with Y() at 100, local row 0 is screen row 600 - 100 - 0 - 1 = 499.
    screenY = TargetHeight(m_renderTarget) - Y() - localY - 1;
}

void CViewport::ScreenToLocal(int screenX, int screenY, int& localX, int& localY) const
{
    localX = screenX - X();
    // The same formula undoes itself: screen row 499 gives 600 - 100 - 499 - 1 = 0. The result is
    // not clamped, so points outside the rectangle give values below 0 or beyond its size.
    localY = TargetHeight(m_renderTarget) - Y() - screenY - 1;
}

void CViewport::SetBackgroundType(EnBackgroundType type)
{
    // Asking for the current type keeps the existing sky object and whatever was set on it;
    // SetSkyBox and SetBackgroundImposterColor count on this when called repeatedly.
    if (type == m_backgroundType)
        return;
    if (!IsKnownBackgroundType(type)) {
        CSingleton<CLogManager>::GetInstance().Log(
            std::wstring(L"Unknown background type passed to CViewport::SetBackgroundType"), LL_INVALID_ARGUMENT);
        // The scene pass draws the sky of every type but 0: without a sky to keep, the type
        // stays 0.
        if (m_sky)
            m_backgroundType = type;
        return;
    }
    m_backgroundType = type;
    // The old sky is detached and let go before its successor is made, so the two are never
    // attached at once. BT_COLOR leaves m_sky null.
    ReleaseSky();
    m_sky = MakeSky(type, this);
}

void CViewport::ReleaseSky()
{
    // Detaching needs the object, so it has to come before the reset.
    if (m_sky)
        m_sky->DetachFromViewport();
    m_sky.reset();
}

void CViewport::SetSkyBox(bool enable, const std::wstring images[], CShaderProgram* program)
{
    if (!enable)
        return;
    SetBackgroundType(BT_SKYBOX);
    // Type 2 is only ever reached by making a sky box.
    CSkybox* skybox = static_cast<CSkybox*>(m_sky.get());
    // Runs on a sky box that was already there too, so a second call changes its program and
    // images without making a new one.
    skybox->SetShaderProgram(program);
    skybox->LoadImages(images);
}

void CViewport::SetBackgroundImposterColor(const CColor& topLeft, const CColor& topRight, const CColor& bottomLeft,
                                           const CColor& bottomRight)
{
    // The corners are handed on counter-clockwise from the bottom left, not in the order of this
    // method's parameters; swapping two would twist the gradient.
    SetBackgroundType(BT_IMPOSTER);
    // Type 1 is only ever reached by making an imposter.
    static_cast<CSkyImposter*>(m_sky.get())->SetBackgroundColors(bottomLeft, bottomRight, topRight, topLeft);
}

void CViewport::AddOverlayElement(COverlayElement* element)
{
    LayerElementList::Insert(m_overlays, element, this);
}

void CViewport::RemoveOverlayElement(COverlayElement* element)
{
    LayerElementList::Remove(m_overlays, element);
}

void CViewport::RemoveAllOverlayElements(bool all)
{
    LayerElementList::RemoveAll(m_overlays, all);
}

COverlayElement* CViewport::GetOverlayElement(const std::wstring& name) const
{
    return LayerElementList::FindByName(m_overlays, name);
}

bool CViewport::HasOverlayElement(const std::wstring& name) const
{
    return GetOverlayElement(name) != nullptr;
}

bool CViewport::HasOverlayElement(const COverlayElement* element) const
{
    return LayerElementList::Contains(m_overlays, element);
}

void CViewport::DrawOverlay(CGraphicsDevice* device)
{
    // The switch governs drawing only; relaying events does not consult it.
    if (m_overlaysEnabled)
        LayerElementList::Draw(m_overlays, *this, device);
}

bool CViewport::RelayEventToOverlayElements(const CEventArgs* args)
{
    return LayerElementList::Relay(m_overlays, args);
}

void CViewport::AddBelowlayElement(CBelowlayElement* element)
{
    // The imposter is made along with the first element that is actually inserted, and later ones
    // share it.
    if (LayerElementList::Insert(m_belowlays, element, this) && !m_belowlayImposter)
        m_belowlayImposter = new CBelowlayImposter();
}

void CViewport::RemoveBelowlayElement(CBelowlayElement* element)
{
    // Taking out single elements leaves the imposter in place even when the list becomes empty;
    // RemoveAllBelowlayElements is what drops it.
    LayerElementList::Remove(m_belowlays, element);
}

void CViewport::RemoveAllBelowlayElements()
{
    m_belowlays.clear();
    m_belowlayImposter.reset();
}

CBelowlayElement* CViewport::GetBelowlayElement(const std::wstring& name) const
{
    return LayerElementList::FindByName(m_belowlays, name);
}

bool CViewport::HasBelowlayElement(const std::wstring& name) const
{
    return GetBelowlayElement(name) != nullptr;
}

bool CViewport::HasBelowlayElement(const CBelowlayElement* element) const
{
    return LayerElementList::Contains(m_belowlays, element);
}

void CViewport::DrawBelowlay(CGraphicsDevice* device)
{
    LayerElementList::Draw(m_belowlays, *this, device);
}

bool CViewport::RelayEventToBelowlayElements(const CEventArgs* args)
{
    return LayerElementList::Relay(m_belowlays, args);
}

bool CViewport::AddLayer(CDisplayLayer* layer)
{
    if (!layer)
        return false;
    // Layers are looked up by name, so a second layer with a name already held is refused, as is
    // null. The check is made only on adding.
    const std::wstring name = layer->GetName();
    const bool taken = std::any_of(m_layers.begin(), m_layers.end(),
                                   [&name](const CRefPtr<CDisplayLayer>& held) { return held->GetName() == name; });
    if (taken)
        return false;
    m_layers.emplace_back(layer);
    return true;
}

CDisplayLayer* CViewport::GetLayer(const std::wstring& name) const
{
    return LayerElementList::FindByName(m_layers, name);
}

bool CViewport::HasLayer(const std::wstring& name) const
{
    return GetLayer(name) != nullptr;
}

bool CViewport::RemoveLayer(CDisplayLayer* layer)
{
    return LayerElementList::Remove(m_layers, layer);
}

bool CViewport::RemoveLayer(const std::wstring& name)
{
    // An unknown name reaches the other overload as a null layer.
    return RemoveLayer(GetLayer(name));
}

void CViewport::DrawLayer(std::wstring name, CGraphicsDevice* device)
{
    CDisplayLayer* layer = GetLayer(name);
    // A name that is not found and a hidden layer are both passed over silently.
    if (layer && !layer->IsHide())
        layer->Render(device);
}

} // namespace kbe
