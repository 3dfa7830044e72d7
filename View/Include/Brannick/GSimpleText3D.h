#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSimpleVisualNode.h>

#include <Orvell/CColor.h>

namespace kbe {

class GText;

/// A frozen, single-colour mesh of a text's glyphs as the text lays them out and places them
/// in the world: the text is read once and not kept, so later changes to it do not reach the
/// node. Drawn double-sided and unlit, since the mesh has no normals. A text that does not
/// tessellate (no font, empty content) gives an empty renderable. Frame thread only.
class BRANNICK_API CSimpleText3D : public CSimpleVisualNode
{
public:
    CSimpleText3D(GText& text, const CColor& colour);

protected:
    ~CSimpleText3D() override = default;
};

} // namespace kbe
