#pragma once

// Process-wide state of the module that engine parts share but the host never sees.

#include <Stoval/ChunkPool.h>

#include <memory>

namespace kbe {

/// Whether "PagerMode" switched pager mode on when the library loaded.
bool IsPagerMode();

/// The chunk pool made by InitlizePager; empty outside pager mode or before the call.
std::shared_ptr<Stoval::IChunkPool> GetChunkPool();

} // namespace kbe
