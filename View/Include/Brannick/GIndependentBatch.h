#pragma once

#include <Brannick/GSourceBatch.h>

namespace kbe {

/// Batch type 2, which only the host chooses: queued on its own every frame, it draws its
/// render source's geometry with its node's transform.
class BRANNICK_API CIndependentBatch : public CSourceBatch
{
public:
    using CSourceBatch::CSourceBatch;

    EnBatchType GetBatchType() const override { return BT_INDEPENDENT; }
    /// Null: the renderable part has no node of its own.
    const CMatrix4<float>* GetRefTransform() const override { return nullptr; }
};

} // namespace kbe
