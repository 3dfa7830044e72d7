#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GLight.h>
#include <Brannick/GSceneQuery.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CBox2.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CCamera;
class CCullLayerElementNodeVisitor;
class CFrustum;
class CGraphicsDevice;
class CGroupNode;
class CPrimitiveRenderable;
class CRenderQueue;
class CRenderQueueRenderer;
class CSceneNode;
class CStateSet;
class CViewport;
class CVisualNodeFilter;

/// The host's input event record. The engine never looks inside it: it only hands the
/// pointer on to the elements.
class CEventArgs;

/// A rectangle of a viewport placed in 2D, in pixels or in fractions of the viewport's size,
/// that draws its own contents over or under the 3D scene: inside its own device viewport a
/// background rectangle, a small scene of its own (seen through the element's own camera,
/// fitted to that scene, and lit by the element's own lights), a canvas of 2D nodes placed in
/// pixels or in element-relative units, and a border (mini-maps, inset views, HUD panels).
///
/// Pixel boxes count from the lower-left corner, y upward: the viewport box in render-target
/// pixels, the pixel extent from the viewport's corner, element-local pixels from the
/// element's own corner.
///
/// It never draws by itself: its owner (a display layer, or a viewport's overlay or below-lay
/// list) calls Render once per frame and offers it the host's events. Derived classes replace
/// the protected drawing hooks.
///
/// Reference counted: every list that holds it keeps a reference. It owns its scene and canvas
/// roots, camera, lights, border and background renderables, cull visitor, queue and renderer,
/// so it is not copyable. Frame thread only.
class BRANNICK_API CLayerElement : public CReferenced
{
public:
    /// How the extent and the alignment vector are measured.
    enum EnMetricsMode : std::int32_t
    {
        /// Fractions of the viewport's width (x) and height (y).
        MM_RELATIVE = 0,
        /// Pixels; every value but 0 counts as pixels.
        MM_PIXELS = 1
    };

    enum EnHorizontalAlignment : std::int32_t
    {
        /// The box keeps its own x position.
        HA_NONE = 0,
        /// The left edge lies at alignment x from the left edge.
        HA_LEFT = 1,
        HA_CENTER = 2,
        /// The right edge lies at alignment x from the right edge.
        HA_RIGHT = 3
    };

    enum EnVerticalAlignment : std::int32_t
    {
        /// The box keeps its own y position.
        VA_NONE = 0,
        /// The top edge lies at alignment y below the top edge.
        VA_TOP = 1,
        VA_CENTER = 2,
        /// The bottom edge lies at alignment y above the bottom edge.
        VA_BOTTOM = 3
    };

    /// Where an owner's list places the element when it is added; read only then.
    enum EnRenderOrder : std::int32_t
    {
        /// After the elements of orders 0 and 1 already present, before those of order 2.
        RO_NORMAL = 0,
        /// After the elements of order 1 already present, before all others.
        RO_FIRST = 1,
        /// After all elements.
        RO_LAST = 2
    };

    /// The border's line stipple.
    enum EnBorderPattern : std::int32_t
    {
        BP_NONE = 0,
        /// Pattern 0xFFFF, factor 1.
        BP_SOLID = 1,
        /// Pattern 0xE007, factor 1.
        BP_DASHED = 2,
        /// Pattern 0x0101, factor 1.
        BP_DOTTED = 3
    };

    enum EnVisiblePart : std::int32_t
    {
        VP_BACKGROUND = 0,
        VP_SCENE = 1,
        VP_CANVAS = 2,
        VP_BORDER = 3,
        /// The whole element.
        VP_ELEMENT = 4
    };

    /// How one canvas node is placed in the element.
    struct CanvasNodeInfo
    {
        CRefPtr<CSceneNode> node;
        /// The node's own placement mode, not the element's.
        EnMetricsMode metricsMode = MM_RELATIVE;
        EnHorizontalAlignment horizontalAlignment = HA_NONE;
        EnVerticalAlignment verticalAlignment = VA_NONE;
        /// Distances from the element's edges for the alignments in pixel mode.
        CVec2<float> offset;
        /// The element leaves the node's transform alone; the element never sets it.
        bool keepTransform = false;
    };

    explicit CLayerElement(EnMetricsMode mode);
    CLayerElement(const CLayerElement&) = delete;
    CLayerElement& operator=(const CLayerElement&) = delete;

    // ---- Placement: each setter marks the element dirty only when a stored value changes ----
    virtual void SetExtent(const CBox2<float>& extent);
    const CBox2<float>& GetExtent() const { return m_extent; }
    void SetMetricsMode(EnMetricsMode mode);
    EnMetricsMode GetMetricsMode() const { return m_metricsMode; }
    void SetHorizontalAlignment(EnHorizontalAlignment alignment);
    EnHorizontalAlignment GetHorizontalAlignment() const { return m_horizontalAlignment; }
    void SetVerticalAlignment(EnVerticalAlignment alignment);
    EnVerticalAlignment GetVerticalAlignment() const { return m_verticalAlignment; }
    void SetAlignment(EnHorizontalAlignment horizontal, EnVerticalAlignment vertical, const CVec2<float>& vector);
    void SetAlignmentVector(const CVec2<float>& vector);
    const CVec2<float>& GetAlignmentVector() const { return m_alignmentVector; }
    /// The box in viewport pixels from the last recomputation (at a Render).
    const CBox2<int>& GetPixelExtent() const { return m_pixelExtent; }

