#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GLayerElement.h>

namespace kbe {

/// A layer element of a viewport's overlay list, drawn over the finished scene. Which list
/// holds an element decides how it is shown, not its type.
class BRANNICK_API COverlayElement : public CLayerElement
{
public:
    explicit COverlayElement(EnMetricsMode mode) : CLayerElement(mode) { }

    /// The layer element's internal flag under the overlay's name.
    bool GetIsInternalOverlayElement() const { return GetIsInternalLayerElement(); }
    void SetIsInternalOverlayElement(bool internal) { SetIsInternalLayerElement(internal); }

protected:
    /// IsMouseHitInThisLayer under the overlay's name.
    bool IsMouseHitInThisOverlay(int x, int y, CVec2<int>& local) { return IsMouseHitInThisLayer(x, y, local); }
};

/// A layer element of a viewport's below-lay list, shown underneath the scene: the host draws
/// the list into the chain's target "kbe_belowlay_target" before the scene pass, which shows
/// that target behind the scene through the viewport's below-lay imposter. Put into the
/// overlay list it is an overlay like any other.
class BRANNICK_API CBelowlayElement : public COverlayElement
{
public:
    explicit CBelowlayElement(EnMetricsMode mode) : COverlayElement(mode) { }
};

} // namespace kbe
