#pragma once

// Vertex layouts of the recording backend: a declaration manager that logs every declaration
// it makes and destroys, so that tests see what the engine created and freed.

#include "Support/CallLog.h"

#include <Brannick/GVertexDeclaration.h>

namespace kbe::test {

/// Logs "CreateVertexDeclarationImpl(address)" and "DestroyVertexDeclarationImpl(address)".
class CTestVertexDeclarationManager final : public CVertexDeclarationMananger
{
public:
    explicit CTestVertexDeclarationManager(CCallLog& log) : m_log(log) { }
    /// Destroys the declarations while this manager's recording still exists.
    ~CTestVertexDeclarationManager() override { DestroyAllDeclarations(); }

    using CVertexDeclarationMananger::CalulateVertexDeclHashValue;
    using CVertexDeclarationMananger::CreateMutilStreamVertexDeclaration;
    using CVertexDeclarationMananger::CreateSingleStreamVertexDeclaration;

protected:
    CVertexDeclaration* CreateVertexDeclarationImpl() override;
    void DestroyVertexDeclarationImpl(CVertexDeclaration* declaration) override;

private:
    CCallLog& m_log;
};

} // namespace kbe::test
