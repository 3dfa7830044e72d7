/*
 * Binds a visual node to the one renderable given at construction, and throws from the calls that
 * would change that set.
 */
#include <Brannick/GSimpleVisualNode.h>

#include <Brannick/GPrimitiveRenderable.h>

#include <Orvell/CErrorException.h>

namespace kbe {

CSimpleVisualNode::CSimpleVisualNode()
    : CSimpleVisualNode(
          new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false))
{ }

CSimpleVisualNode::CSimpleVisualNode(CPrimitiveRenderable* renderable) : m_renderable(renderable)
{
    // The base version must be named, because this class's own AddRenderable throws.
    CVisualNode::AddRenderable(renderable);
}

CSimpleVisualNode::~CSimpleVisualNode()
{
    // Only the pointer is cleared; nothing is deleted here.
    m_renderable = nullptr;
}

void CSimpleVisualNode::AddRenderable(CRenderable*)
{
    KBE_THROW(L"CSimpleVisualNode::AddRenderable is not supported.");
}

void CSimpleVisualNode::RemoveRenderable(CRenderable*)
{
    KBE_THROW(L"CSimpleVisualNode::RemoveRenderable is not supported.");
}

void CSimpleVisualNode::RemoveAll()
{
    KBE_THROW(L"CSimpleVisualNode::RemoveAll is not supported.");
}

} // namespace kbe
