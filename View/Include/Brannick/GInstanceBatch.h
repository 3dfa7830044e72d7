#pragma once

#include <Brannick/GSourceBatch.h>

namespace kbe {

/// Batch type 1, given to a batch renderable whose render source others use too: one
/// instance among them. Until the instance package manager draws instances together, every
/// instance draws its source's geometry itself, which shows the same picture.
class BRANNICK_API CInstanceBatch : public CSourceBatch
{
public:
    using CSourceBatch::CSourceBatch;

    EnBatchType GetBatchType() const override { return BT_INSTANCE; }
};

} // namespace kbe
