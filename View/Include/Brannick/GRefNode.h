#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

/// A visual node that draws a shared visual node's renderables with its own node state.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CVisualNode*)); its subsystem gives it its content.
class BRANNICK_API CRefVisualNode : public CVisualNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CRefVisualNode() = default;
    ~CRefVisualNode() override = default;
};

/// A group that mirrors a shared group's children.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CGroupNode*)); its subsystem gives it its content.
class BRANNICK_API CRefGroupNode : public CGroupNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CRefGroupNode() = default;
    ~CRefGroupNode() override = default;
};

} // namespace kbe
