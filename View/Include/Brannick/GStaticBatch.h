#pragma once

#include <Brannick/GSourceBatch.h>

namespace kbe {

/// Batch type 0, given to a batch renderable whose render source only it uses. It asks its
/// scene's packer to pack it with others of its group as soon as its node is in a scene, and
/// withdraws when the node leaves or the batch goes. Until packages hold static batches it
/// draws its source's geometry itself, which shows the same picture.
class BRANNICK_API CStaticBatch : public CSourceBatch
{
public:
    /// Also takes the owner's priority, then asks to be packed.
    CStaticBatch(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source);
    /// Withdraws its request.
    ~CStaticBatch() override;

    EnBatchType GetBatchType() const override { return BT_STATIC; }
    void OnAttach() override;
    void OnDetach() override;
    void OnDestroy() override;
    void OnDetachNoUnpack() override;

    /// Whether it waits in its scene's packer.
    bool IsPackRequested() const { return m_requested; }

private:
    void Withdraw();

    bool m_requested = false;
};

} // namespace kbe
