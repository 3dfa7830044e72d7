#pragma once

// A renderable whose world matrix and vertex features the test chooses, for code that reads
// renderables (the uniform auto-linker) before real renderable kinds are needed.

#include <Brannick/GRenderable.h>

#include <Quillon/CMatrix4.h>

#include <optional>

namespace kbe::test {

class CTestRenderable : public CRenderable
{
public:
    /// Without a matrix the renderable has no world transform (the identity).
    void SetWorld(std::optional<CMatrix4f> world) { m_world = world; }
    void SetHasTangent(bool on) { m_tangent = on; }
    void SetInstanced(bool on) { m_instanced = on; }

    const CMatrix4f* GetWorldTransform(CGraphicsDevice*) override { return m_world ? &*m_world : nullptr; }
    bool HasTangent() const override { return m_tangent; }
    bool IsInstancedRenderable() const override { return m_instanced; }

private:
    std::optional<CMatrix4f> m_world;
    bool m_tangent = false;
    bool m_instanced = false;
};

} // namespace kbe::test
