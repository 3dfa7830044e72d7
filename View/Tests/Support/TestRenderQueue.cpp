#include "Support/TestRenderQueue.h"

#include <Brannick/GRenderOperation.h>

namespace kbe::test {

CQueueTestRenderable::CQueueTestRenderable(std::string label, DrawLog* log) : m_label(std::move(label)), m_log(log)
{ }

void CQueueTestRenderable::GetRenderOperation(CRenderOperation& operation) const
{
    CTestRenderable::GetRenderOperation(operation);
    operation.vertexData = m_vertices.get();
    operation.useIndexes = false;
}

void CQueueTestRenderable::Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker)
{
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
    for (const CQueueTestRenderable* renderable : log)
        labels.push_back(renderable->Label());
    return labels;
}

} // namespace kbe::test
