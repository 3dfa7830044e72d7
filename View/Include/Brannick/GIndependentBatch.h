#pragma once

#include <Brannick/GSourceBatch.h>

namespace kbe {

/// Batch type BT_INDEPENDENT, which only the host chooses: queued on its own every frame, it draws its
/// render source's geometry with its node's transform. Selection does not change how it is
/// drawn.
class BRANNICK_API CIndependentBatch : public CSourceBatch
{
public:
    using CSourceBatch::CSourceBatch;

    EnBatchType GetBatchType() const override { return BT_INDEPENDENT; }
};

} // namespace kbe
