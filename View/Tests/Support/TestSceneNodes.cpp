/*
 * Implements helpers that summarise recorded scene events, gather the visual nodes of a subtree
 * and give a test node its world box.
 */
#include "Support/TestSceneNodes.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

#include <algorithm>

namespace kbe::test {

// The scene serves as both the observed subject and the reference that keeps it alive.
CEventRecorder::CEventRecorder(CScene& scene) : CEventRecorder(scene, scene)
{ }

std::vector<unsigned int> CEventRecorder::Codes() const
{
    std::vector<unsigned int> codes;
    for (const Event& event : m_events)
        codes.push_back(event.code);
    return codes;
}

int CEventRecorder::Count(unsigned int code) const
{
    return int(std::count_if(m_events.begin(), m_events.end(), [code](const Event& e) { return e.code == code; }));
}

namespace {

void CollectVisualNodes(CSceneNode* node, std::vector<CVisualNode*>& visuals)
{
    // A null node fails both casts and adds nothing.
    if (auto* visual = dynamic_cast<CVisualNode*>(node)) {
        visuals.push_back(visual);
    } else if (auto* group = dynamic_cast<CGroupNode*>(node)) {
        for (std::uint32_t i = 0; i < group->NumChildren(); ++i)
            CollectVisualNodes(group->GetChild(i), visuals);
    }
}

} // namespace

std::vector<CVisualNode*> VisualNodesBelow(CSceneNode* node)
{
    std::vector<CVisualNode*> visuals;
    CollectVisualNodes(node, visuals);
    return visuals;
}

void CTestSceneNode::ComputeBoundingBox()
{
    // Starting from the local box each time keeps repeated updates from piling one transform on
    // another.
    m_box = m_localBox;
    TransformBoundingBox(GetAbsoluteTransform(nullptr));
}

} // namespace kbe::test
