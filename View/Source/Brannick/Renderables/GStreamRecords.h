#pragma once

// The record decoder of stream renderables, shared by the readers, the drawing and the hit
// tests of CStreamRenderable (private to the engine's sources).

#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CColor.h>

#include <cmath>

namespace kbe {

/// Red, green and blue times the factor, each cut to an integer in 0 to 255, when the factor
/// differs from 1 by more than 0.01; alpha stays.
inline CColor ScaleColourByFactor(CColor colour, float factor)
{
    if (std::fabs(factor - 1.0f) <= 0.01f)
        return colour;
    const auto scale = [factor](std::uint8_t channel) {
        const float scaled = float(channel) * factor;
        return std::uint8_t(scaled >= 255.0f ? 255 : scaled <= 0.0f ? 0 : int(scaled));
    };
    colour.r = scale(colour.r);
    colour.g = scale(colour.g);
    colour.b = scale(colour.b);
    return colour;
}

/// The element count of the buffer bound at stream 0; 0 without one.
inline std::uint32_t RecordVertexCount(const CVertexBufferBinding* binding)
{
    const CRefPtr<CVertexBuffer> buffer = binding ? binding->GetBuffer(0) : CRefPtr<CVertexBuffer>();
    return buffer ? std::uint32_t(buffer->GetElementNum()) : 0;
}

template <class OnState>
bool CStreamRenderable::ReadRecord(CRenderOperation& operation, const unsigned char*& cursor, EnRecordSource source,
                                   unsigned int* vertexOffset, unsigned int* indexOffset, OnState&& onState) const
{
    const bool combined = source == RS_STREAM_OR_COMBINED && IsOnRenderCmbState();
    auto* linker = combined ? dynamic_cast<CStreamRenderCmbLinker*>(GetRenderCmbLinker()) : nullptr;
    CStreamCommandWalker walker(m_stream, m_streamSize, cursor);
    CStreamCommand command;
    while (walker.Next(command)) {
        const std::uint32_t offset = command.OperandOffset();
        switch (command.Code()) {
        case COMMAND_PRIMITIVE_TYPE:
            operation.primitiveType = command.Read<EnPrimitiveType>();
            break;
        case COMMAND_INDEX_DATA:
            if (!combined)
                operation.indexData = command.Pointer<CIndexBufferData>();
            else
                operation.indexData =
                    linker ? linker->CloneSingletonStreamRenderableIndexBufferData(offset, false) : nullptr;
            operation.useIndexes = operation.indexData != nullptr;
            if (indexOffset)
                *indexOffset = offset;
            break;
        case COMMAND_VERTEX_DECLARATION:
            if (operation.vertexData)
                operation.vertexData->SetVertexDeclaration(command.Pointer<CVertexDeclaration>());
            break;
        case COMMAND_VERTEX_BINDING:
            if (vertexOffset)
                *vertexOffset = offset;
            if (combined) {
                operation.vertexData =
                    linker ? linker->CloneSingletonStreamRenderableVertexBufferData(offset, false) : nullptr;
            } else if (operation.vertexData) {
                auto* binding = command.Pointer<CVertexBufferBinding>();
                // Shared: the stream owns the binding, the operation's vertex data only names it.
                operation.vertexData->SetVertexBufferBinding(binding, true);
                operation.vertexData->SetVertexStartIndex(0);
                operation.vertexData->SetVertexCount(RecordVertexCount(binding));
            }
            operation.srcRenderable = const_cast<CStreamRenderable*>(this);
            cursor = walker.Cursor();
            return true;
        default:
            onState(command);
            break;
        }
    }
    cursor = m_stream + m_streamSize;
    return false;
}

template <class Visit>
void CStreamRenderable::ForEachRecord(Visit&& visit) const
{
    CVertexBufferData local(nullptr, nullptr, true);
    CRenderOperation operation;
    operation.useIndexes = false;
    const unsigned char* cursor = nullptr;
    for (;;) {
        // A combined record names the linker's copy instead; the next one starts from ours.
        operation.vertexData = &local;
        if (!GetStreamRenderOperation(operation, cursor) || !visit(operation))
            return;
    }
}

} // namespace kbe
