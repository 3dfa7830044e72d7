#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <list>
#include <string>

namespace kbe {

class CBelowlayElement;
class CCamera;
class CBelowlayImposter;
class CDisplayLayer;
class CEventArgs;
class CGraphicsDevice;
class COverlayElement;
class CRenderScenePass;
class CRenderTarget;
class CShaderProgram;
class CSky;

/// The rectangle of a render target into which a scene pass draws, with what is drawn around
/// the scene there: the background (a colour or a sky object), overlay elements over the
/// scene, below-lay elements under it and named display layers of 2D elements. It converts
/// between screen positions and positions local to the rectangle and hands input events to
/// its elements.
///
/// Extent: x and y are pixels when 1 or more, otherwise fractions of the target's width and
/// height; width and height are pixels when greater than 1, otherwise fractions (1 is the
/// whole target). y counts from the target's bottom edge. Fractions are scaled by the scale.
///
/// Screen positions count y from the target's top edge; local positions count from the
/// rectangle's lower left corner, y upward. A viewport without a render target measures
/// against a target of 0 × 0 pixels.
///
/// Owned by its scene pass, which keeps the viewport's target equal to its own; the target is
/// not owned. The lists, the layers, the sky and the below-lay imposter hold references.
/// Frame thread only.
class BRANNICK_API CViewport
{
public:
    enum EnBackgroundType : std::int32_t
    {
        /// The clear colour; no sky object.
        BT_COLOR = 0,
        BT_IMPOSTER = 1,
        BT_SKYBOX = 2,
        BT_DOME = 3,
        BT_ATMOSPHERE = 4,
        BT_SKY_SPHERE = 5
    };

    using OverlayElementList = std::list<CRefPtr<COverlayElement>>;
    using BelowlayElementList = std::list<CRefPtr<CBelowlayElement>>;
    using DisplayLayerList = std::list<CRefPtr<CDisplayLayer>>;

    /// The scene pass passes 0, 0, 1, 1: the whole target.
    CViewport(CRenderScenePass* owner, float x, float y, float width, float height);
    CViewport(const CViewport&) = delete;
    CViewport& operator=(const CViewport&) = delete;
    /// Releases the sky, the below-lay imposter, then the elements and the layers.
    ~CViewport();

    CRenderScenePass* Owner() const { return m_owner; }
    /// The owner pass's camera; null without an owner.
    CCamera* GetCamera() const;

    CRenderTarget* GetRenderTarget() const { return m_renderTarget; }
    void SetRenderTarget(CRenderTarget* target) { m_renderTarget = target; }

    /// Stores the extent; the dirty flag stays as it is.
    void SetExtent(float x, float y, float width, float height);
    void GetExtent(float& x, float& y, float& width, float& height) const;
    /// Scales the fractional parts of the extent; marks the viewport dirty.
    void SetScale(float scaleX, float scaleY);

    /// Whether the viewport's pixel size changed for this frame: the scene pass sets or
    /// clears it at the start of every frame.
    bool IsDirty() const { return m_dirty; }
    void SetDirty() { m_dirty = true; }
    void ClearDirty() { m_dirty = false; }

    // The pixel rectangle in the given target, or in the viewport's own one for null. Fractions
    // are truncated toward zero; a fractional width or height is at least 1 pixel.
    int X(const CRenderTarget* target = nullptr) const;
    int Y(const CRenderTarget* target = nullptr) const;
    int Width(const CRenderTarget* target = nullptr) const;
    int Height(const CRenderTarget* target = nullptr) const;

    /// Whether a screen position lies in the rectangle of the viewport's own target.
    bool ContainsPt(int x, int y) const;
    /// Local to screen and back, in the viewport's own target; exact inverses of each other.
    void LocalToScreen(int localX, int localY, int& screenX, int& screenY) const;
    void ScreenToLocal(int screenX, int screenY, int& localX, int& localY) const;

    // ---- Background ---------------------------------------------------------------------------
    /// A different type replaces the sky: none for BT_COLOR, the sky object of BT_IMPOSTER to
    /// BT_SKY_SPHERE (the atmosphere and the sky sphere made for this viewport, without
    /// animation manager). Another value is logged at LL_INVALID_ARGUMENT and stored with the
    /// current sky kept; while there is no sky to keep (after BT_COLOR) the type stays BT_COLOR,
    /// so that a type other than BT_COLOR always comes with a sky.
    void SetBackgroundType(EnBackgroundType type);
    EnBackgroundType GetBackgroundType() const { return m_backgroundType; }
    /// The background object while the type is BT_IMPOSTER to BT_SKY_SPHERE; null for BT_COLOR.
    CSky* GetSky() const { return m_sky.get(); }
    /// With enable: the background becomes a sky box (a new one unless it already is one),
    /// which gets the program and then loads the six images. Without: nothing.
    void SetSkyBox(bool enable, const std::wstring images[], CShaderProgram* program);
    /// The background becomes an imposter (a new one unless it already is one) with these
    /// corner colours.
    void SetBackgroundImposterColor(const CColor& topLeft, const CColor& topRight, const CColor& bottomLeft,
                                    const CColor& bottomRight);

