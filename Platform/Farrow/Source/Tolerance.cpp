#include <Farrow/Tolerance.h>

namespace kbe {

double g_DistEpsilon = 1e-6;

} // namespace kbe
