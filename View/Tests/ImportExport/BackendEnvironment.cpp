// The readers of model files make textures through the texture manager, which exists only
// with a render system: the whole suite runs over one recording backend.

#include "Support/TestBackendEnvironment.h"

namespace {

const ::testing::Environment* const g_backend = kbe::test::RegisterTestBackendEnvironment();

} // namespace
