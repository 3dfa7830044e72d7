#pragma once

#include "Support/TestBackend.h"

#include <gtest/gtest.h>

#include <memory>

namespace kbe::test {

/// Keeps one recording backend registered (render system 1) from before the first test of
/// the program to after the last, for suites whose code under test reaches the backend's
/// managers on its own (the texture manager is null without one). Add it once per program
/// with RegisterTestBackendEnvironment.
class CTestBackendEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    /// The backend of the running program; only between SetUp and TearDown.
    static CTestBackend& Backend();

private:
    std::unique_ptr<CTestBackend> m_backend;
};

/// Adds the environment to GoogleTest; meant for a namespace-scope initialiser.
::testing::Environment* RegisterTestBackendEnvironment();

} // namespace kbe::test
