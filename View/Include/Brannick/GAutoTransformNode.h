#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>

namespace kbe {

/// A group that keeps its size or orientation relative to the camera. Its content is sized
/// for the screen already, so a cull visitor walks it with level of detail switched off.
/// So far it takes part in walks as a node kind of its own (its visitor overload falls back
/// to Visit(CGroupNode*)); its subsystem gives it its transform.
class BRANNICK_API CAutoTransformNode : public CGroupNode
{
public:
    void AcceptVisitor(CNodeVisitor* visitor) override;

    /// How much the node enlarges its content on screen; ray picks divide their constant
    /// tolerance by it below the node. 1 until its subsystem keeps it up to date.
    float GetZoomScale() const { return m_zoomScale; }

protected:
    /// Not made on its own until its subsystem gives it its content.
    CAutoTransformNode() = default;
    ~CAutoTransformNode() override = default;

    float m_zoomScale = 1.0f;
};

} // namespace kbe
