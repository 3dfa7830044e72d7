#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

/// The label at the end of an axis.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CVisualNode*)); its subsystem gives it its content.
class BRANNICK_API CAxisLabel : public CVisualNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CAxisLabel() = default;
    ~CAxisLabel() override = default;
};

} // namespace kbe
