#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

/// A visual node that owns batch renderables, packed with others of its group name.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CVisualNode*)); its subsystem gives it its content.
class BRANNICK_API CBatchNode : public CVisualNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CBatchNode() = default;
    ~CBatchNode() override = default;
};

/// A batch node with levels of detail.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CVisualNode*)); its subsystem gives it its content.
class BRANNICK_API CLodBatchNode : public CBatchNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CLodBatchNode() = default;
    ~CLodBatchNode() override = default;
};

} // namespace kbe
