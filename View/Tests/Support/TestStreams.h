#pragma once

// A stream renderable whose protected command writers tests call directly, as the stream
// builder does; main-memory buffers, so that tests can read them back. And the records of a
// stream read back as a draw reads them.

#include <Brannick/GRenderOperation.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVertexIndexData.h>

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

/// Calls visit(operation, vertexData) for each record of the stream in order, the operation
/// filled as GetStreamRenderOperation fills it for a draw.
template <class Visit>
void ForEachStreamOperation(const CStreamRenderable& stream, Visit&& visit)
{
    CVertexBufferData vertexData;
    CRenderOperation operation;
    operation.vertexData = &vertexData;
    const unsigned char* cursor = nullptr;
    while (stream.GetStreamRenderOperation(operation, cursor))
        visit(operation, vertexData);
}

} // namespace kbe::test
