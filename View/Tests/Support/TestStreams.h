#pragma once

// A stream renderable whose protected command writers tests call directly, as the stream
// builder does; main-memory buffers, so that tests can read them back.

#include <Brannick/GStreamRenderable.h>

namespace kbe::test {

class CTestStream : public CStreamRenderable
{
public:
    CTestStream() : CStreamRenderable(false) { }

    using CStreamRenderable::AddColor;
    using CStreamRenderable::AddColorFactor;
    using CStreamRenderable::AddFaceMode;
    using CStreamRenderable::AddHighLightColor;
    using CStreamRenderable::AddLineStipple;
    using CStreamRenderable::AddLineWidth;
    using CStreamRenderable::AddPointSize;
    using CStreamRenderable::AddPolygonStipple;
    using CStreamRenderable::AddPrimitiveType;
    using CStreamRenderable::ChangeProperty;
    using CStreamRenderable::Destory;
    using CStreamRenderable::DisableTexture;
    using CStreamRenderable::OptimizeMemory;
    using CStreamRenderable::SetClipPlane;
    using CStreamRenderable::SetLightingEnabled;
    using CStreamRenderable::SetLineSmoothing;
    using CStreamRenderable::WriteCommand;
    using CStreamRenderable::WriteData;
};

} // namespace kbe::test
