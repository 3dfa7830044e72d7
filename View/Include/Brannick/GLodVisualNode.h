#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CRenderable;

/// A visual node that keeps its renderables in four levels of detail and queues the level
/// its size on screen calls for.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CVisualNode*)); its subsystem gives it its content.
class BRANNICK_API CLodVisualNode : public CVisualNode
{
public:
    /// Level 0 is the finest, 3 the coarsest.
    enum EnLodLevel : std::int32_t
    {
        LEVEL_0 = 0,
        LEVEL_1 = 1,
        LEVEL_2 = 2,
        LEVEL_3 = 3
    };
    static constexpr int LEVEL_COUNT = 4;

    void AcceptVisitor(CNodeVisitor* visitor) override;

    /// Replaces the list by the level's renderables (none for a level that holds none). A
    /// level outside 0 to 3 logs "LOD level invalid." at level 3 and leaves the list alone.
    void GetLodRenderables(EnLodLevel level, std::vector<CRefPtr<CRenderable>>& out) const;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CLodVisualNode();
    ~CLodVisualNode() override;

    /// A level's list exists only while the level holds a renderable.
    std::unique_ptr<std::vector<CRefPtr<CRenderable>>> m_levels[LEVEL_COUNT];
};

/// A reference to a shared LOD visual node, drawn with its own node state.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CLodVisualNode*)); its subsystem gives it its content.
class BRANNICK_API CRefLodVisualNode : public CLodVisualNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CRefLodVisualNode() = default;
    ~CRefLodVisualNode() override = default;
};

} // namespace kbe
