/*
 * Defines the spatial index's destructor, which does no work of its own.
 */
#include <Brannick/GSpatialIndex.h>

namespace kbe {

CSpatialIndex::~CSpatialIndex() = default;

} // namespace kbe
