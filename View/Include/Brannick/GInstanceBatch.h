#pragma once

#include <Brannick/GSourceBatch.h>

#include <cstdint>

namespace kbe {

/// Batch type BT_INSTANCE, given to a batch renderable whose render source others use too: one
/// instance among them. Drawn normally (opaque, not selected, no temporary state set) it
/// joins the instanced draw of its source through the instance package manager, placed by
/// its node's world matrix; otherwise, and for picks, it is a renderable of its own that
/// draws the source's geometry under that matrix.
///
/// The instanced draw needs a program to place the instances: the instance state set
/// (CBatchRenderable::GetInstanceStateSet) must carry a shader program that takes each
/// instance's world matrix from the four texture-coordinate attributes after the source's
/// own sets (rows of four floats in memory order). Without one, or without a manager, the
/// batch draws on its own, which shows the same picture.
class BRANNICK_API CInstanceBatch : public CSourceBatch
{
public:
    /// Rebuilds the source's data first when it has none.
    CInstanceBatch(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source);

    EnBatchType GetBatchType() const override { return BT_INSTANCE; }
    void SetSelectEnable(bool select) override;
    bool IsSelected() const { return m_selected; }
    /// Opaque and drawn normally: handed to the collection for the instanced draw.
    void AddToRender(CVisibleObjectCollection* collection) override;
    /// Selected: the scene's selection state set; else the temporary state set when held;
    /// else the renderable's own (that of LOD_LEVEL_0, whatever level is asked).
    CStateSet* GetRenderingStateSet(unsigned short lodLevel) const override;
    using CSourceBatch::GetRenderingStateSet;
    /// Draws under the identity matrix, whatever matrix is given.
    void RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix) override;
    using CSourceBatch::RefRender;

    /// The owner's instance state set.
    CStateSet* GetInstanceStateSet() const;
    /// Writes the 16 floats of the node's world matrix (the identity without one) in memory
    /// order and answers how many it wrote.
    std::uint32_t GetInstanceMatrix(float* out) const;

    /// Whether the batch joins an instanced draw when it is queued into the collection.
    bool IsInstanced(const CVisibleObjectCollection& collection) const;

private:
    bool m_selected = false;
};

} // namespace kbe
