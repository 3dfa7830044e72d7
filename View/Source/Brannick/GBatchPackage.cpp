/*
 * Gives the batch packages' shared static number its storage, starting at zero.
 */
#include <Brannick/GBatchPackage.h>

namespace kbe {

std::uint32_t CBatchPackage::ms_timeFrameNumber = 0;

} // namespace kbe
