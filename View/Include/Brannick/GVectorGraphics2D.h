#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

/// Screen-size 2D vector graphics drawn at a world anchor.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls
/// back to Visit(CVisualNode*)); its subsystem gives it its content.
class BRANNICK_API CVectorGraphics2D : public CVisualNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CVectorGraphics2D() = default;
    ~CVectorGraphics2D() override = default;
};

/// Screen-size 2D text. Visitors skip it unless they override Visit(CVectorText2D*).
/// So far it takes part in walks as a node kind of its own; its subsystem gives it its
/// content.
class BRANNICK_API CVectorText2D : public CVectorGraphics2D
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

protected:
    /// Not made on its own until its subsystem gives it its content.
    CVectorText2D() = default;
    ~CVectorText2D() override = default;
};

} // namespace kbe