    // ---- Appearance ----
    /// The background and border colours reach their geometry at its next recomputation (a
    /// placement change or a viewport resize); the draw tests read them at once.
    void SetBackgroundColor(const CColor& colour) { m_backgroundColour = colour; }
    const CColor& GetBackgroundColor() const { return m_backgroundColour; }
    void SetBorderColor(const CColor& colour) { m_borderColour = colour; }
    const CColor& GetBorderColor() const { return m_borderColour; }
    /// A pattern without a stipple of its own keeps the stipple of the last one that had.
    void SetBorderPattern(EnBorderPattern pattern);
    EnBorderPattern GetBorderPattern() const { return m_borderPattern; }
    /// Pixels.
    void SetBorderWidth(float width);
    float GetBorderWidth() const;
    void SetBorder(EnBorderPattern pattern, const CColor& colour, float width);
    void SetAmbientLight(const CColor& colour) { m_ambientLight = colour; }
    const CColor& GetAmbientLight() const { return m_ambientLight; }
    /// A part outside the five is ignored (and reads as hidden).
    void SetVisible(EnVisiblePart part, bool visible);
    bool GetVisible(EnVisiblePart part) const;

    // ---- Identity and ownership ----
    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    EnRenderOrder GetRenderOrder() const { return m_renderOrder; }
    void SetRenderOrder(EnRenderOrder order) { m_renderOrder = order; }
    /// Internal elements survive the owners' remove-all operations that spare them; set only
    /// by the host.
    bool GetIsInternalLayerElement() const { return m_internal; }
    void SetIsInternalLayerElement(bool internal) { m_internal = internal; }
    /// The owner's viewport, set by the owner before the element joins its list; not owned.
    /// The element keeps it after it leaves the list.
    virtual void SetViewport(CViewport* viewport) { m_viewport = viewport; }
    CViewport* GetViewport() const { return m_viewport; }
    CCamera* GetCamera() const { return m_camera.get(); }

    // ---- Contents ----
    /// Null is ignored. The next scene draw fits the camera to the scene.
    virtual void AddSceneNode(CSceneNode* node);
    virtual bool RemoveSceneNode(CSceneNode* node);
    /// Null is ignored. Entries are drawn by ascending order, equal orders in order of
    /// addition; the node's priority becomes -order.
    virtual void AddCanvasNode(CSceneNode* node, int order, EnMetricsMode mode, EnHorizontalAlignment horizontal,
                               EnVerticalAlignment vertical, const CVec2<float>& offset);
    /// Removes the node and every entry that holds it; false for null or a node not in the
    /// canvas.
    virtual bool RemoveCanvasNode(CSceneNode* node);
    void CleanNodes();
    const std::multimap<int, CanvasNodeInfo>& GetCanvasNodes() const { return m_canvasNodes; }
    CGroupNode* GetSceneRoot() const { return m_sceneRoot.get(); }
    CGroupNode* GetCanvasRoot() const { return m_canvasRoot.get(); }
    /// A new light with no scene under the name, owned by the element. A light already stored
    /// under the name is destroyed and replaced. The device has eight light slots: only the
    /// first eight lights in the map's order light the scene.
    CLight* CreateLight(const std::wstring& name);
    CLight* GetLight(const std::wstring& name) const;
    const LightMap& GetLights() const { return m_lights; }

    /// The node's x/y extent in its own coordinates (its transform set aside for the
    /// measurement and put back).
    static CBox2<float> GetCanvasNodeExtentBox(CSceneNode* node);

    // ---- Drawing and events ----
    virtual void Render(CGraphicsDevice* device);
    /// True when the element used the event; this one uses none.
    virtual bool HandleEvent(const CEventArgs* args);

    // ---- Rectangle generators: four corners (left-bottom, right-bottom, right-top, left-top)
    // at z = 0; with clampNegative every edge below 0 becomes 0 ----
    static void GenRectVertexList(const CVec2<float>& centre, float width, float height,
                                  std::vector<CVec3<float>>& vertices, bool clampNegative);
    /// Also the indices 0, 1, 2, 0, 2, 3: two triangles counter-clockwise seen from +z.
    static void GenRectVertexAndIndexList(const CVec2<float>& centre, float width, float height,
                                          std::vector<CVec3<float>>& vertices, std::vector<unsigned int>& indices,
                                          bool clampNegative);
    /// Also texture coordinates from (0, 0) at the first corner to (1, 1) at the third.
    static void GenRectVertexIndexAndTexCoordList(const CVec2<float>& centre, float width, float height,
                                                  std::vector<CVec3<float>>& vertices,
                                                  std::vector<unsigned int>& indices,
                                                  std::vector<CVec2<float>>& textureCoords, bool clampNegative);

