#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <list>
#include <string>

namespace kbe {

class CGraphicsDevice;
class CLayerElement;
class CViewport;

/// A named, hideable list of layer elements that a viewport holds and draws on request
/// (CViewport::DrawLayer, which skips hidden layers).
/// So far elements are added and drawn; its subsystem gives it the rest of its list
/// operations.
///
/// Reference counted; holds a reference on each element. Frame thread only.
class BRANNICK_API CDisplayLayer : public CReferenced
{
public:
    /// The viewport is handed to every element added; the layer is made for the viewport that
    /// will hold it.
    CDisplayLayer(std::wstring name, CViewport* viewport);
    ~CDisplayLayer() override;

    std::wstring GetName() const { return m_name; }
    void SetName(std::wstring name) { m_name = std::move(name); }
    bool IsHide() const { return m_hide; }
    void SetHide(bool hide) { m_hide = hide; }

    /// Inserts by render order as the viewport's lists do; false for null or an element
    /// already listed.
    bool AddLayerElement(CLayerElement* element);
    /// Draws the elements in list order inside the viewport's rectangle, with the device's
    /// draw statistics paused; hidden or not. Without a viewport nothing is drawn.
    void Render(CGraphicsDevice* device);

private:
    std::wstring m_name;
    bool m_hide = false;
    std::list<CRefPtr<CLayerElement>> m_elements;
    /// Not owned.
    CViewport* m_viewport;
};

} // namespace kbe
