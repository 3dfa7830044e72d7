/*
 * Gives every batch renderable the same static matrix as reference transform.
 */
#include <Brannick/GBatchRenderable.h>

namespace kbe {

const CMatrix4<float>* CBatchRenderable::GetRefTransform() const
{
    static const CMatrix4<float> identity;
    return &identity;
}

} // namespace kbe
