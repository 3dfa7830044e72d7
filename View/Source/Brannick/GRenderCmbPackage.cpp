#include <Brannick/GRenderCmbPackage.h>

namespace kbe {

std::uint32_t CRenderCmbPackage::ms_frameNumber = 0;

} // namespace kbe
