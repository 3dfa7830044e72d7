#pragma once

// The 2D shape elements: layer elements whose canvas holds one filled or outlined rectangle,
// circle or ellipse, each as an overlay (drawn over the scene), a plain layer element (drawn
// by a display layer) and a below-lay (shown underneath the scene). The three kinds share one
// code path, the templates below; the named classes are the ones hosts use.

#include <Brannick/BrannickExport.h>
#include <Brannick/GLayerElement.h>
#include <Brannick/GOverlayElement.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSimpleVisualNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <type_traits>

namespace kbe {

class CCurve2d;
class CStateSet;
class CTexture;

/// The shape base of one kind. The shape is built when its extent is set, in the element's
/// units: in the unit square in relative mode (the canvas transform stretches it over the
/// element), in element-local pixels in pixel mode.
///
/// Owns its shape node, held as the element's one canvas node. Frame thread only.
template <class Base>
class BRANNICK_API TSimpleShape : public Base
{
public:
    /// Below-lays show their texture with its own colours, blended over the scene.
    static constexpr bool c_isBelowlay = std::is_base_of_v<CBelowlayElement, Base>;

    /// Filled shapes draw their inside as triangles, the others their outline as a line strip.
    TSimpleShape(CLayerElement::EnMetricsMode mode, bool filled);

    virtual void SetSingleColor(const CColor& colour) = 0;
    /// The colour of the first vertex; the state set's diffuse colour, which the shape is
    /// drawn with, when its vertices carry none.
    CColor GetSingleColor() const;
    /// The outline's width in pixels.
    void SetLineWidth(float width);
    CStateSet* GetStateSet() const;
    bool IsFilled() const { return m_filled; }
    CPrimitiveRenderable* GetShapeRenderable() const { return m_renderable.get(); }

protected:
    /// Alpha below 255 switches alpha blending on; an opaque colour never switches it off.
    void BlendFor(const CColor& colour);

    CRefPtr<CPrimitiveRenderable> m_renderable;
    CRefPtr<CSimpleVisualNode> m_node;
    bool m_filled;
};

/// A rectangle of its extent: in pixel mode at the extent's own place inside the element.
template <class Simple>
class BRANNICK_API TRectangleShape : public Simple
{
public:
    using Simple::Simple;

    /// Rebuilds the rectangle when the extent changed or an earlier change is not drawn yet.
    void SetExtent(const CBox2<float>& extent) override;
    void SetSingleColor(const CColor& colour) override;
    void SetRectangle(float width, float height);
    float GetRectangleWidth() const { return this->GetExtent().Max.x; }
    float GetRectangleHeight() const { return this->GetExtent().Max.y; }
    /// One colour per corner: left-bottom, right-bottom, right-top, left-top.
    void SetMutilColors(const CColor& c0, const CColor& c1, const CColor& c2, const CColor& c3);
    /// Throws std::out_of_range, after writing those there are, with fewer than four stored.
    void GetMutilColors(CColor& c0, CColor& c1, CColor& c2, CColor& c3) const;

protected:
    /// Filled rectangles only: the texture in unit 0, modulated by the vertex colours (a
    /// below-lay drops them and blends); texture coordinates over the corners the first time.
    void SetShapeTexture(CTexture* texture);
    /// Null for an outline or without a texture.
    CTexture* GetShapeTexture() const;
};

/// An ellipse filling the element from its local origin.
template <class Simple>
class BRANNICK_API TEllipseShape : public Simple
{
public:
    using Simple::Simple;

    void SetExtent(const CBox2<float>& extent) override;
    /// One copy per vertex the shape has now: set it again after a rebuild.
    void SetSingleColor(const CColor& colour) override;
    void SetEllipse(float majorRadius, float minorRadius);
    float GetEllipseMajorRad() const { return this->GetExtent().Max.x * 0.5f; }
    float GetEllipseMinorRad() const { return this->GetExtent().Max.y * 0.5f; }

protected:
    /// Puts the curve, faceted within the distance tolerance, into the renderable; null (a
    /// shape without area) empties it.
    void BuildCurveGeometry(CCurve2d* curve, double distanceTolerance);
};

/// A circle: in relative mode its box is measured by the viewport's smaller side, so that it
/// stays round on a viewport that is not square.
template <class Ellipse>
class BRANNICK_API TCircleShape : public Ellipse
{
public:
    using Ellipse::Ellipse;

