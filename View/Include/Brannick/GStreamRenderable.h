#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPrimitiveRenderable.h>

namespace kbe {

/// A primitive renderable that draws a command stream of many differently styled primitive
/// records.
/// So far it counts as a renderable kind of its own, without records; its subsystem gives it
/// its stream.
class BRANNICK_API CStreamRenderable : public CPrimitiveRenderable
{
public:
    /// Sets the counts to what the stream's records draw: none without records.
    void GetPrimitiveCount(unsigned int& triangles, unsigned int& lines, unsigned int& points) const;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CStreamRenderable() = default;
    ~CStreamRenderable() override = default;
};

} // namespace kbe