    // ---- Overlay and below-lay elements ---------------------------------------------------
    // Lists in drawing order: elements of render order 1 first, then the others, then those of
    // order 2, each group in order of addition. Adding gives the element this viewport
    // (SetViewport) and takes a reference; a null or already listed element is refused.
    // Lookups by name answer the first element whose name equals the given one exactly (null
    // for an empty name). Drawing pauses the device's draw statistics, sets the device
    // viewport to this viewport's pixel rectangle and renders each element in list order.
    // Relaying offers the event to every element in list order, even to those after one that
    // used it, and answers whether any used it; elements may leave the list meanwhile.

    const OverlayElementList& GetOverlayElementList() const { return m_overlays; }
    void AddOverlayElement(COverlayElement* element);
    /// Null or absent: nothing.
    void RemoveOverlayElement(COverlayElement* element);
    /// With all false the internal elements stay in place.
    void RemoveAllOverlayElements(bool all);
    COverlayElement* GetOverlayElement(const std::wstring& name) const;
    bool HasOverlayElement(const std::wstring& name) const;
    bool HasOverlayElement(const COverlayElement* element) const;
    /// Only while overlays are enabled.
    void DrawOverlay(CGraphicsDevice* device);
    bool RelayEventToOverlayElements(const CEventArgs* args);
    bool GetOverlaysEnable() const { return m_overlaysEnabled; }
    void SetOverlaysEnable(bool enable) { m_overlaysEnabled = enable; }

    const BelowlayElementList& GetBelowlayElementList() const { return m_belowlays; }
    /// The first element added also makes the below-lay imposter.
    void AddBelowlayElement(CBelowlayElement* element);
    /// Null or absent: nothing. The below-lay imposter stays.
    void RemoveBelowlayElement(CBelowlayElement* element);
    /// Also releases the below-lay imposter.
    void RemoveAllBelowlayElements();
    CBelowlayElement* GetBelowlayElement(const std::wstring& name) const;
    bool HasBelowlayElement(const std::wstring& name) const;
    bool HasBelowlayElement(const CBelowlayElement* element) const;
    void DrawBelowlay(CGraphicsDevice* device);
    bool RelayEventToBelowlayElements(const CEventArgs* args);
    /// From the first below-lay element added until RemoveAllBelowlayElements; null otherwise.
    CBelowlayImposter* GetBelowlayImposter() const { return m_belowlayImposter.get(); }

    // ---- Display layers -------------------------------------------------------------------
    /// Appends the layer with a reference; false, changing nothing, for null or when a layer
    /// of the same name is present.
    bool AddLayer(CDisplayLayer* layer);
    /// The first layer whose name equals the given one exactly; null for an empty name.
    CDisplayLayer* GetLayer(const std::wstring& name) const;
    bool HasLayer(const std::wstring& name) const;
    /// False for null or absent.
    bool RemoveLayer(CDisplayLayer* layer);
    bool RemoveLayer(const std::wstring& name);
    /// Renders the named layer unless it is absent or hidden.
    void DrawLayer(std::wstring name, CGraphicsDevice* device);
    /// There is no default layer: null.
    CDisplayLayer* GetDefaultLayer() const { return nullptr; }

private:
    /// Lets the sky go, so that a sky the host still holds forgets this viewport.
    void ReleaseSky();
    /// The target's width and height as signed pixel counts; 0 × 0 without a target.
    static int TargetWidth(const CRenderTarget* target);
    static int TargetHeight(const CRenderTarget* target);
    const CRenderTarget* Measured(const CRenderTarget* target) const { return target ? target : m_renderTarget; }

    CRenderScenePass* m_owner;
    CRenderTarget* m_renderTarget = nullptr;
    OverlayElementList m_overlays;
    BelowlayElementList m_belowlays;
    bool m_overlaysEnabled = true;
    bool m_dirty = true;
    DisplayLayerList m_layers;
    float m_x, m_y, m_width, m_height;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    EnBackgroundType m_backgroundType = BT_COLOR;
    CRefPtr<CSky> m_sky;
    CRefPtr<CBelowlayImposter> m_belowlayImposter;
};

} // namespace kbe
