#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CRefPtr.h>

#include <vector>

namespace kbe {

/// Keeps nodes out of the scene passes it listens to: before each draw it hides the listed
/// nodes that are visible and afterwards shows those again, so that a node the host hid
/// itself stays hidden. Holds the nodes. Frame thread only.
class BRANNICK_API CHideNodesPassListener : public CRenderScenePass::CRenderPassListener
{
public:
    explicit CHideNodesPassListener(const std::vector<CRefPtr<CSceneNode>>& nodes) : m_nodes(nodes) { }

    void PreRender(CRenderScenePass* pass) override;
    void PostRender(CRenderScenePass* pass) override;

    const std::vector<CRefPtr<CSceneNode>>& GetNodes() const { return m_nodes; }

private:
    std::vector<CRefPtr<CSceneNode>> m_nodes;
    /// The nodes this draw hid, to be shown again.
    std::vector<CSceneNode*> m_hidden;
};

} // namespace kbe
