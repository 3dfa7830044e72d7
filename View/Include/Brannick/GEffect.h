#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GResource.h>

namespace kbe {

/// A named resource that holds alternative ways (techniques) to draw one thing. Created only
/// by the effect manager. Drawing code touches an effect it is about to use so that it stays
/// generated and loaded (CResource::Touch). Reference counted; frame thread.
class BRANNICK_API CEffect : public CResource
{
protected:
    using CResource::CResource;
};

} // namespace kbe
