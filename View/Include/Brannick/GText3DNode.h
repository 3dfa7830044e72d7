#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

/// A visual node that draws text in the scene.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CVisualNode*)); its subsystem gives it its content.
class BRANNICK_API CText3DNode : public CVisualNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CText3DNode() = default;
    ~CText3DNode() override = default;
};

} // namespace kbe