    /// The border and background renderables, for derived elements and tests.
    CPrimitiveRenderable* GetBorderRenderable() const { return m_borderRenderable.get(); }
    CPrimitiveRenderable* GetBackgroundRenderable() const { return m_backgroundRenderable.get(); }

protected:
    ~CLayerElement() override;

    // ---- Drawing hooks ----
    /// The camera's aspect and depth range from the pixel extent and the scene, and the fit to
    /// the scene after its nodes changed.
    virtual void PrepareDrawSceneNodes();
    /// The element's box in viewport pixels (the flag says the viewport's size changed).
    virtual CBox2<int> ComputePixelExtent(const CBox2<int>& viewportBox, bool viewportChanged);
    virtual void DrawBackground(CGraphicsDevice* device);
    virtual void DrawSceneNode(CGraphicsDevice* device);
    virtual void DrawSceneRootNodeImpl(CGraphicsDevice* device);
    /// With force every canvas transform is recomputed.
    virtual void DrawCanvasNode(CGraphicsDevice* device, bool force);
    virtual void DrawCanvasRootNodeImpl(CGraphicsDevice* device);
    virtual void DrawBorder(CGraphicsDevice* device);

    /// The offset that moves the box to its place by the alignments inside the viewport box.
    void ComputeAlignedOffsetBaseXY(const CBox2<int>& viewportBox, const CVec2<int>& alignment, const CBox2<int>& box,
                                    EnHorizontalAlignment horizontal, EnVerticalAlignment vertical, CVec2<int>& offset);
    void ComputeBorderAndBackgroundData(const CBox2<int>& box, const CColor& border, const CColor& background);
    void ComputeCanvasTransformMatrix(CBox2<int>& box, CanvasNodeInfo& info);

    // ---- Picking, in element-local pixels through the element's camera ----
    /// local = the window position in element-local pixels, written whether or not it hits;
    /// true when it lies in the pixel extent, edges included.
    bool IsMouseHitInThisLayer(int x, int y, CVec2<int>& local);
    /// The hits of the element's scene (not its canvas) under the position, sorted.
    bool PickSceneNode(const CVec2<int>& position, std::vector<RaySceneQueryResult>& results,
                       CVisualNodeFilter* filter);
    /// The part of the camera's view behind the rectangle of element-local pixels.
    void GetFrustum(const CVec2<int>& corner1, const CVec2<int>& corner2, CFrustum& frustum);

    /// Marks the element dirty when the value changes; answers whether it did.
    template <class T>
    bool SetPlacement(T& field, const T& value)
    {
        if (field == value)
            return false;
        field = value;
        m_dirty = true;
        return true;
    }
    bool IsDirty() const { return m_dirty; }
    CStateSet* BorderStateSet() const;
    CStateSet* BackgroundStateSet() const;

private:
    /// Culls the root into the queue and sorts it for the camera; false when nothing is queued.
    bool QueueRoot(CGroupNode* root, CGraphicsDevice* device);
    /// Clears the renderer for the queue, with the camera, the device and no frame budget.
    void PrepareRenderer(CGraphicsDevice* device);
    /// Applies the state set on its own and draws the renderable's operation.
    static void DrawPlain(CGraphicsDevice* device, CStateSet* stateSet, const CPrimitiveRenderable& renderable);

    CRefPtr<CGroupNode> m_sceneRoot;
    bool m_sceneChanged = false;
    std::multimap<int, CanvasNodeInfo> m_canvasNodes;
    CRefPtr<CGroupNode> m_canvasRoot;
    bool m_canvasChanged = false;
    EnMetricsMode m_metricsMode;
    EnHorizontalAlignment m_horizontalAlignment = HA_NONE;
    EnVerticalAlignment m_verticalAlignment = VA_NONE;
    CBox2<float> m_extent{CVec2<float>(0, 0), CVec2<float>(0, 0)};
    CVec2<float> m_alignmentVector{0, 0};
    CColor m_backgroundColour = CColor::Zero;
    EnBorderPattern m_borderPattern = BP_NONE;
    CColor m_borderColour = CColor::DarkGray;
    CRefPtr<CPrimitiveRenderable> m_borderRenderable;
    CRefPtr<CPrimitiveRenderable> m_backgroundRenderable;
    std::array<bool, 5> m_visibleParts{true, true, true, true, true};
    /// Not owned.
    CViewport* m_viewport = nullptr;
    CRefPtr<CCamera> m_camera;
    bool m_dirty = true;
    CBox2<int> m_pixelExtent{CVec2<int>(0, 0), CVec2<int>(0, 0)};
    std::unique_ptr<CCullLayerElementNodeVisitor> m_cullVisitor;
    CRefPtr<CRenderQueue> m_renderQueue;
    CRefPtr<CRenderQueueRenderer> m_renderer;
    EnRenderOrder m_renderOrder = RO_NORMAL;
    bool m_internal = false;
    CColor m_ambientLight{100, 100, 100, 255};
    /// Owned.
    LightMap m_lights;
    std::wstring m_name;
};

} // namespace kbe
