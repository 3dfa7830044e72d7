#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>

namespace kbe {

/// A package of batch renderables that the scene's batch processor packs into shared
/// buffers. So far it holds the frame clock of batching, which the scene pass advances once
/// per frame before CScene::PackBatchPackage; the batching subsystem builds the packages.
/// Frame thread.
class BRANNICK_API CBatchPackage
{
public:
    static std::uint32_t ms_timeFrameNumber;
};

} // namespace kbe
