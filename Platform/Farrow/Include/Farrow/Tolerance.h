#pragma once

#define FARROW_API __attribute__((visibility("default")))

namespace kbe {

/// The global distance tolerance of geometric tests, in model units. A process-wide
/// setting: callers that need a relative tolerance treat 0 as "none set".
FARROW_API extern double g_DistEpsilon;

} // namespace kbe
