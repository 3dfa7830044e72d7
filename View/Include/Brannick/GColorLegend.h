#pragma once

// A colour legend in a corner or at an edge of the viewport: frame, back plane, colour bar,
// numbers and title, built once in pixels from the three builders and placed anew at every
// draw from the viewport's size, so it follows a resized window. Frame thread only.

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Quillon/CBox2.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CBackPlaneBuilder;
class CColorLegendCoreBuilder;
class CGraphicsDevice;
class CStateSet;
class CTitleBuilder;
class GText;

class BRANNICK_API CColorLegend : public CGroupNode
{
public:
    /// Where the legend's lower-left corner goes in a W × H viewport for an extent (w, h)
    /// and the alignment vector v.
    enum EnAlignmentScheme : std::int32_t
    {
        AS_BOTTOM_LEFT = 0, ///< (v.x, v.y)
        AS_BOTTOM_CENTER = 1, ///< ((W − w) / 2, v.y)
        AS_BOTTOM_RIGHT = 2, ///< (W − w − v.x, v.y); also any unknown value
        AS_MIDDLE_LEFT = 3, ///< (v.x, (H − h) / 2)
        AS_MIDDLE_RIGHT = 4, ///< (W − w − v.x, (H − h) / 2)
        AS_TOP_LEFT = 5, ///< (v.x, H − h − v.y)
        AS_TOP_CENTER = 6, ///< ((W − w) / 2, H − h − v.y)
        AS_TOP_RIGHT = 7 ///< (W − w − v.x, H − h − v.y)
    };

    /// Draws one piece at the legend's place in the current viewport.
    class BRANNICK_API CColorLegendCompositionRenderable : public CPrimitiveRenderable
    {
    public:
        CColorLegendCompositionRenderable(CColorLegend* legend, CPrimitiveRenderable* piece);

        CPrimitiveRenderable* GetPiece() const { return m_piece.get(); }
        const CMatrix4<float>& GetPlacement() const { return m_placement; }

        /// The piece's geometry, so that queues and counters see what is drawn.
        void GetRenderOperation(CRenderOperation& operation) const override;
        /// The placement in the device's viewport, then the node's own absolute transform.
        const CMatrix4<float>* GetWorldTransform(CGraphicsDevice* device) override;
        void Render(CGraphicsDevice* device) override;

    protected:
        ~CColorLegendCompositionRenderable() override = default;

    private:
        CColorLegend* m_legend; // not counted: the legend owns this through its child
        CMatrix4<float> m_placement;
        CMatrix4<float> m_world;
        CRefPtr<CPrimitiveRenderable> m_piece;
    };

    /// Reads the builders now only. Without a back-plane extent there is no frame, plane, bar
    /// or numbers; an invalid core builder gives no bar and no numbers; a null title or one
    /// without text gives no title piece.
    CColorLegend(CBackPlaneBuilder* backPlane, CColorLegendCoreBuilder* core, CTitleBuilder* title,
                 EnAlignmentScheme scheme);
    // The pieces point back at the legend that built them: a copy would draw at the
    // original's place and outlive it.
    CColorLegend(const CColorLegend&) = delete;
    CColorLegend& operator=(const CColorLegend&) = delete;

    void SetAlignmentScheme(EnAlignmentScheme scheme) { m_alignmentScheme = scheme; }
    EnAlignmentScheme GetAlignmentScheme() const { return m_alignmentScheme; }
    void SetAlignmentVector(const CVec2<float>& vector) { m_alignmentVector = vector; }
    const CVec2<float>& GetAlignmentVector() const { return m_alignmentVector; }
    const CVec2<float>& GetExtent() const { return m_extent; }
    const std::vector<std::wstring>& GetNumTexts() const { return m_numTexts; }

    /// The lower-left corner in this viewport by the scheme, the vector and the extent.
    CVec2<float> ComputePlacement(const CBox2<int>& viewport) const;

protected:
    ~CColorLegend() override;

    void AddRenderableToColorLegend(CPrimitiveRenderable* piece, bool visible, CStateSet* stateSet);
    void AdjustChromatogramPos(const CVec2<float>& extent, CPrimitiveRenderable* bar, bool vertical, int count,
                               double charSize, float titleHeight, const CTitleBuilder* title) const;
    CPrimitiveRenderable* AdjustNumTextPos(bool vertical, const CColorLegendCoreBuilder& core,
                                           CPrimitiveRenderable* bar, int count, double charSize) const;
    CPrimitiveRenderable* AdjustTitlePos(const CVec2<float>& extent, const CBackPlaneBuilder& backPlane,
                                         const CTitleBuilder& title, double titleCharSize, const std::wstring& content,
                                         float titleWidth, float titleHeight) const;
    static CPrimitiveRenderable*
    MergeNumTextRenderablesToOneRenderable(const std::vector<CRefPtr<CPrimitiveRenderable>>& pieces,
                                           EnPrimitiveType primitiveType, const CColor& colour);
    static CPrimitiveRenderable* TessellateColorLegendTextRenderable(GText& text, const CColor& colour);

private:
    CVec2<float> m_extent{0.0f, 0.0f};
    std::vector<std::wstring> m_numTexts;
    EnAlignmentScheme m_alignmentScheme;
    CVec2<float> m_alignmentVector{10.0f, 10.0f};
    CRefPtr<CStateSet> m_planeStateSet;
    CRefPtr<CStateSet> m_pieceStateSet;
};

} // namespace kbe
