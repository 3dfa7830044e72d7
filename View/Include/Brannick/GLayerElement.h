#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

#include <cstdint>
#include <string>

namespace kbe {

class CGraphicsDevice;
class CViewport;

/// The host's input event record. The engine never looks inside it: it only hands the
/// pointer on to the elements.
class CEventArgs;

/// A 2D element of a viewport drawn over or under the scene, held by display layers and by
/// the viewport's overlay and below-lay lists, which draw it once per frame and offer it the
/// host's input events.
/// So far it has its identity (name, render order, internal flag, metrics mode) and its
/// owner's viewport; its subsystem gives it its placement and contents, and until then it
/// draws nothing and handles no event.
///
/// Reference counted: every list that holds it keeps a reference. Frame thread only.
class BRANNICK_API CLayerElement : public CReferenced
{
public:
    /// How the element's extent is measured.
    enum EnMetricsMode : std::int32_t
    {
        /// Fractions of the viewport's width and height.
        MM_RELATIVE = 0,
        MM_PIXELS = 1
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

    explicit CLayerElement(EnMetricsMode mode) : m_metricsMode(mode) { }

    /// The owner's viewport, set by the owner before the element joins its list. The
    /// element keeps it after it leaves the list.
    virtual void SetViewport(CViewport* viewport) { m_viewport = viewport; }
    virtual void Render(CGraphicsDevice* device);
    /// True when the element used the event; this one uses none.
    virtual bool HandleEvent(const CEventArgs* args);

    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    EnRenderOrder GetRenderOrder() const { return m_renderOrder; }
    void SetRenderOrder(EnRenderOrder order) { m_renderOrder = order; }
    /// Internal elements survive the owners' remove-all operations that spare them.
    bool GetIsInternalLayerElement() const { return m_internal; }
    void SetIsInternalLayerElement(bool internal) { m_internal = internal; }
    EnMetricsMode GetMetricsMode() const { return m_metricsMode; }

protected:
    EnMetricsMode m_metricsMode;
    /// Not owned.
    CViewport* m_viewport = nullptr;
    EnRenderOrder m_renderOrder = RO_NORMAL;
    bool m_internal = false;
    std::wstring m_name;
};

} // namespace kbe
