#pragma once

// The one way the legend and its builders make a piece: positions and one colour each.

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>

#include <vector>

namespace kbe {

inline CPrimitiveRenderable* NewColouredPiece(EnPrimitiveType type, const std::vector<CVec3<float>>& positions,
                                              const std::vector<unsigned>& indices, const std::vector<CColor>& colours)
{
    auto* piece =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, false);
    piece->SetPrimitiveType(type);
    piece->SetVertexArray(positions, true);
    if (!indices.empty())
        piece->SetIndexArray(indices, true);
    piece->SetColorArray(colours);
    return piece;
}

} // namespace kbe
