#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CColor.h>

#include <Quillon/CVec3.h>

#include <cstdint>

namespace kbe {

class CPrimitiveRenderable;

/// A polyline drawn with a thickness in screen pixels. Every segment becomes two triangles
/// whose six vertices carry both segment ends (the position this end, the normal the other
/// end) and a side marker (x of texture set 0: +1 or −1; its y is 1 at the segment's start
/// and 0 at its end); the shared program "RichLine" ("Shaders/richline_vs.glsl" and
/// "Shaders/richline_fs.glsl" of the resource folder) pushes them apart on screen. Segments
/// stand alone: no joins. Each line draws with its own thickness and colour, held as
/// uniforms of its own state set. Built once; a rich line with other points is a new node.
/// Frame thread only.
class BRANNICK_API CRichLine : public CVisualNode
{
public:
    /// count consecutive points (fewer than 2, or null points: no vertices); the thickness
    /// in pixels; the last argument has no effect.
    CRichLine(const CVec3<float>* points, std::uint32_t count, std::uint32_t thickness, const CColor& colour,
              std::uint32_t unused);

    CPrimitiveRenderable* GetOnlyRenderable() const { return m_renderable; }

protected:
    ~CRichLine() override = default;

private:
    CPrimitiveRenderable* m_renderable = nullptr; // held by the renderable list
};

} // namespace kbe