    void SetExtent(const CBox2<float>& extent) override;
    void SetCircle(float radius);
    float GetCircleRadius() const { return this->GetExtent().Max.x * 0.5f; }

protected:
    CBox2<int> ComputePixelExtent(const CBox2<int>& viewportBox, bool viewportChanged) override;
};

// Each kind's templates are built once, in the library.

// ---- The overlay kind --------------------------------------------------------------------------

extern template class TSimpleShape<COverlayElement>;
class BRANNICK_API CSimpleOverlay : public TSimpleShape<COverlayElement>
{
public:
    using TSimpleShape::TSimpleShape;
};

extern template class TRectangleShape<CSimpleOverlay>;
class BRANNICK_API CRectangleOverlay : public TRectangleShape<CSimpleOverlay>
{
public:
    using TRectangleShape::TRectangleShape;
    void SetOverlayTexture(CTexture* texture) { SetShapeTexture(texture); }
    CTexture* GetOverlayTexture() const { return GetShapeTexture(); }
};

extern template class TEllipseShape<CSimpleOverlay>;
class BRANNICK_API CEllipseOverlay : public TEllipseShape<CSimpleOverlay>
{
public:
    using TEllipseShape::TEllipseShape;
};

extern template class TCircleShape<CEllipseOverlay>;
class BRANNICK_API CCircleOverlay : public TCircleShape<CEllipseOverlay>
{
public:
    using TCircleShape::TCircleShape;
};

// ---- The layer-element kind --------------------------------------------------------------------

extern template class TSimpleShape<CLayerElement>;
class BRANNICK_API CSimpleLayerElement : public TSimpleShape<CLayerElement>
{
public:
    using TSimpleShape::TSimpleShape;
    /// Replaces the shape's state set.
    void SetStateSet(CStateSet* stateSet);
};

extern template class TRectangleShape<CSimpleLayerElement>;
class BRANNICK_API CRectangleLayerElement : public TRectangleShape<CSimpleLayerElement>
{
public:
    using TRectangleShape::TRectangleShape;
    void SetTexture(CTexture* texture) { SetShapeTexture(texture); }
    CTexture* GetTexture() const { return GetShapeTexture(); }
};

extern template class TEllipseShape<CSimpleLayerElement>;
class BRANNICK_API CEllipseLayerElement : public TEllipseShape<CSimpleLayerElement>
{
public:
    using TEllipseShape::TEllipseShape;
};

extern template class TCircleShape<CEllipseLayerElement>;
class BRANNICK_API CCircleLayerElement : public TCircleShape<CEllipseLayerElement>
{
public:
    using TCircleShape::TCircleShape;
};

// ---- The below-lay kind ------------------------------------------------------------------------

extern template class TSimpleShape<CBelowlayElement>;
class BRANNICK_API CSimpleBelowlay : public TSimpleShape<CBelowlayElement>
{
public:
    using TSimpleShape::TSimpleShape;
};

extern template class TRectangleShape<CSimpleBelowlay>;
class BRANNICK_API CRectangleBelowlay : public TRectangleShape<CSimpleBelowlay>
{
public:
    using TRectangleShape::TRectangleShape;
    void SetBelowlayTexture(CTexture* texture) { SetShapeTexture(texture); }
    CTexture* GetBelowlayTexture() const { return GetShapeTexture(); }
};

extern template class TEllipseShape<CSimpleBelowlay>;
class BRANNICK_API CEllipseBelowlay : public TEllipseShape<CSimpleBelowlay>
{
public:
    using TEllipseShape::TEllipseShape;
};

extern template class TCircleShape<CEllipseBelowlay>;
class BRANNICK_API CCircleBelowlay : public TCircleShape<CEllipseBelowlay>
{
public:
    using TCircleShape::TCircleShape;
};

} // namespace kbe
