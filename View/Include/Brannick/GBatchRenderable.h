#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderable.h>

#include <Quillon/CMatrix4.h>

namespace kbe {

/// A renderable whose geometry the batching subsystem merges with others (static, instance
/// and dynamic batches). So far it answers what reference renderables ask of a batch as their
/// final source; the batching subsystem gives it its render source and its queueing.
class BRANNICK_API CBatchRenderable : public CRenderable
{
public:
    bool IsBatchRenderable() const override { return true; }
    /// The matrix the batch's vertices were brought into; a reference renderable drawing
    /// the batch undoes it first. The identity in the base.
    virtual const CMatrix4<float>* GetRefTransform() const;

protected:
    CBatchRenderable() = default;
};

} // namespace kbe
