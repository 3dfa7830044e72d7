/*
 * Gathers scene statistics by walking the graph: the visitor adds up nodes, renderables, vertices,
 * primitives and bytes as it meets visual nodes, and the total size is worked out when the result
 * is read. The counters are not reset between walks, so CScene::GetStatus uses a new visitor under
 * the scene lock.
 */
#include <Brannick/GSceneStatus.h>

#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

CSceneStatusVisitor::CSceneStatusVisitor() : CNodeVisitor(TM_CHILDREN)
{ }

CSceneStatusVisitor::CSceneStatusVisitor(CScene* scene) : CSceneStatusVisitor()
{
    scene->GetRootNode()->AcceptVisitor(this);
}

void CSceneStatusVisitor::Visit(CVisualNode* node)
{
    ++m_status.visualNodeCount;
    const std::uint32_t count = node->GetRenderableCount();
    m_status.renderableCount += count;
    PrimitiveCounts primitives;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Other kinds of renderable are included in renderableCount but add nothing to the vertex,
        // byte or primitive figures.
        const auto* renderable = dynamic_cast<const CPrimitiveRenderable*>(node->GetRenderable(i));
        if (!renderable)
            continue;
        m_status.vertexIndexBytes += renderable->GetVertexAndIndexDataSize();
        const std::uint32_t vertices = renderable->GetVertexCount();
        m_status.vertexCount += vertices;
        const std::uint32_t indices = renderable->GetIndexCount();
        // Indices decide the primitives when there are any: 4 vertices with 6 indices are counted
        // from 6, and without indices from 4.
        AddPrimitiveCounts(renderable->PrimitiveType(), indices != 0 ? indices : vertices, primitives);
    }
    m_status.triangleCount += primitives.triangles;
    m_status.lineCount += primitives.lines;
    m_status.pointCount += primitives.points;
}

const SceneStatus& CSceneStatusVisitor::GetSceneStatus()
{
    // The total starts afresh here, so repeated calls do not add the same bytes twice.
    m_status.totalBytes = m_status.vertexIndexBytes;
    for (const std::uint64_t bytes : m_status.furtherBytes)
        m_status.totalBytes += bytes;
    return m_status;
}

void CScene::GetStatus(SceneStatus& status)
{
    const CLocker lock(this);
    CSceneStatusVisitor visitor;
    GetRootNode()->AcceptVisitor(&visitor);
    status = visitor.GetSceneStatus();
}

} // namespace kbe
