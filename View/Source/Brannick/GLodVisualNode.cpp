/*
 * Passes detail-level nodes to a visitor by their own type and hands out the renderables stored
 * for one level.
 */
#include <Brannick/GLodVisualNode.h>

#include <Brannick/GNodeVisitor.h>
#include <Brannick/GRenderable.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

namespace kbe {

CLodVisualNode::CLodVisualNode() = default;

CLodVisualNode::~CLodVisualNode() = default;

void CLodVisualNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

void CLodVisualNode::GetLodRenderables(EnLodLevel level, std::vector<CRefPtr<CRenderable>>& out) const
{
    // A level out of range is logged and leaves the caller's list as it was, whereas a valid level
    // without a list empties it.
    if (level < LEVEL_0 || level > LEVEL_3) {
        CSingleton<CLogManager>::GetInstance().Log(L"LOD level invalid.", 3);
        return;
    }
    out.clear();
    if (const auto& list = m_levels[level])
        out = *list;
}

void CRefLodVisualNode::AcceptVisitor(CNodeVisitor* visitor)
{
    visitor->Visit(this);
}

} // namespace kbe
