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

/// A named, hideable, ordered list of layer elements that a viewport holds and draws on
/// request (CViewport::DrawLayer, which skips hidden layers). The list reads: elements of
/// render order 1, then the others, then those of order 2, each group in order of addition;
/// the order is read only when an element is added.
///
/// Reference counted; holds a reference on each element. Frame thread only.
class BRANNICK_API CDisplayLayer : public CReferenced
{
public:
    /// The viewport is handed to every element added; the layer is made for the viewport that
    /// will hold it (adding it to a viewport does not change it). Not owned.
    CDisplayLayer(std::wstring name, CViewport* viewport);
    CDisplayLayer(const CDisplayLayer&) = delete;
    CDisplayLayer& operator=(const CDisplayLayer&) = delete;

    std::wstring GetName() const { return m_name; }
    void SetName(std::wstring name) { m_name = std::move(name); }
    bool IsHide() const { return m_hide; }
    void SetHide(bool hide) { m_hide = hide; }

    /// Gives the element the layer's viewport and inserts it by render order; false for null
    /// or an element already listed.
    bool AddLayerElement(CLayerElement* element);
    /// False for null or an element not in the list.
    bool RemoveLayerElement(CLayerElement* element);
    /// The first element of the name; false when none has it.
    bool RemoveLayerElement(const std::wstring& name);
    /// Without includeInternal the internal elements keep their places.
    void RemoveAllLayerElements(bool includeInternal);
    /// The first element in list order whose name equals the given one exactly; null for an
    /// empty name.
    CLayerElement* GetLayerElement(const std::wstring& name) const;
    bool HasLayerElement(const std::wstring& name) const;
    bool HasLayerElement(const CLayerElement* element) const;
    const std::list<CRefPtr<CLayerElement>>& GetLayerElements() const { return m_elements; }

    /// Draws the elements in list order inside the viewport's rectangle, with the device's
    /// draw statistics paused; hidden or not. Without a viewport nothing is drawn.
    void Render(CGraphicsDevice* device);

protected:
    /// Releases every element; their viewport pointers stay.
    ~CDisplayLayer() override;

private:
    std::wstring m_name;
    bool m_hide = false;
    std::list<CRefPtr<CLayerElement>> m_elements;
    /// Not owned.
    CViewport* m_viewport;
};

} // namespace kbe
