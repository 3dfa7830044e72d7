#include <Brannick/GHideNodesPassListener.h>

namespace kbe {

void CHideNodesPassListener::PreRender(CRenderScenePass*)
{
    // A pass drawn in several calls announces every call; nodes hidden by an earlier one
    // are still on the list.
    for (const CRefPtr<CSceneNode>& node : m_nodes)
        if (node->IsVisible()) {
            node->SetVisible(false);
            m_hidden.push_back(node.get());
        }
}

void CHideNodesPassListener::PostRender(CRenderScenePass*)
{
    for (CSceneNode* node : m_hidden)
        node->SetVisible(true);
    m_hidden.clear();
}

} // namespace kbe
