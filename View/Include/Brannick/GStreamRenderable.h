#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderable.h>

namespace kbe {

/// A renderable whose geometry and render states are one command stream of many differently
/// styled primitive records.
/// So far it counts as a renderable kind of its own, without records; its subsystem gives it
/// its stream.
class BRANNICK_API CStreamRenderable : public CRenderable
{
public:
    /// A stream renderable draws by replaying its stream, never from one render operation.
    void GetRenderOperation(CRenderOperation&) const override { }

    /// Sets the counts to what the stream's records draw: none without records.
    void GetPrimitiveCount(unsigned int& triangles, unsigned int& lines, unsigned int& points) const;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CStreamRenderable() = default;
    ~CStreamRenderable() override = default;
};

} // namespace kbe
