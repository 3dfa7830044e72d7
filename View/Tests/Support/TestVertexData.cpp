/*
 * Leaves the making and destroying of vertex declarations to the base class and logs each address,
 * so tests can match the two.
 */
#include "Support/TestVertexData.h"

namespace kbe::test {

CVertexDeclaration* CTestVertexDeclarationManager::CreateVertexDeclarationImpl()
{
    CVertexDeclaration* declaration = CVertexDeclarationMananger::CreateVertexDeclarationImpl();
    m_log.Add(Call("CreateVertexDeclarationImpl", static_cast<const void*>(declaration)));
    return declaration;
}

void CTestVertexDeclarationManager::DestroyVertexDeclarationImpl(CVertexDeclaration* declaration)
{
    // A null still reaches the base but leaves no entry.
    if (declaration)
        m_log.Add(Call("DestroyVertexDeclarationImpl", static_cast<const void*>(declaration)));
    CVertexDeclarationMananger::DestroyVertexDeclarationImpl(declaration);
}

} // namespace kbe::test
