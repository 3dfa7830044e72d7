#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

/// A visual node that keeps its renderables in four levels of detail and queues the level
/// its size on screen calls for.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CVisualNode*)); its subsystem gives it its content.
class BRANNICK_API CLodVisualNode : public CVisualNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CLodVisualNode() = default;
    ~CLodVisualNode() override = default;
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
