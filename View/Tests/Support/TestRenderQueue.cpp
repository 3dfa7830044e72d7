/*
 * Implements labelled renderables that log their draws and move the test clock, plus helpers to
 * place one in a scene and to turn a draw log into labels.
 */
#include "Support/TestRenderQueue.h"

#include <Brannick/GOcttree.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

namespace kbe::test {

CQueueTestRenderable::CQueueTestRenderable(std::string label, DrawLog* log) : m_label(std::move(label)), m_log(log)
{ }

void CQueueTestRenderable::GetRenderOperation(CRenderOperation& operation) const
{
    // The base fills the operation first, so that the vertex data and the non-indexed setting made
    // here have the last word. The renderable keeps ownership of the vertex data.
    CTestRenderable::GetRenderOperation(operation);
    operation.vertexData = m_vertices.get();
    operation.useIndexes = false;
}

void CQueueTestRenderable::Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker)
{
    // By the time the callback runs, this draw is already in the log but its draw time has not
    // passed yet; the clock moves before the base class draws.
    if (m_log)
        m_log->push_back(this);
    if (m_onDraw)
        m_onDraw(*device);
    CTestClock::Advance(m_drawTime);
    CTestRenderable::Render(device, linker);
}

std::vector<std::string> Labels(const CQueueTestRenderable::DrawLog& log)
{
    std::vector<std::string> labels;
    // The log holds plain pointers, so its renderables must still be alive here.
    for (const CQueueTestRenderable* renderable : log)
        labels.push_back(renderable->Label());
    return labels;
}

CQueueTestRenderable* AddQueueTestNode(CScene& scene, const std::string& label, const CVec3<float>& at,
                                       CQueueTestRenderable::DrawLog* log, int flags)
{
    auto* renderable = new CQueueTestRenderable(label, log);
    renderable->SetBox({at, at + CVec3<float>(1, 1, 1)});
    renderable->SetDrawnVertices(3);
    auto* node = new CVisualNode;
    if (flags)
        node->AddFlag(flags);
    node->AddRenderable(renderable);
    scene.GetRootOcttreeNode()->AddChild(node);
    return renderable;
}

} // namespace kbe::test
