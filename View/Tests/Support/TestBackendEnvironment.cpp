/*
 * Owns one recording backend from SetUp to TearDown and publishes it through a file-local pointer,
 * which lets the static Backend() find it without the environment object.
 */
#include "Support/TestBackendEnvironment.h"

#include <stdexcept>

namespace kbe::test {

namespace {

CTestBackend* g_backend = nullptr;

} // namespace

void CTestBackendEnvironment::SetUp()
{
    m_backend = std::make_unique<CTestBackend>();
    g_backend = m_backend.get();
}

void CTestBackendEnvironment::TearDown()
{
    // Cleared before the backend is destroyed, so that Backend() throws from here on.
    g_backend = nullptr;
    m_backend.reset();
}

CTestBackend& CTestBackendEnvironment::Backend()
{
    if (!g_backend)
        throw std::logic_error("the test backend environment is not set up");
    return *g_backend;
}

::testing::Environment* RegisterTestBackendEnvironment()
{
    // GoogleTest owns the environment from here on.
    return ::testing::AddGlobalTestEnvironment(new CTestBackendEnvironment);
}

} // namespace kbe::test
